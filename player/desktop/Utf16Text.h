#pragma once

#include <string>
#include <string_view>

// UTF-8 and UTF-16 conversions for the system's text interfaces.
namespace desktop {

// False, with `out` emptied, when `text` is not well-formed UTF-8.
bool Utf16FromUtf8(std::string_view text, std::u16string& out);
// Unpaired surrogates become U+FFFD.
std::string Utf8FromUtf16(std::u16string_view units);

} // namespace desktop
