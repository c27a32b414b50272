/*
 * Case-maps UTF-8 text with ICU: the text is converted to UTF-16, each code unit is mapped on its
 * own with ICU's simple one-to-one mappings, and the result is converted back into the caller's
 * buffer. Surrogate halves are passed to the mapping one at a time, so characters outside the
 * Basic Multilingual Plane come back as they were. The output is not NUL-terminated, and nothing
 * is written unless all of it fits.
 */
#include "i18n/TextTransformationManager.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstring>
#include <vector>

namespace {

// Strict conversions: malformed UTF-8 or an unpaired surrogate fails.
bool ToUtf16(const char* text, int32_t length, std::vector<UChar>& units)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    // The preflight with no buffer reports the needed length together with
    // U_BUFFER_OVERFLOW_ERROR, which is expected. Any other failure, such as malformed input, ends
    // the conversion here.
    u_strFromUTF8(nullptr, 0, &needed, text, length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    units.resize(static_cast<size_t>(needed));
    status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), needed, nullptr, text, length, &status);
    return U_SUCCESS(status) && needed > 0;
}

bool ToUtf8(const std::vector<UChar>& units, std::vector<char>& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    const auto count = static_cast<int32_t>(units.size());
    u_strToUTF8(nullptr, 0, &needed, units.data(), count, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    bytes.resize(static_cast<size_t>(needed));
    status = U_ZERO_ERROR;
    u_strToUTF8(bytes.data(), needed, nullptr, units.data(), count, &status);
    return U_SUCCESS(status);
}

// u_toupper takes a code point; a lone surrogate unit comes back unchanged.
UChar Upper(UChar unit)
{
    return static_cast<UChar>(u_toupper(unit));
}

} // namespace

bool TextTransformationManager::CaseMapToBuffer(CaseOperation op, const char* text, unsigned length, char* out,
                                                int32_t outCapacity)
{
    if (length == 0 || !text || length > INT32_MAX)
        return false;
    std::vector<UChar> units;
    if (!ToUtf16(text, static_cast<int32_t>(length), units))
        return false;
    switch (op) {
    case CO_Upper:
        for (UChar& unit : units)
            unit = Upper(unit);
        break;
    case CO_Lower:
        for (UChar& unit : units)
            unit = static_cast<UChar>(u_tolower(unit));
        break;
    case CO_Capitalize: {
        // Upper-cases each alphanumeric unit that starts the text or follows a non-alphanumeric
        // one. For example, "ab 1c-d" becomes "Ab 1c-D": the '1' starts a word, so the 'c' after
        // it stays lower-case.
        bool previousAlphanumeric = false;
        for (UChar& unit : units) {
            const bool alphanumeric = u_isalnum(unit) != 0;
            if (alphanumeric && !previousAlphanumeric)
                unit = Upper(unit);
            previousAlphanumeric = alphanumeric;
        }
        break;
    }
    default:
        return false;
    }
    std::vector<char> bytes;
    // outCapacity counts bytes and must hold the whole converted result; no terminator is added.
    if (!ToUtf8(units, bytes) || !out || outCapacity < 0 || bytes.size() > static_cast<size_t>(outCapacity))
        return false;
    std::memcpy(out, bytes.data(), bytes.size());
    return true;
}
