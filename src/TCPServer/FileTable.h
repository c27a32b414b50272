#pragma once

#include <cstddef>
#include <cstdint>

namespace harbex {

// One embedded file. Tables are generated at build time (see
// tools/generate_file_table.py): sorted by name as unsigned bytes, names
// unique, data blocks constant and without a terminating zero.
struct FileTableEntry {
    const char* name;
    const void* data;
    std::uint64_t size;
};

// Exact, case-sensitive lookup by binary search; no allocation. On a match
// sets *data and *size and returns true; otherwise writes neither.
bool FindFile(const FileTableEntry* table, std::size_t count, const char* name, const void** data, std::size_t* size);

} // namespace harbex
