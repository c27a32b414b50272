#include "path/PathBytes.h"

#include "memory/LibraryAllocation.h"

#include <pyq/Capacity.h>

#include <cstring>
#include <utility>

namespace mirzel {
namespace {

uint8_t* AllocateBytes(uint32_t count)
{
    return static_cast<uint8_t*>(LibraryAllocate(count, alignof(uint32_t)));
}

} // namespace

PathBytes::PathBytes(PathBytes&& other) noexcept
    : m_Data(std::exchange(other.m_Data, nullptr))
    , m_Length(std::exchange(other.m_Length, 0))
    , m_Capacity(std::exchange(other.m_Capacity, 0))
{
}

PathBytes& PathBytes::operator=(PathBytes&& other) noexcept
{
    if (this != &other) {
        Free();
        m_Data = std::exchange(other.m_Data, nullptr);
        m_Length = std::exchange(other.m_Length, 0);
        m_Capacity = std::exchange(other.m_Capacity, 0);
    }
    return *this;
}

bool PathBytes::Reserve(uint32_t count)
{
    if (m_Capacity - m_Length >= count)
        return true;
    const uint32_t capacity = pyq::GrowCapacity(m_Capacity, count);
    if (capacity == 0)
        return false;
    uint8_t* grown = AllocateBytes(capacity);
    if (!grown)
        return false;
    const uint32_t length = m_Length;
    if (length > 0)
        std::memcpy(grown, m_Data, length);
    Free();
    m_Data = grown;
    m_Length = length;
    m_Capacity = capacity;
    return true;
}

void PathBytes::Append(const void* bytes, uint32_t count)
{
    if (count == 0 || m_Capacity - m_Length < count)
        return;
    std::memcpy(m_Data + m_Length, bytes, count);
    m_Length += count;
}

bool PathBytes::Assign(const uint8_t* bytes, uint32_t count)
{
    uint8_t* copy = nullptr;
    if (count > 0) {
        copy = AllocateBytes(count);
        if (!copy)
            return false;
        std::memcpy(copy, bytes, count);
    }
    Free();
    m_Data = copy;
    m_Length = count;
    m_Capacity = count;
    return true;
}

void PathBytes::Free()
{
    if (m_Data)
        LibraryFree(m_Data, alignof(uint32_t));
    m_Data = nullptr;
    m_Length = 0;
    m_Capacity = 0;
}

} // namespace mirzel
