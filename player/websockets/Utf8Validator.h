#pragma once

#include <cstddef>
#include <cstdint>

namespace websockets {

// Checks that a text message is UTF-8 while its pieces arrive: a character
// may be split anywhere between two pieces. Overlong forms, surrogates and
// code points past U+10FFFF are refused.
class Utf8Validator {
public:
    // False once the bytes so far cannot begin valid UTF-8 (and from then on).
    bool Add(const char* data, size_t length);
    // True when everything added is valid UTF-8 that ends on a whole character.
    bool Complete() const { return !m_Failed && m_Needed == 0; }
    void Reset() { *this = Utf8Validator(); }

private:
    // Continuation bytes still due, and the range the next one must lie in.
    uint8_t m_Needed = 0;
    uint8_t m_Lower = 0x80;
    uint8_t m_Upper = 0xBF;
    bool m_Failed = false;
};

} // namespace websockets
