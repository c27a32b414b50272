#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audiosys {

// A first-in first-out byte queue whose reads cost the same however much is
// queued: taken bytes are skipped, and the rest moves to the front only once
// they are the larger part.
class ByteQueue {
public:
    size_t Size() const { return m_Bytes.size() - m_Head; }
    // Room for `count` more bytes at the back, to be written at once.
    uint8_t* Grow(size_t count);
    // Moves up to `capacity` bytes from the front into `dst`; how many.
    size_t Take(void* dst, size_t capacity);
    // Forgets up to `count` bytes at the front.
    void DropFront(size_t count);

private:
    void Compact();

    std::vector<uint8_t> m_Bytes;
    size_t m_Head = 0;
};

} // namespace audiosys
