#pragma once

#include "recording/RecordedCommands.h"
#include "stream/SizedBlock.h"

#include <cstdint>
#include <cstring>

namespace mirzel {

// The growable byte array that a command buffer appends its records to.
//
// The data is 16-byte aligned and records lie back to back, so every record
// starts 16-byte aligned. Bytes between the used length and the capacity are
// zero, and so is every reserved byte until a writer fills it: equal
// recordings give equal bytes. Storage comes from the library allocator; a
// failed allocation is logged and leaves the stream as it was.
//
// Not thread-safe: one thread at a time records into a buffer.
class CommandStream {
public:
    static constexpr uint64_t MinimumCapacity = 16;
    static constexpr uint32_t DataAlignment = 16;
    // The allocated block starts with this prefix; its first 4 bytes hold the
    // requested capacity, the other 4 are zero.
    static constexpr uint64_t PrefixSize = SizedBlock::PrefixSize;
    static constexpr uint64_t MaximumCapacity = SizedBlock::MaxLength;

    CommandStream() = default;
    ~CommandStream();
    CommandStream(const CommandStream&) = delete;
    CommandStream& operator=(const CommandStream&) = delete;

    // Takes storage for max(initialCapacity, 16) bytes, dropping any earlier
    // contents. False when the allocation fails; the stream is then empty.
    bool Initialize(uint64_t initialCapacity);

    // Makes room for `size` bytes at the end, zeroes them, advances the length
    // and returns the first of them. When they do not fit, the stream first
    // grows to 2 x (capacity + size). Null when that growth fails; the stream
    // is then unchanged. The record count is the writer's to raise.
    uint8_t* Reserve(uint64_t size);

    // Moves the contents into a new block with room for `newCapacity` bytes.
    // False (and unchanged) when the allocation fails, when the bytes in use
    // would not fit, or above MaximumCapacity.
    bool Grow(uint64_t newCapacity);

    // Appends one whole record and counts it. False when the stream cannot grow.
    template <RecordedCommandRecord Record>
    bool Append(const Record& record)
    {
        uint8_t* destination = Place<Record>();
        if (!destination)
            return false;
        std::memcpy(destination, &record, sizeof(Record));
        return true;
    }

    // Whether a record fits without growing the stream.
    template <RecordedCommandRecord Record> bool Fits() const { return m_Capacity - m_Length >= sizeof(Record); }

    // Room for one whole record, counted, that the caller then writes in
    // full (padding included): the bytes are not zeroed. Null when the
    // stream cannot grow. Inline while the record fits, the usual case.
    template <RecordedCommandRecord Record> uint8_t* Place()
    {
        if (!Fits<Record>()) [[unlikely]]
            return PlaceGrowing(sizeof(Record));
        uint8_t* destination = m_Block.Data() + m_Length;
        m_Length += sizeof(Record);
        ++m_RecordCount;
        return destination;
    }

    // For writers that fill a record reserved with Reserve.
    void CountRecord() { ++m_RecordCount; }

    // Forgets every record; keeps the storage.
    void Clear();

    uint8_t* Data() { return m_Block.Data(); }
    const uint8_t* Data() const { return m_Block.Data(); }
    uint64_t Capacity() const { return m_Capacity; }
    uint64_t Length() const { return m_Length; }
    uint64_t RecordCount() const { return m_RecordCount; }

private:
    friend class CapturedBufferAccess;

    uint8_t* ReserveUninitialized(uint64_t size);
    // Place's way when the record does not fit.
    uint8_t* PlaceGrowing(uint64_t size);
    void Release();

    SizedBlock m_Block{DataAlignment};
    uint64_t m_Capacity = 0;
    uint64_t m_RecordCount = 0;
    uint64_t m_Length = 0;
};

} // namespace mirzel
