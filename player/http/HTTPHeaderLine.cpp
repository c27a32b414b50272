/*
 * Small parsers for raw response header lines: trimming the line end, splitting at the first
 * colon, reading a Content-Length value as a checked decimal, and comparing names without regard
 * to ASCII case. Every result is a view into the caller's text, so it lives only as long as that
 * text.
 */
#include "http/HTTPHeaderLine.h"

namespace velmor::http {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string_view WithoutLineEnd(std::string_view line)
{
    // LF is removed before CR, so both "a\r\n" and "a\n" end as "a"; a lone trailing CR is dropped
    // too.
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::optional<HeaderField> SplitHeaderLine(std::string_view line)
{
    const size_t colon = line.find(':');
    // A colon at position 0 means an empty name; a status line such as "HTTP/1.1 200 OK" has no
    // colon and is refused here.
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && IsBlank(name.back()))
        name.remove_suffix(1);
    if (name.empty())
        return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && IsBlank(value.front()))
        value.remove_prefix(1);
    return HeaderField{name, value};
}

std::optional<uint64_t> ParseContentLength(std::string_view value)
{
    while (!value.empty() && IsBlank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back()))
        value.remove_suffix(1);
    if (value.empty())
        return std::nullopt;
    uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Checked before multiplying, so number * 10 + digit never passes UINT64_MAX:
        // "18446744073709551615" is accepted, while one more digit returns nothing.
        if (number > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

bool HeaderNameIs(std::string_view name, std::string_view lowerCaseName)
{
    if (name.size() != lowerCaseName.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // Only the name side is lowered, so the second argument must already be lower case:
        // "Content-Length" matches "content-length" but never "Content-Length".
        if (Lower(name[i]) != lowerCaseName[i])
            return false;
    }
    return true;
}

} // namespace velmor::http
