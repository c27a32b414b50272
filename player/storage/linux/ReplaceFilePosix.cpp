/*
 * POSIX versions of the file helpers. ReplaceFileContents writes the bytes to "<path>.tmp", syncs
 * that file, renames it over the path and then syncs the folder that holds it. MoveFileReplacing
 * and PathExists are thin wrappers over rename and lstat.
 */
#include "storage/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage {
namespace {

// write may take fewer bytes than it was asked for, so the loop runs until all are written. EINTR
// retries the call; any other negative result, or zero bytes, gives false.
bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // The trailing slash is kept: "a/b.json" gives "a/" and "/x" gives "/". A bare name gives ".",
    // the current folder.
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

} // namespace

bool ReplaceFileContents(const std::string& path, std::string_view bytes)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The file is synced before the rename, so the name never points at data that has not reached
    // the disk.
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // The descriptor is closed even when writing failed. On any failure the temporary is unlinked
    // and the old file stays as it was.
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's entry.
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced does not make the result false, because the rename
    // has already happened.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool MoveFileReplacing(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool PathExists(const std::string& path)
{
    struct stat status {};
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace storage
