#pragma once

#include <cstdint>
#include <vector>

namespace resources {

// The whole file at a UTF-8 path; empty when it cannot be read (or is empty,
// 4 GiB or more, or shrinks while read).
std::vector<uint8_t> ReadWholeFile(const char* path);

} // namespace resources
