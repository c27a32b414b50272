/*
 * Opens regular files read-only for positioned reads, and gives the resolved paths that
 * containment checks compare.
 */
#include "resources/ReadFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace resources {

ReadFile::ReadFile(const char* path)
{
    if (!path || !*path)
        return;
    // Without O_NONBLOCK, opening a pipe waits for a writer before the checks
    // below could refuse it; regular files ignore the flag.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat status {};
    // Folders and devices are not files to serve.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return;
    }
    m_Handle = fd;
    m_Size = static_cast<uint64_t>(status.st_size);
}

void ReadFile::Close()
{
    if (m_Handle != InvalidHandle)
        ::close(static_cast<int>(m_Handle));
    m_Handle = InvalidHandle;
}

bool ReadFile::ReadAt(uint64_t offset, void* destination, size_t size) const
{
    if (!IsOpen())
        return false;
    auto* out = static_cast<char*>(destination);
    while (size > 0) {
        // pread does not move a shared offset. An interrupted call is retried, and a result of 0
        // bytes, meaning the file ended early, fails the whole read.
        const ssize_t got = ::pread(static_cast<int>(m_Handle), out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

std::string ReadFile::FinalPath() const
{
    if (!IsOpen())
        return {};
    // The descriptor's link in /proc names the file as it was opened, with links resolved.
    const std::string link = "/proc/self/fd/" + std::to_string(m_Handle);
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof(buffer));
    // readlink does not end the text with a NUL, and a length that fills the buffer may have been
    // cut short, so it is refused.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer))
        return {};
    return std::string(buffer, static_cast<size_t>(length));
}

std::string ResolvedFolder(const std::string& folder)
{
    // realpath with a null buffer allocates the result, which is freed below once copied.
    char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result = resolved;
    std::free(resolved);
    struct stat status {};
    if (::stat(result.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};
    if (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

bool ColonIsSpecialInPaths()
{
    // ':' is an ordinary file name character here, so mapped paths may hold it.
    return false;
}

} // namespace resources
