/*
 * Lists the names of a folder's non-folder entries, one per call to Next; an empty folder name
 * means the working folder.
 */
#include "resources/FolderSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace resources {
namespace {

class PosixFolderSearch final : public FolderSearch {
public:
    explicit PosixFolderSearch(DIR* folder)
        : m_Folder(folder)
    {
    }
    ~PosixFolderSearch() override { ::closedir(m_Folder); }

    bool Next(std::string& name) override
    {
        while (const dirent* entry = ::readdir(m_Folder)) {
            struct stat status {};
            // The flag 0 follows links, so a link to a folder is skipped, and so is any entry that
            // cannot be examined, such as a broken link.
            if (::fstatat(::dirfd(m_Folder), entry->d_name, &status, 0) != 0 || S_ISDIR(status.st_mode))
                continue;
            name = entry->d_name;
            return true;
        }
        return false;
    }

private:
    DIR* const m_Folder;
};

} // namespace

std::unique_ptr<FolderSearch> StartFolderSearch(const char* folder)
{
    if (!folder)
        return nullptr;
    DIR* opened = ::opendir(*folder ? folder : ".");
    if (!opened)
        return nullptr;
    return std::make_unique<PosixFolderSearch>(opened);
}

} // namespace resources
