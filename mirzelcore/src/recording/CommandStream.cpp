#include "recording/CommandStream.h"

#include "logging/LibraryLogger.h"

#include <algorithm>

namespace mirzel {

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
    uint8_t* destination = m_Block.Data() + m_Length;
    m_Length += size;
    return destination;
}

uint8_t* CommandStream::PlaceGrowing(uint64_t size)
{
    uint8_t* destination = ReserveUninitialized(size);
    if (destination)
        ++m_RecordCount;
    return destination;
}

bool CommandStream::Grow(uint64_t newCapacity)
{
    // The block has room for skipping up to the next 16-byte boundary behind
    // the prefix, so the capacity is exactly what was asked whatever the
    // alignment of the host's blocks.
    if (!m_Block.Reallocate(newCapacity, m_Length)) {
        Logging::LibraryLogger::LogParts(Logging::Error, "Unable to grow command stream to ", newCapacity, " bytes!");
        return false;
    }
    std::memset(m_Block.Data() + m_Length, 0, static_cast<size_t>(newCapacity - m_Length));
    m_Capacity = newCapacity;
    return true;
}

void CommandStream::Clear()
{
    if (m_Length != 0)
        std::memset(m_Block.Data(), 0, static_cast<size_t>(m_Length));
    m_Length = 0;
    m_RecordCount = 0;
}

void CommandStream::Release()
{
    m_Block.Free();
    m_Capacity = 0;
    m_Length = 0;
    m_RecordCount = 0;
}

} // namespace mirzel
