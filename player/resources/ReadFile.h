#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace resources {

// A file opened for shared reading of raw bytes, closed with the object.
// Paths are UTF-8.
class ReadFile {
public:
    ReadFile() = default;
    explicit ReadFile(const char* path);
    ~ReadFile();
    ReadFile(ReadFile&& other) noexcept;
    ReadFile& operator=(ReadFile&& other) noexcept;
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    // False when the path names no regular file that could be opened.
    bool IsOpen() const { return m_Handle != InvalidHandle; }
    // The byte count at opening.
    uint64_t Size() const { return m_Size; }
    // Reads exactly `size` bytes at `offset`; false on any shortfall (the
    // file shrank) or error.
    bool ReadAt(uint64_t offset, void* destination, size_t size) const;
    // The absolute path the system resolved for the open file (links and
    // junctions followed), with '/' separators; empty when unknown.
    std::string FinalPath() const;

private:
    static constexpr intptr_t InvalidHandle = -1;
    void Close();

    intptr_t m_Handle = InvalidHandle;
    uint64_t m_Size = 0;
};

// The absolute resolved path of an existing folder ("" names the working
// folder), with '/' separators and no final one; empty when it does not exist.
std::string ResolvedFolder(const std::string& folder);

// True where ':' in a path names a drive or a stream rather than a character.
bool ColonIsSpecialInPaths();

} // namespace resources
