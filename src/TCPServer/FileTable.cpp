/*
 * Finds a name in a generated file table by binary search and, on an exact match, hands back that
 * entry's data pointer and size.
 */
#include "FileTable.h"

#include <cstring>

namespace harbex {

bool FindFile(const FileTableEntry* table, std::size_t count, const char* name, const void** data, std::size_t* size)
{
    if (name == nullptr || data == nullptr || size == nullptr)
        return false;
    // Lower bound; strcmp compares bytes as unsigned values, the table's order.
    std::size_t start = 0;
    std::size_t remaining = count;
    while (remaining > 0) {
        const std::size_t half = remaining / 2;
        if (std::strcmp(table[start + half].name, name) < 0) {
            start += half + 1;
            remaining -= half + 1;
        } else {
            remaining = half;
        }
    }
    // start is now the first entry not below name. For example, with count 3 and a name after
    // every entry, start ends at 3 and nothing matches.
    if (start >= count || std::strcmp(table[start].name, name) != 0)
        return false;
    *data = table[start].data;
    *size = static_cast<std::size_t>(table[start].size);
    return true;
}

} // namespace harbex
