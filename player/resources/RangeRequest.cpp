/*
 * Parses a "Range" header into a RangeRequest, then turns that request into an inclusive byte
 * piece of a file of known size. Open ranges are capped at OpenRangeReach bytes past their start.
 */
#include "resources/RangeRequest.h"

#include "logging/Log.h"

#include <string_view>

namespace resources {
namespace {

// Leading decimal digits, saturating: a number past any file size stays so.
uint64_t ParseUnsigned(std::string_view text, bool& anyDigit)
{
    uint64_t value = 0;
    anyDigit = false;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        anyDigit = true;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Saturates instead of wrapping. If value*10+digit would pass UINT64_MAX, the value
        // becomes UINT64_MAX and stays there, so a huge start later fails the start-past-end test.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return value;
}

} // namespace

RangeRequest ParseRangeHeader(const char* value)
{
    RangeRequest range;
    // With no header, HasRange stays false and the whole file is served.
    if (!value || !*value)
        return range;
    // From here on a range was asked for, so even a malformed header is answered as a range from
    // byte 0.
    range.HasRange = true;
    const std::string_view text = value;
    constexpr std::string_view Prefix = "bytes=";
    if (text.substr(0, Prefix.size()) != Prefix) {
        LogWarning("Request has a 'Range' header but does not start with the 'bytes=' prefix!");
        return range;
    }
    const std::string_view byteRange = text.substr(Prefix.size());
    const size_t dash = byteRange.find('-');
    if (dash == std::string_view::npos) {
        LogWarning("Request has a 'Range' header but does not specify a valid byte range!");
        return range;
    }
    bool startDigits = false;
    range.Start = ParseUnsigned(byteRange.substr(0, dash), startDigits);
    // A dash in first position means the suffix form, as in "bytes=-500". End then holds 500, but
    // PlanRangePiece refuses this form.
    range.Suffix = dash == 0;
    // "bytes=5-" ends at the dash, so HasEnd stays false and the range is open.
    if (dash + 1 < byteRange.size()) {
        bool endDigits = false;
        range.HasEnd = true;
        range.End = ParseUnsigned(byteRange.substr(dash + 1), endDigits);
    }
    return range;
}

RangePiece PlanRangePiece(const RangeRequest& range, uint64_t size)
{
    RangePiece piece;
    // Each unsatisfiable case returns the default piece, with Satisfiable false.
    if (range.Suffix || size == 0 || range.Start >= size || (range.HasEnd && range.End < range.Start))
        return piece;
    piece.Satisfiable = true;
    piece.Start = range.Start;
    piece.End = range.HasEnd ? range.End : size - 1;
    // With no end, or an end past the file, the end becomes the last byte and is then held to
    // OpenRangeReach past the start. For a 3,000,000-byte file with start 100, the piece is bytes
    // 100 to 1048676.
    if (!range.HasEnd || piece.End >= size) {
        piece.End = size - 1;
        if (piece.End - piece.Start > OpenRangeReach)
            piece.End = piece.Start + OpenRangeReach;
    }
    return piece;
}

} // namespace resources
