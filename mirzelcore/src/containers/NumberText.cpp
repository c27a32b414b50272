/*
 * Formats a double with "%.*g" into a 64-byte local buffer, trims exponent zeros down to two
 * digits, then copies the text into the caller's buffer, cutting it when it does not fit.
 */
#include "containers/NumberText.h"

#include <cstdio>
#include <cstring>

namespace mirzel {

int FormatGeneral(char* out, size_t size, double value, int precision)
{
    if (!out || size == 0)
        return -1;
    char text[64];
    const int written = std::snprintf(text, sizeof(text), "%.*g", precision, value);
    // An snprintf error or text of 64 or more characters leaves `out` empty.
    if (written < 0 || size_t(written) >= sizeof(text)) {
        out[0] = '\0';
        return -1;
    }
    // Drop exponent zeros beyond two digits: "e+003" becomes "e+03".
    char* exponent = std::strpbrk(text, "eE");
    if (exponent && (exponent[1] == '+' || exponent[1] == '-')) {
        char* digits = exponent + 2;
        size_t count = std::strlen(digits);
        while (count > 2 && digits[0] == '0') {
            // Moving `count` bytes takes the terminator along, so "e+005" becomes "e+05".
            std::memmove(digits, digits + 1, count);
            --count;
        }
    }
    const size_t length = std::strlen(text);
    // With `size` 5, "12345" is cut to "1234" and the call returns -1.
    if (length >= size) {
        std::memcpy(out, text, size - 1);
        out[size - 1] = '\0';
        return -1;
    }
    std::memcpy(out, text, length + 1);
    return static_cast<int>(length);
}

} // namespace mirzel
