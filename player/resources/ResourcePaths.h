#pragma once

#include <cstdint>
#include <string>

namespace resources {

// The path under the root that a resource URL names, or "" when it names
// none. Escapes are decoded; query and fragment are cut; "tolq://" is taken
// off; a folder gets "index.html". Nothing may leave the root: '\' counts as
// '/', leading separators are dropped, and a ".." segment, a NUL byte or
// (where drives and streams use it) a ':' gives "".
std::string URLToResourcePath(const char* url);

// True when `path`, the resolved path of an opened file, lies inside the
// resolved folder `root`.
bool IsWithinFolder(const std::string& path, const std::string& root);

// The file name without its last extension: the image name of a path.
std::string ImageNameOf(const std::string& path);

} // namespace resources
