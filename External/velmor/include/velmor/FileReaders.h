#pragma once

#include <cstddef>

// Host file access that the engine reads through. The slots match the
// rendering library's own reader and file manipulator one for one, so a host
// class deriving from both serves the engine and the rendering library.
namespace velmor {

// A host file opened for reading. The engine never deletes a reader: it calls
// Close when done and the host reclaims it.
class ISyncStreamReader {
public:
    virtual ~ISyncStreamReader() = default;
    virtual size_t GetSize() = 0;
    // Returns the number of bytes copied.
    virtual size_t Read(size_t offset, void* destination, size_t size) = 0;
    virtual void Close() = 0;
};

// Folder enumeration and file opening. One enumeration at a time.
class IFileSystemReader {
public:
    virtual ~IFileSystemReader() = default;
    virtual bool OpenFolder(const char* path) = 0;
    // The next file (never a folder) of the open folder, valid until the next
    // call; null when none is left.
    virtual const char* NextFileName() = 0;
    // A reader the caller owns until its Close, or null.
    virtual ISyncStreamReader* OpenFile(const char* path) = 0;
};

} // namespace velmor
