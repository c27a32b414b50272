/*
 * Converts between UTF-8 and UTF-16 by decoding each input sequence into one code point and
 * encoding it again. Utf16FromUtf8 rejects the whole text at the first malformed sequence, while
 * Utf8FromUtf16 never fails and replaces unpaired surrogates.
 */
#include "desktop/Utf16Text.h"

#include <cstdint>

namespace desktop {

namespace {

// Encodes one code point as one to four bytes; for example, U+00E9 gives 0xC3 0xA9. Callers pass
// at most 0x10FFFF.
void AppendUtf8(uint32_t code, std::string& out)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

bool Utf16FromUtf8(std::string_view text, std::u16string& out)
{
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        uint32_t code = 0;
        size_t extra = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            extra = 3;
            minimum = 0x10000;
        } else {
            out.clear();
            return false;
        }
        // The lead byte's continuation bytes must all lie inside the text, so a sequence cut off
        // at the end fails.
        if (i + extra >= text.size()) {
            out.clear();
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                out.clear();
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong forms, such as C0 80, which decodes to 0 and falls below the two-byte
        // minimum 0x80. It also rejects values past U+10FFFF and encoded surrogates.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out.clear();
            return false;
        }
        // Above the basic plane, the code point splits into a surrogate pair: U+1F600 minus
        // 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += extra + 1;
    }
    return true;
}

std::string Utf8FromUtf16(std::u16string_view units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t code = units[i];
        // A high surrogate joins only with a low surrogate that follows it. A lone low surrogate,
        // or a high surrogate at the end or before a non-low unit, becomes U+FFFD.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        AppendUtf8(code, out);
    }
    return out;
}

} // namespace desktop
