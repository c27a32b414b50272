#pragma once

#include "HostFunctions.h"

#include <cstdint>
#include <cstring>

namespace sondrel {

// Received bytes not yet consumed. Consuming from the front moves a read
// offset; the consumed prefix is reclaimed in one move when the queue next
// needs room, so no byte is moved more than once per growth.
class ByteQueue {
public:
    const uint8_t* Front() const { return m_Bytes.Data() + m_Head; }
    uint64_t Size() const { return m_Bytes.Size() - m_Head; }

    // False (queue unchanged) when the host allocator fails or the queue would
    // pass 4 GiB.
    bool Append(const uint8_t* data, size_t size)
    {
        if (size == 0)
            return true;
        if (m_Head > 0 && m_Bytes.Capacity() - m_Bytes.Size() < size)
            Compact();
        if (size > UINT32_MAX - m_Bytes.Size())
            return false;
        // Reserve grows geometrically; the resize then only marks the bytes used.
        const uint32_t used = m_Bytes.Size();
        if (!m_Bytes.Reserve(uint32_t(size)) || !m_Bytes.Resize(used + uint32_t(size)))
            return false;
        std::memcpy(m_Bytes.Data() + used, data, size);
        return true;
    }

    void Drop(uint64_t count)
    {
        if (count >= Size()) {
            Clear();
            return;
        }
        m_Head += uint32_t(count);
    }

    void Clear()
    {
        m_Bytes.Clear();
        m_Head = 0;
    }

private:
    void Compact()
    {
        const uint32_t kept = m_Bytes.Size() - m_Head;
        std::memmove(m_Bytes.Data(), m_Bytes.Data() + m_Head, kept);
        m_Bytes.Resize(kept);
        m_Head = 0;
    }

    HostArray<uint8_t> m_Bytes;
    uint32_t m_Head = 0;
};

} // namespace sondrel
