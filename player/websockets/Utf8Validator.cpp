#include "websockets/Utf8Validator.h"

namespace websockets {

bool Utf8Validator::Add(const char* data, size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length && !m_Failed; ++i) {
        const unsigned char byte = bytes[i];
        if (m_Needed > 0) {
            if (byte < m_Lower || byte > m_Upper) {
                m_Failed = true;
                break;
            }
            --m_Needed;
            m_Lower = 0x80;
            m_Upper = 0xBF;
            continue;
        }
        if (byte < 0x80)
            continue;
        // The lead byte fixes the length and narrows the first continuation
        // byte's range: that is what refuses overlong forms, surrogates
        // (ED A0..BF) and values past U+10FFFF (F4 90..).
        if (byte >= 0xC2 && byte <= 0xDF) {
            m_Needed = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            m_Needed = 2;
            if (byte == 0xE0)
                m_Lower = 0xA0;
            else if (byte == 0xED)
                m_Upper = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            m_Needed = 3;
            if (byte == 0xF0)
                m_Lower = 0x90;
            else if (byte == 0xF4)
                m_Upper = 0x8F;
        } else {
            m_Failed = true;
        }
    }
    return !m_Failed;
}

} // namespace websockets
