#pragma once

#include "resources/SyncStreamReader.h"

#include <mirzel/FileAccess.h>
#include <velmor/FileReaders.h>

#include <cstdint>

namespace resources {

// Folder enumeration and file opening for the engine, the rendering library
// and the player's own start-up code, which call it from different threads:
// each thread has its own enumeration, so theirs never mix.
class FileSystemReader final : public velmor::IFileSystemReader, public mirzel::IFileManipulator {
public:
    FileSystemReader();
    // Ends the calling thread's enumeration; other threads' end with them.
    ~FileSystemReader() override;

    // Replaces the calling thread's enumeration. `folder` ends with a separator.
    bool OpenFolder(const char* folder) override;
    // Valid until this thread's next call.
    const char* NextFileName() override;
    // A reader of the whole file at `path` as given, or null when it is
    // missing or empty.
    SyncStreamReader* OpenFile(const char* path) override;

private:
    const uint64_t m_Id;
};

} // namespace resources
