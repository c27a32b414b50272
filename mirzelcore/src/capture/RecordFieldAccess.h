#pragma once

#include <cstdint>
#include <cstring>

namespace mirzel {

// Record fields sit at any byte offset, so they are copied, never cast.
template <class T>
T LoadRecordField(const uint8_t* record, uint32_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

template <class T>
void StoreRecordField(uint8_t* record, uint32_t offset, T value)
{
    std::memcpy(record + offset, &value, sizeof(T));
}

} // namespace mirzel
