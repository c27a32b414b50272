#include "recording/CommandStream.h"

#include "core/LibraryAllocation.h"
#include "logging/LibraryLogger.h"

#include <algorithm>

namespace mirzel {
namespace {

// The prefix holds a u32; the data start needs no more than this.
constexpr size_t BlockAlignment = alignof(uint64_t);

uint8_t* AlignUp(uint8_t* address, uint64_t alignment)
{
    const auto value = reinterpret_cast<uintptr_t>(address);
    return address + ((alignment - value % alignment) % alignment);
}

} // namespace

CommandStream::~CommandStream()
{
    Release();
}

bool CommandStream::Initialize(uint64_t initialCapacity)
{
    Release();
    return Grow(std::max(initialCapacity, MinimumCapacity));
}

uint8_t* CommandStream::Reserve(uint64_t size)
{
    uint8_t* destination = ReserveUninitialized(size);
    if (destination)
        std::memset(destination, 0, size);
    return destination;
}

uint8_t* CommandStream::ReserveUninitialized(uint64_t size)
{
    if (size > MaximumCapacity - m_Length) {
        Logging::LibraryLogger::LogParts(Logging::Error, "Unable to reserve ", size, " bytes in command stream!");
        return nullptr;
    }
    if (m_Length + size > m_Capacity) {
        // Both terms are at most MaximumCapacity, so the doubling cannot overflow.
        const uint64_t grown = std::min(2 * (m_Capacity + size), MaximumCapacity);
        if (!Grow(grown))
            return nullptr;
    }
    uint8_t* destination = m_Data + m_Length;
    m_Length += size;
    return destination;
}

bool CommandStream::Grow(uint64_t newCapacity)
{
    // Room for the prefix and for skipping up to the next 16-byte boundary
    // after it, so that the capacity is exactly what was asked whatever the
    // alignment of the host's blocks.
    const uint64_t blockSize = newCapacity + PrefixSize + (DataAlignment - BlockAlignment);
    uint8_t* block = nullptr;
    if (newCapacity >= m_Length && newCapacity <= MaximumCapacity)
        block = static_cast<uint8_t*>(LibraryAllocate(static_cast<size_t>(blockSize), BlockAlignment));
    if (!block) {
        Logging::LibraryLogger::LogParts(Logging::Error, "Unable to grow command stream to ", newCapacity, " bytes!");
        return false;
    }

    const auto requested = static_cast<uint32_t>(newCapacity);
    std::memcpy(block, &requested, sizeof(requested));
    std::memset(block + sizeof(requested), 0, PrefixSize - sizeof(requested));

    uint8_t* data = AlignUp(block + PrefixSize, DataAlignment);
    if (m_Length != 0)
        std::memcpy(data, m_Data, static_cast<size_t>(m_Length));
    std::memset(data + m_Length, 0, static_cast<size_t>(newCapacity - m_Length));

    LibraryFree(m_Block, BlockAlignment);
    m_Block = block;
    m_Data = data;
    m_Capacity = newCapacity;
    return true;
}

void CommandStream::Clear()
{
    if (m_Length != 0)
        std::memset(m_Data, 0, static_cast<size_t>(m_Length));
    m_Length = 0;
    m_RecordCount = 0;
}

void CommandStream::Release()
{
    LibraryFree(m_Block, BlockAlignment);
    m_Block = nullptr;
    m_Data = nullptr;
    m_Capacity = 0;
    m_Length = 0;
    m_RecordCount = 0;
}

} // namespace mirzel
