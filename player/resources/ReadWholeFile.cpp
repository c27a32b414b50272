/*
 * Reads a whole file into memory with a single positioned read, and returns an empty vector on any
 * failure.
 */
#include "resources/ReadWholeFile.h"

#include "resources/ReadFile.h"
#include "resources/SyncStreamReader.h"

namespace resources {

std::vector<uint8_t> ReadWholeFile(const char* path)
{
    const ReadFile file(path);
    // The size is checked against MaximumFileSize before the buffer is allocated, so an oversized
    // file is refused without allocating for it.
    if (!file.IsOpen() || file.Size() > MaximumFileSize)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
    if (!file.ReadAt(0, bytes.data(), bytes.size()))
        return {};
    return bytes;
}

} // namespace resources
