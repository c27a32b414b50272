#pragma once

#include "recording/CommandStream.h"
#include "recording/RecordedCommands.h"

#include <cstdint>
#include <new>
#include <type_traits>

namespace mirzel {

enum class RecordWalkEnd : uint8_t {
    Complete,    // every byte in use was walked
    UnknownType, // a type byte of 59 or more
    RetiredType, // a retired id: it has no size, so nothing after it can be reached
    Truncated,   // a record runs past the bytes in use
};

struct RecordWalkResult {
    RecordWalkEnd End = RecordWalkEnd::Complete;
    uint64_t RecordsVisited = 0;
    // Where the walk ended: the length when complete, else the offending record.
    uint64_t Offset = 0;
};

namespace detail {
void ReportRetiredRecordedCommand();
void ReportUnknownRecordedCommand(const char* message);
void ReportTruncatedRecordedCommand();
} // namespace detail

// Calls `visitor` with each record of `data[0, length)` in order, as a
// reference to its record struct (const when `Byte` is const), stepping by
// the size of each type. Stops at a type byte of 59 or more (logging
// `unknownTypeMessage` at error level), at a retired id (asserting "This
// command no longer exists!") and at a record that does not fit in `length`
// (error). `data` must be 16-byte aligned storage that holds records, as a
// CommandStream's data does.
//
// The overload with `reportSizeless` leaves the message for a type without a
// size to the caller: it is called with the type byte and returns
// UnknownType or RetiredType, the end the walk reports.
template <class Byte, class Report, class Visitor>
requires(std::is_same_v<std::remove_const_t<Byte>, uint8_t>&& std::is_invocable_r_v<RecordWalkEnd, Report, uint8_t>)
    RecordWalkResult WalkRecordedCommands(Byte* data, uint64_t length, Report&& reportSizeless, Visitor&& visitor)
{
    RecordWalkResult result;
    while (result.Offset < length) {
        Byte* record = data + result.Offset;
        const uint8_t type = *record;
        const uint32_t size = RecordedCommandSize(type);
        if (size == 0) {
            result.End = reportSizeless(type);
            return result;
        }
        if (size > length - result.Offset) {
            detail::ReportTruncatedRecordedCommand();
            result.End = RecordWalkEnd::Truncated;
            return result;
        }

        switch (static_cast<RecordedCommandType>(type)) {
#define MIRZEL_VISIT_LIVE(id, Name, size)                                                                              \
    case RecordedCommandType::Name:                                                                                    \
        visitor(                                                                                                       \
            *std::launder(reinterpret_cast<std::conditional_t<std::is_const_v<Byte>, const Name, Name>*>(record)));    \
        break;
#define MIRZEL_VISIT_RETIRED(id, Name)                                                                                 \
    case RecordedCommandType::Name:                                                                                    \
        break;
            MIRZEL_RECORDED_COMMANDS(MIRZEL_VISIT_LIVE, MIRZEL_VISIT_RETIRED)
#undef MIRZEL_VISIT_LIVE
#undef MIRZEL_VISIT_RETIRED
        }
        ++result.RecordsVisited;
        result.Offset += size;
    }
    return result;
}

template <class Byte, class Visitor>
requires(std::is_same_v<std::remove_const_t<Byte>, uint8_t>) RecordWalkResult
    WalkRecordedCommands(Byte* data, uint64_t length, const char* unknownTypeMessage, Visitor&& visitor)
{
    return WalkRecordedCommands(
        data, length,
        [unknownTypeMessage](uint8_t type) {
            if (IsRetiredRecordedCommand(type)) {
                detail::ReportRetiredRecordedCommand();
                return RecordWalkEnd::RetiredType;
            }
            detail::ReportUnknownRecordedCommand(unknownTypeMessage);
            return RecordWalkEnd::UnknownType;
        },
        visitor);
}

template <class Visitor>
RecordWalkResult WalkRecordedCommands(CommandStream& stream, const char* unknownTypeMessage, Visitor&& visitor)
{
    return WalkRecordedCommands(stream.Data(), stream.Length(), unknownTypeMessage, visitor);
}

template <class Visitor>
RecordWalkResult WalkRecordedCommands(const CommandStream& stream, const char* unknownTypeMessage, Visitor&& visitor)
{
    return WalkRecordedCommands(stream.Data(), stream.Length(), unknownTypeMessage, visitor);
}

} // namespace mirzel
