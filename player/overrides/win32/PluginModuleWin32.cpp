/*
 * Gives the Windows side of plugin. Paths stay UTF-8 at the interface and are widened only for the
 * wide-character API calls, and the folder found is narrowed back. Errors come back as the decimal
 * text of GetLastError.
 */
#include "overrides/PluginModule.h"

#include "platform/win32/WindowsLean.h"

#include <string>
#include <vector>

namespace plugin {
namespace {

// Converts in two passes: the first call, with no output buffer, returns the needed length, and
// the second fills a string of that size. Empty text returns at once without calling the API.
std::wstring Wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The same two-pass conversion in the other direction, from UTF-16 to UTF-8.
std::string Narrow(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                          nullptr);
    return text;
}

} // namespace

const char* const OverridesFileName = "PlayerOverrides.dll";

std::string ProgramFolder()
{
    // No fixed limit: install paths may be longer than MAX_PATH.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A path that does not fit is cut short and reported as the full buffer size, so the loop
        // doubles the buffer from MAX_PATH until the length is less than the size.
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            const std::wstring path(buffer.data(), length);
            // Accepts either separator. A path with none gives an empty folder, and Load then
            // loads no plug-in.
            const size_t slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? std::string() : Narrow(path.substr(0, slash));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string JoinPath(const std::string& folder, const std::string& fileName)
{
    return folder + "\\" + fileName;
}

bool FileExists(const std::string& path)
{
    return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void* LoadModule(const std::string& path, std::string& error)
{
    // With an absolute path, this flag makes the plug-in's own dependencies load from its folder
    // rather than the program's.
    HMODULE module = ::LoadLibraryExW(Wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        error = std::to_string(::GetLastError());
    return reinterpret_cast<void*>(module);
}

void* FindExport(void* module, const char* name, std::string& error)
{
    FARPROC function = ::GetProcAddress(static_cast<HMODULE>(module), name);
    // A missing export, or an unloaded module, leaves the error code in error for Load to log.
    if (!function)
        error = std::to_string(::GetLastError());
    return reinterpret_cast<void*>(function);
}

void UnloadModule(void* module)
{
    if (module)
        ::FreeLibrary(static_cast<HMODULE>(module));
}

} // namespace plugin
