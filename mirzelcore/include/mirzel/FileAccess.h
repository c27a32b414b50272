#pragma once

#include <mirzel/Export.h>

#include <cstddef>

namespace mirzel {

// A host file opened for reading. The library never deletes a reader: it
// calls Close when done and the host reclaims it.
class MIRZEL_API IStreamReader {
public:
    IStreamReader();
    IStreamReader(const IStreamReader&);
    IStreamReader& operator=(const IStreamReader&);

    virtual ~IStreamReader();
    virtual size_t GetSize() = 0;
    // Returns the number of bytes read.
    virtual size_t Read(size_t offset, void* destination, size_t size) = 0;
    virtual void Close() = 0;
};

// Host folder and file access, used to load every font file of a folder.
class MIRZEL_API IFileManipulator {
public:
    IFileManipulator();
    IFileManipulator(const IFileManipulator&);
    IFileManipulator& operator=(const IFileManipulator&);

    virtual ~IFileManipulator();
    virtual bool OpenFolder(const char* path) = 0;
    // Null when the folder has no more entries.
    virtual const char* NextFileName() = 0;
    // Null when the file cannot be opened.
    virtual IStreamReader* OpenFile(const char* path) = 0;
};

} // namespace mirzel
