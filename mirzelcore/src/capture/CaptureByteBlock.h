#pragma once

#include <cstdint>

namespace mirzel {

// A growable byte block from the library allocator, the storage the capture
// writers append to. Sizes are u32: a capture beyond 4 GiB is refused by the
// writer, never wrapped.
//
// Not thread-safe; failures are not logged (the writer reports them).
class CaptureByteBlock {
public:
    CaptureByteBlock() = default;
    ~CaptureByteBlock();
    CaptureByteBlock(CaptureByteBlock&& other) noexcept;
    CaptureByteBlock& operator=(CaptureByteBlock&& other) noexcept;
    CaptureByteBlock(const CaptureByteBlock&) = delete;
    CaptureByteBlock& operator=(const CaptureByteBlock&) = delete;

    // Room for at least `capacity` bytes; the size is unchanged. False, with
    // the block unchanged, when memory runs out.
    bool Reserve(uint64_t capacity);
    // `count` (> 0) more bytes at the end, uninitialized; null, with the block
    // unchanged, when the size would pass u32 or memory runs out. Growth is
    // to the larger of 1.5 times the capacity and the needed size, so that
    // appending stays linear.
    uint8_t* Append(uint64_t count);
    // Drops the bytes from `size` on; larger sizes are ignored.
    void Truncate(uint32_t size);
    void Free();

    uint8_t* Data() const { return m_Data; }
    uint32_t Size() const { return m_Size; }
    uint32_t Capacity() const { return m_Capacity; }

private:
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
};

} // namespace mirzel
