#pragma once

#include "recording/RecordedCommandList.h"

#include <array>
#include <cstdint>

namespace mirzel {

// The first byte of every recorded command.
enum class RecordedCommandType : uint8_t {
#define MIRZEL_ENUM_LIVE(id, Name, size) Name = id,
#define MIRZEL_ENUM_RETIRED(id, Name) Name = id,
    MIRZEL_RECORDED_COMMANDS(MIRZEL_ENUM_LIVE, MIRZEL_ENUM_RETIRED)
#undef MIRZEL_ENUM_LIVE
#undef MIRZEL_ENUM_RETIRED
};

// Type bytes from this value on name no command.
inline constexpr uint32_t RecordedCommandTypeCount = 59;

namespace detail {

struct RecordedCommandInfo {
    uint32_t Size; // 0 for retired ids
    const char* Name;
};

inline constexpr std::array<RecordedCommandInfo, RecordedCommandTypeCount> RecordedCommandTable = [] {
    std::array<RecordedCommandInfo, RecordedCommandTypeCount> table{};
#define MIRZEL_TABLE_LIVE(id, Name, size) table[id] = {size, #Name};
#define MIRZEL_TABLE_RETIRED(id, Name) table[id] = {0, #Name};
    MIRZEL_RECORDED_COMMANDS(MIRZEL_TABLE_LIVE, MIRZEL_TABLE_RETIRED)
#undef MIRZEL_TABLE_LIVE
#undef MIRZEL_TABLE_RETIRED
    return table;
}();

constexpr bool EveryIdDeclaredOnce()
{
    uint32_t declared = 0;
#define MIRZEL_COUNT_ENTRY(id, ...) ++declared;
    MIRZEL_RECORDED_COMMANDS(MIRZEL_COUNT_ENTRY, MIRZEL_COUNT_ENTRY)
#undef MIRZEL_COUNT_ENTRY
    for (const RecordedCommandInfo& info : RecordedCommandTable)
        if (!info.Name)
            return false;
    return declared == RecordedCommandTypeCount;
}
static_assert(EveryIdDeclaredOnce(), "every id from 0 to 58 must be declared exactly once");

// Records lie back to back, so every size keeps the next record 16-byte aligned.
constexpr bool EveryLiveSizeKeepsAlignment()
{
    for (const RecordedCommandInfo& info : RecordedCommandTable)
        if (info.Size % 16 != 0)
            return false;
    return true;
}
static_assert(EveryLiveSizeKeepsAlignment());

} // namespace detail

// Record size of a live type byte; 0 for retired ids and for bytes of 59 or more.
constexpr uint32_t RecordedCommandSize(uint8_t type)
{
    return type < RecordedCommandTypeCount ? detail::RecordedCommandTable[type].Size : 0;
}

constexpr bool IsRetiredRecordedCommand(uint8_t type)
{
    return type < RecordedCommandTypeCount && detail::RecordedCommandTable[type].Size == 0;
}

// Retired ids no stream of this format carries: readers take them for
// unknown bytes, the other retired ids for commands that no longer exist.
constexpr bool IsRetiredAsUnknown(uint8_t type)
{
    using enum RecordedCommandType;
    switch (RecordedCommandType(type)) {
    case DeprecatedDrawImageCommand:
    case RetiredCommand14:
    case RetiredCommand29:
    case RetiredCommand30:
    case RetiredCommand31:
    case RetiredCommand38:
    case RetiredCommand39:
    case RetiredCommand42:
        return true;
    default:
        return false;
    }
}

constexpr bool IsLiveRecordedCommand(uint8_t type)
{
    return RecordedCommandSize(type) != 0;
}

// The type's name for diagnostics; "Unknown" for bytes of 59 or more.
constexpr const char* RecordedCommandName(uint8_t type)
{
    return type < RecordedCommandTypeCount ? detail::RecordedCommandTable[type].Name : "Unknown";
}

constexpr uint32_t RecordedCommandSize(RecordedCommandType type)
{
    return RecordedCommandSize(static_cast<uint8_t>(type));
}

} // namespace mirzel
