#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::http {

// One response header line as the server sent it, split into name and value.
struct HeaderField {
    std::string_view Name;  // without trailing blanks
    std::string_view Value; // without leading blanks
};

// The line without its line end (CR LF, or LF alone); everything else kept.
std::string_view WithoutLineEnd(std::string_view line);

// Name and value of a "name: value" line; nothing for status lines, the empty
// line, and lines with no name before their first ':'. The views point into `line`.
std::optional<HeaderField> SplitHeaderLine(std::string_view line);

// A "content-length" value: decimal digits only (blanks around allowed), no
// overflow. Nothing for anything else.
std::optional<uint64_t> ParseContentLength(std::string_view value);

// True when `name` is `lowerCaseName` in any mix of case.
bool HeaderNameIs(std::string_view name, std::string_view lowerCaseName);

} // namespace velmor::http
