/*
 * Opens disk files read-only for positioned reads. It also gives the resolved, '/'-separated paths
 * of opened files and folders, which containment checks compare.
 */
#include "resources/ReadFile.h"

#include "desktop/win32/Win32Desktop.h"

#include <vector>

namespace resources {
namespace {

HANDLE AsHandle(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// "\\?\C:\a\b" as "C:/a/b"; "\\?\UNC\server\share" keeps its "UNC" head.
std::string PathOfHandle(HANDLE handle)
{
    // The first call gives the size including the terminating NUL, and the second gives the length
    // without it. A larger length therefore means the path grew between the calls, and it is
    // refused.
    const DWORD needed = ::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (needed == 0)
        return {};
    std::vector<wchar_t> buffer(needed + 1, L'\0');
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, buffer.data(), needed + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length > needed)
        return {};
    std::string path = desktop::Utf8FromWide(buffer.data());
    if (path.rfind("\\\\?\\", 0) == 0)
        path.erase(0, 4);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

} // namespace

ReadFile::ReadFile(const char* path)
{
    if (!path || !*path)
        return;
    const std::wstring wide = desktop::WideFromUtf8(path);
    // Sharing write and delete access lets other programs change, rename or remove the file while
    // it is served.
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION information{};
    // Folders, consoles and pipes are not files to serve.
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(handle);
        return;
    }
    m_Handle = reinterpret_cast<intptr_t>(handle);
    // The size comes in two 32-bit halves.
    m_Size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
}

void ReadFile::Close()
{
    if (m_Handle != InvalidHandle)
        ::CloseHandle(AsHandle(m_Handle));
    m_Handle = InvalidHandle;
}

bool ReadFile::ReadAt(uint64_t offset, void* destination, size_t size) const
{
    if (!IsOpen())
        return false;
    auto* out = static_cast<char*>(destination);
    while (size > 0) {
        // ReadFile takes a 32-bit count, so large reads are split into pieces of at most 1 GiB.
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        // The offset travels in the OVERLAPPED structure, which makes each read positioned.
        // Reading 0 bytes means the file ended before the range did.
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(offset);
        position.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!::ReadFile(AsHandle(m_Handle), out, chunk, &got, &position) || got == 0)
            return false;
        out += got;
        offset += got;
        size -= got;
    }
    return true;
}

std::string ReadFile::FinalPath() const
{
    return IsOpen() ? PathOfHandle(AsHandle(m_Handle)) : std::string();
}

std::string ResolvedFolder(const std::string& folder)
{
    const std::wstring wide = desktop::WideFromUtf8(folder.empty() ? std::string(".") : folder);
    // A folder handle needs FILE_FLAG_BACKUP_SEMANTICS, and access 0 asks only for its attributes
    // and path.
    HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION information{};
    std::string path;
    if (::GetFileInformationByHandle(handle, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        path = PathOfHandle(handle);
    ::CloseHandle(handle);
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool ColonIsSpecialInPaths()
{
    // ':' names drives and alternate data streams here, so mapped paths that hold one are refused.
    return true;
}

} // namespace resources
