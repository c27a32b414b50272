/*
 * Case-maps UTF-8 text with the Windows API. MultiByteToWideChar turns the text into UTF-16,
 * CharUpperBuffW or CharLowerBuffW maps the whole buffer in place, and WideCharToMultiByte writes
 * it back into the caller's buffer without a terminator. Capitalizing walks the units itself,
 * using iswalnum to find where each run of alphanumerics starts.
 */
#include "i18n/TextTransformationManager.h"

#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>

namespace {

// Strict conversions: malformed UTF-8 or an unpaired surrogate fails.
bool ToUtf16(const char* text, int length, std::wstring& units)
{
    // With a null buffer the call returns the needed unit count. Under MB_ERR_INVALID_CHARS, zero
    // means the UTF-8 is invalid.
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
    if (needed <= 0)
        return false;
    units.resize(static_cast<size_t>(needed));
    // Both passes use the explicit length, so no terminator is converted and the string holds
    // exactly the text.
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, units.data(), needed) == needed;
}

bool ToUtf8(const std::wstring& units, std::string& bytes)
{
    const auto count = static_cast<int>(units.size());
    // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail the conversion instead of becoming a
    // replacement character.
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), count, nullptr, 0, nullptr,
                                           nullptr);
    if (needed <= 0)
        return false;
    bytes.resize(static_cast<size_t>(needed));
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), count, bytes.data(), needed, nullptr,
                               nullptr) == needed;
}

// Going through ULONG_PTR keeps the high bits zero, and that is what makes CharUpperW treat the
// pointer value as a character rather than as a string address.
wchar_t Upper(wchar_t unit)
{
    // CharUpperW takes a single character in the low word of its pointer.
    return static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(ULONG_PTR{unit}))));
}

} // namespace

bool TextTransformationManager::CaseMapToBuffer(CaseOperation op, const char* text, unsigned length, char* out,
                                                int32_t outCapacity)
{
    if (length == 0 || !text || length > INT32_MAX)
        return false;
    std::wstring units;
    if (!ToUtf16(text, static_cast<int>(length), units))
        return false;
    // Both buffer functions map in place and take a DWORD count, so the unit count is unchanged by
    // the mapping.
    const auto count = static_cast<DWORD>(units.size());
    switch (op) {
    case CO_Upper:
        CharUpperBuffW(units.data(), count);
        break;
    case CO_Lower:
        CharLowerBuffW(units.data(), count);
        break;
    case CO_Capitalize: {
        bool previousAlphanumeric = false;
        for (wchar_t& unit : units) {
            // The answer from iswalnum depends on the process's C locale. Example: "ab 1c-d"
            // becomes "Ab 1c-D".
            const bool alphanumeric = std::iswalnum(static_cast<wint_t>(unit)) != 0;
            if (alphanumeric && !previousAlphanumeric)
                unit = Upper(unit);
            previousAlphanumeric = alphanumeric;
        }
        break;
    }
    default:
        return false;
    }
    std::string bytes;
    // outCapacity counts bytes and must hold the whole converted result; no terminator is added.
    if (!ToUtf8(units, bytes) || !out || outCapacity < 0 || bytes.size() > static_cast<size_t>(outCapacity))
        return false;
    std::memcpy(out, bytes.data(), bytes.size());
    return true;
}
