/*
 * Windows versions of the same helpers. Each UTF-8 path is turned into a wide string for the W
 * calls. A fresh "<path>.tmp" is written, flushed and moved over the target with write-through,
 * and it is deleted again on any failure.
 */
#include "storage/ReplaceFile.h"

#include "desktop/win32/Win32Desktop.h"

namespace storage {

bool ReplaceFileContents(const std::string& path, std::string_view bytes)
{
    const std::wstring temporary = desktop::WideFromUtf8(path + ".tmp");
    // Share mode 0 keeps other openers out while the temporary is written. CREATE_ALWAYS truncates
    // a leftover temporary from an earlier run.
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written = true;
    while (written && !bytes.empty()) {
        // WriteFile takes a DWORD count, so the bytes go out in chunks of at most 1 GiB. A call
        // that reports zero bytes written ends the loop as a failure.
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD done = 0;
        written = ::WriteFile(file, bytes.data(), chunk, &done, nullptr) && done > 0;
        bytes.remove_prefix(done);
    }
    written = written && ::FlushFileBuffers(file);
    ::CloseHandle(file);
    if (!written || !::MoveFileExW(temporary.c_str(), desktop::WideFromUtf8(path).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

bool MoveFileReplacing(const std::string& from, const std::string& to)
{
    // Unlike ReplaceFileContents, this move does not ask for write-through.
    return ::MoveFileExW(desktop::WideFromUtf8(from).c_str(), desktop::WideFromUtf8(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING) != 0;
}

bool PathExists(const std::string& path)
{
    return ::GetFileAttributesW(desktop::WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace storage
