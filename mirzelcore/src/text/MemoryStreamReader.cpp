/*
 * Serves reads of a caller-owned byte block through the stream interface; Close destroys the
 * reader itself, so it must be the last call.
 */
#include "text/MemoryStreamReader.h"

#include "memory/LibraryAllocation.h"

#include <algorithm>
#include <cstring>

namespace mirzel {

MemoryStreamReader* MemoryStreamReader::Create(const void* bytes, uint32_t size)
{
    return LibraryNew<MemoryStreamReader>(bytes, size);
}

MemoryStreamReader::MemoryStreamReader(const void* bytes, uint32_t size)
    : m_Bytes(static_cast<const uint8_t*>(bytes))
    , m_Size(bytes ? size : 0)
{
}

size_t MemoryStreamReader::Read(size_t offset, void* destination, size_t length)
{
    if (offset >= m_Size)
        return 0;
    // Example: size 10, offset 8, length 5 copies 2 bytes.
    const size_t count = std::min<size_t>(length, m_Size - offset);
    std::memcpy(destination, m_Bytes + offset, count);
    return count;
}

void MemoryStreamReader::Close()
{
    LibraryDelete(this);
}

} // namespace mirzel
