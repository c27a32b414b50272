/*
 * Keeps queued bytes in one vector with a read offset: Grow appends at the back, Take and
 * DropFront advance the offset, and the vector empties once the offset reaches its end.
 */
#include "audio/ByteQueue.h"

#include <algorithm>
#include <cstring>

namespace audiosys {

uint8_t* ByteQueue::Grow(size_t count)
{
    Compact();
    const size_t old = m_Bytes.size();
    m_Bytes.resize(old + count);
    return m_Bytes.data() + old;
}

size_t ByteQueue::Take(void* dst, size_t capacity)
{
    const size_t n = std::min(capacity, Size());
    if (n)
        std::memcpy(dst, m_Bytes.data() + m_Head, n);
    DropFront(n);
    return n;
}

void ByteQueue::DropFront(size_t count)
{
    m_Head += std::min(count, Size());
    if (m_Head == m_Bytes.size()) {
        m_Bytes.clear();
        m_Head = 0;
    }
}

void ByteQueue::Compact()
{
    // Moves bytes only when the skipped front is at least as large as what remains: head 600 of
    // 1000 bytes shifts the last 400.
    if (m_Head == 0 || m_Head < Size())
        return;
    m_Bytes.erase(m_Bytes.begin(), m_Bytes.begin() + static_cast<std::ptrdiff_t>(m_Head));
    m_Head = 0;
}

} // namespace audiosys
