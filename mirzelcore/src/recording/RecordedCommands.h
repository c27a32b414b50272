#pragma once

// Every live record struct, checked against the one list of commands.

#include "recording/RecordedClipCommands.h"
#include "recording/RecordedCommandList.h"
#include "recording/RecordedImageCommands.h"
#include "recording/RecordedPathTextCommands.h"
#include "recording/RecordedShapeCommands.h"
#include "recording/RecordedStructureCommands.h"

#include <concepts>
#include <type_traits>

namespace mirzel {

// A record struct: its Id names it, its first byte is that Id.
template <class Record>
concept RecordedCommandRecord = requires {
    { Record::Id } -> std::convertible_to<RecordedCommandType>;
} && std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record> && alignof(Record) == 1;

#define MIRZEL_CHECK_LIVE_RECORD(id, Name, size)                                                               \
    static_assert(sizeof(Name) == (size), #Name " must be " #size " bytes");                                   \
    static_assert(Name::Id == RecordedCommandType::Name && static_cast<uint32_t>(Name::Id) == (id));          \
    static_assert(offsetof(Name, Type) == 0);                                                                  \
    static_assert(RecordedCommandRecord<Name>, #Name " must be a packed plain struct");
#define MIRZEL_CHECK_RETIRED_RECORD(id, Name)
MIRZEL_RECORDED_COMMANDS(MIRZEL_CHECK_LIVE_RECORD, MIRZEL_CHECK_RETIRED_RECORD)
#undef MIRZEL_CHECK_LIVE_RECORD
#undef MIRZEL_CHECK_RETIRED_RECORD

} // namespace mirzel
