#pragma once

#include <memory>
#include <string>

namespace resources {

// One enumeration of the files (never the folders) of a folder.
class FolderSearch {
public:
    virtual ~FolderSearch() = default;
    // The next file's name, UTF-8; false when none is left.
    virtual bool Next(std::string& name) = 0;
};

// Null when the folder cannot be searched. `folder` ends with a separator.
std::unique_ptr<FolderSearch> StartFolderSearch(const char* folder);

} // namespace resources
