#pragma once

#include <cstddef>
#include <cstdint>

namespace sondrel {

// Big-endian reads over a borrowed byte range. A read past the end returns 0
// and marks the reader failed; callers check Ok() once after a run of reads.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size)
        : m_Data(data)
        , m_Size(size)
    {
    }

    bool Ok() const { return m_Ok; }
    size_t Position() const { return m_Position; }
    size_t Remaining() const { return m_Ok ? m_Size - m_Position : 0; }
    const uint8_t* Current() const { return m_Data + m_Position; }
    const uint8_t* Data() const { return m_Data; }
    size_t Size() const { return m_Size; }

    bool Has(size_t count) const { return m_Ok && m_Size - m_Position >= count; }

    void Seek(size_t position)
    {
        if (position > m_Size)
            m_Ok = false;
        else
            m_Position = position;
    }

    void Skip(size_t count)
    {
        if (!Has(count))
            m_Ok = false;
        else
            m_Position += count;
    }

    uint8_t U8() { return uint8_t(Read(1)); }
    uint16_t U16() { return uint16_t(Read(2)); }
    uint32_t U32() { return uint32_t(Read(4)); }
    uint64_t U64() { return Read(8); }

    // Unsigned big-endian integer of 1 to 8 bytes.
    uint64_t Read(size_t bytes)
    {
        if (!Has(bytes)) {
            m_Ok = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i)
            value = (value << 8) | m_Data[m_Position + i];
        m_Position += bytes;
        return value;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position = 0;
    bool m_Ok = true;
};

inline uint32_t ReadBigEndian32(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

} // namespace sondrel
