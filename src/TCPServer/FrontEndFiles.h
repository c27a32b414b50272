#pragma once

#include "FileTable.h"

#include <cstddef>

// The inspector front end, generated at build time from the folder chosen at
// configure time.
namespace harbex::frontend {

extern const FileTableEntry kFiles[];
extern const std::size_t kFileCount;

} // namespace harbex::frontend
