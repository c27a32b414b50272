#pragma once

#include <cstdint>

namespace resources {

// What a "Range" request header asks for. A header that is present but
// malformed logs one warning and asks for a range from byte 0.
struct RangeRequest {
    bool HasRange = false;
    uint64_t Start = 0;
    bool HasEnd = false;
    uint64_t End = 0;
    bool Suffix = false; // "bytes=-N": no start given
};
RangeRequest ParseRangeHeader(const char* value);

// The piece of a file of `size` bytes that answers a range: the end is
// capped to the file and an open-ended piece to 1,048,577 bytes; a range the
// file cannot satisfy (start at or past the end, end before start, suffix
// form) is answered 416 with no body.
struct RangePiece {
    bool Satisfiable = false;
    uint64_t Start = 0;
    uint64_t End = 0; // inclusive
    uint64_t Length() const { return Satisfiable ? End - Start + 1 : 0; }
};
RangePiece PlanRangePiece(const RangeRequest& range, uint64_t size);

// The largest open-ended piece is this many bytes past its start.
constexpr uint64_t OpenRangeReach = 1048576;

} // namespace resources
