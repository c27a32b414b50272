/*
 * Lists the names of a folder's non-folder entries through the find-file calls. The pattern is the
 * folder followed directly by "*", so the folder needs its trailing separator for its contents to
 * be listed.
 */
#include "resources/FolderSearch.h"

#include "desktop/win32/Win32Desktop.h"

namespace resources {
namespace {

class Win32FolderSearch final : public FolderSearch {
public:
    Win32FolderSearch(HANDLE search, const WIN32_FIND_DATAW& first)
        : m_Search(search)
        , m_Entry(first)
    {
    }
    ~Win32FolderSearch() override
    {
        if (m_Search != INVALID_HANDLE_VALUE)
            ::FindClose(m_Search);
    }

    bool Next(std::string& name) override
    {
        // m_Entry holds the entry not yet reported. The first one comes from the constructor, and
        // each call copies its name before FindNextFileW overwrites it.
        while (m_Search != INVALID_HANDLE_VALUE) {
            const bool isFile = (m_Entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
            if (isFile)
                name = desktop::Utf8FromWide(m_Entry.cFileName);
            if (!::FindNextFileW(m_Search, &m_Entry)) {
                ::FindClose(m_Search);
                m_Search = INVALID_HANDLE_VALUE;
            }
            if (isFile)
                return true;
        }
        return false;
    }

private:
    HANDLE m_Search;
    WIN32_FIND_DATAW m_Entry;
};

} // namespace

std::unique_ptr<FolderSearch> StartFolderSearch(const char* folder)
{
    if (!folder)
        return nullptr;
    const std::wstring pattern = desktop::WideFromUtf8(folder) + L"*";
    WIN32_FIND_DATAW first{};
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &first, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<Win32FolderSearch>(search, first);
}

} // namespace resources
