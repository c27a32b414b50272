#pragma once

#include "capture/CaptureByteBlock.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mirzel {

// Captures are little-endian on every platform, and the library only builds
// for little-endian targets, so values are copied as they are in memory.
static_assert(std::endian::native == std::endian::little);

template <class T>
concept CaptureScalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;

// Reads little-endian values from a byte range it never leaves. Every read is
// checked against the end and copies with memcpy, so no offset needs any
// alignment. A read past the end returns false, leaves the output and the
// position unchanged and marks the reader failed, so a chain of reads can be
// checked once.
class CaptureReader {
public:
    CaptureReader(const uint8_t* data, uint64_t size)
        : m_Data(data)
        , m_Size(data ? size : 0)
    {
    }

    uint64_t Size() const { return m_Size; }
    uint64_t Position() const { return m_Position; }
    uint64_t Remaining() const { return m_Size - m_Position; }
    bool Failed() const { return m_Failed; }
    const uint8_t* Data() const { return m_Data; }

    // Whether `count` bytes from `offset` lie inside the range, without
    // overflowing.
    bool Contains(uint64_t offset, uint64_t count) const { return offset <= m_Size && count <= m_Size - offset; }

    template <CaptureScalar T>
    bool Read(T& value)
    {
        if (!Contains(m_Position, sizeof(T)))
            return Fail();
        std::memcpy(&value, m_Data + m_Position, sizeof(T));
        m_Position += sizeof(T);
        return true;
    }

    // Reads at `offset` without moving the position.
    template <CaptureScalar T>
    bool ReadAt(uint64_t offset, T& value)
    {
        if (!Contains(offset, sizeof(T)))
            return Fail();
        std::memcpy(&value, m_Data + offset, sizeof(T));
        return true;
    }

    bool ReadBytes(void* out, uint64_t count)
    {
        if (!Contains(m_Position, count))
            return Fail();
        if (count)
            std::memcpy(out, m_Data + m_Position, size_t(count));
        m_Position += count;
        return true;
    }

    // The next `count` bytes in place, the position moved behind them; null
    // when they pass the end (or `count` is 0 on an empty range).
    const uint8_t* Take(uint64_t count)
    {
        if (!Contains(m_Position, count)) {
            Fail();
            return nullptr;
        }
        const uint8_t* taken = m_Data + m_Position;
        m_Position += count;
        return taken;
    }

    bool Skip(uint64_t count) { return Take(count) != nullptr || count == 0; }

    bool Seek(uint64_t offset)
    {
        if (offset > m_Size)
            return Fail();
        m_Position = offset;
        return true;
    }

    // A reader over [offset, offset + count) of this one.
    bool Sub(uint64_t offset, uint64_t count, CaptureReader& out)
    {
        if (!Contains(offset, count))
            return Fail();
        out = CaptureReader(m_Data + offset, count);
        return true;
    }

private:
    bool Fail()
    {
        m_Failed = true;
        return false;
    }

    const uint8_t* m_Data;
    uint64_t m_Size;
    uint64_t m_Position = 0;
    bool m_Failed = false;
};

// Appends little-endian values to a CaptureByteBlock. The first failure (out
// of memory, or a size past u32) sticks: later writes do nothing, Failed()
// answers true, and the writer's caller checks once at the end.
class CaptureWriter {
public:
    explicit CaptureWriter(CaptureByteBlock& block)
        : m_Block(block)
    {
    }

    uint32_t Position() const { return m_Block.Size(); }
    bool Failed() const { return m_Failed; }
    CaptureByteBlock& Block() const { return m_Block; }

    template <CaptureScalar T>
    bool Write(T value)
    {
        return WriteBytes(&value, sizeof(T));
    }

    bool WriteBytes(const void* bytes, uint64_t count)
    {
        uint8_t* out = Reserve(count);
        if (!out)
            return count == 0 && !m_Failed;
        std::memcpy(out, bytes, size_t(count));
        return true;
    }

    bool WriteZeros(uint64_t count)
    {
        uint8_t* out = Reserve(count);
        if (!out)
            return count == 0 && !m_Failed;
        std::memset(out, 0, size_t(count));
        return true;
    }

    // `count` bytes at the end for the caller to fill; null when count is 0
    // or the writer failed.
    uint8_t* Reserve(uint64_t count)
    {
        if (m_Failed || count == 0)
            return nullptr;
        uint8_t* out = m_Block.Append(count);
        if (!out)
            m_Failed = true;
        return out;
    }

    // Overwrites a value written before, e.g. an offset known only later.
    template <CaptureScalar T>
    bool Patch(uint64_t offset, T value)
    {
        if (m_Failed || offset > m_Block.Size() || sizeof(T) > m_Block.Size() - offset) {
            m_Failed = true;
            return false;
        }
        std::memcpy(m_Block.Data() + offset, &value, sizeof(T));
        return true;
    }

    // Zeros up to the next multiple of `alignment` (a power of two).
    bool Align(uint32_t alignment) { return WriteZeros((alignment - Position() % alignment) % alignment); }

private:
    CaptureByteBlock& m_Block;
    bool m_Failed = false;
};

} // namespace mirzel
