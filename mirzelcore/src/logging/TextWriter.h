/*
 * Appends text and decimal numbers to a buffer owned by the caller. It keeps a zero after the last
 * written character and at the final byte, so Text() is always a terminated string.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mirzel::Logging {

// Writes text into a fixed character array, keeping its last byte zero.
// Whatever does not fit is cut silently.
class TextWriter {
public:
    TextWriter(char* buffer, size_t bufferSize)
        : m_Buffer(buffer)
        , m_Writable(bufferSize - 1)
    {
        Reset();
    }

    void Reset()
    {
        m_Length = 0;
        m_Buffer[0] = '\0';
        m_Buffer[m_Writable] = '\0';
    }

    void Append(std::string_view text)
    {
        // Clamps to the space left: with 1023 writable and 1020 used, a 5-character text copies
        // only 3.
        const size_t count = text.size() < m_Writable - m_Length ? text.size() : m_Writable - m_Length;
        std::memcpy(m_Buffer + m_Length, text.data(), count);
        m_Length += count;
        m_Buffer[m_Length] = '\0';
    }

    void Append(char c) { Append(std::string_view(&c, 1)); }

    void AppendUnsigned(uint64_t value)
    {
        // Twenty digits hold the largest uint64_t, 18446744073709551615.
        char digits[20];
        size_t count = 0;
        do {
            // Digits fill from the end: 407 writes '7', '0' and '4' into slots 19, 18 and 17.
            digits[sizeof(digits) - ++count] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        Append(std::string_view(digits + sizeof(digits) - count, count));
    }

    void AppendSigned(int64_t value)
    {
        if (value < 0) {
            Append('-');
            // Unsigned negation yields the magnitude even for the most negative int64_t, whose
            // absolute value has no signed form.
            AppendUnsigned(0 - static_cast<uint64_t>(value));
        } else {
            AppendUnsigned(static_cast<uint64_t>(value));
        }
    }

    const char* Text() const { return m_Buffer; }
    size_t Length() const { return m_Length; }

private:
    char* m_Buffer;
    size_t m_Writable;
    size_t m_Length = 0;
};

} // namespace mirzel::Logging
