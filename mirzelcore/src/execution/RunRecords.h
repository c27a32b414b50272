#pragma once

#include <cstdint>

namespace mirzel {

// A run's commands as records of their type, from typed pointers or straight
// from the dispatcher's command pointers (no typed copy of the list).
template <class Record> inline const Record& RunRecord(const Record* const* commands, uint32_t i)
{
    return *commands[i];
}
template <class Record> inline const Record& RunRecord(const uint8_t* const* commands, uint32_t i)
{
    return *reinterpret_cast<const Record*>(commands[i]);
}

} // namespace mirzel
