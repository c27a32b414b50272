#pragma once

#include <cstdint>
#include <mutex>

namespace mirzel {

// A block of `size` bytes behind a 16-byte prefix holding the size and the
// written mark (data 16-byte aligned); null when memory runs out.
uint8_t* AllocateConstantCopy(uint64_t size);
void FreeConstantCopy(uint8_t* data);
uint64_t ConstantCopySize(const uint8_t* data);

// The written mark: how many leading bytes of a copy may be other than zero.
// A new copy's memory comes uncleared, so its mark is its size; a ring raises
// it to what a frame wrote before the copy leaves it, and the pool to the
// link it keeps in a kept copy. Clearing only that much keeps a reused page
// all zero past its data without zeroing the whole page every frame.
uint64_t ConstantCopyWrittenBytes(const uint8_t* data);
// Raises the mark to `bytes` (at most the size). Null is ignored.
void MarkConstantCopyWritten(uint8_t* data, uint64_t bytes);
// Zeroes the bytes up to the mark, which returns to 0.
void ClearConstantCopy(uint8_t* data);

// CPU copies of constant-buffer pages kept between frames, so that a frame
// needing as many pages as the ones before it allocates none. A ring takes
// its copies here; a frame's result gives them back once executed (or
// discarded), on whichever thread releases it. Blocks are kept per page size
// in lists threaded through their own data, so giving back never allocates.
// Locks while locking is on. Owned by the library; what it holds is freed at
// Drain and at its destruction.
class ConstantCopyPool {
public:
    // Sizes kept apart; a block of a further size is freed when given back.
    static constexpr uint32_t SizeClassCount = 4;
    // Bytes held at most; further blocks are freed, so that one large frame
    // does not pin its pages.
    static constexpr uint64_t HeldLimit = 4ull << 20;

    ConstantCopyPool() = default;
    ~ConstantCopyPool();
    ConstantCopyPool(const ConstantCopyPool&) = delete;
    ConstantCopyPool& operator=(const ConstantCopyPool&) = delete;

    // A copy of `size` bytes (as AllocateConstantCopy): a kept one when
    // there is one, else a new one; null when memory runs out.
    uint8_t* Take(uint64_t size);
    // Keeps a copy for a later Take, or frees it. Null is ignored.
    void Give(uint8_t* data);
    // Frees every kept copy.
    void Drain();

    uint64_t HeldBytes();

private:
    struct SizeClass {
        uint64_t Size = 0;
        uint8_t* Head = nullptr;
    };

    std::mutex m_Mutex;
    SizeClass m_Classes[SizeClassCount];
    uint64_t m_HeldBytes = 0;
};

// Back to the pool, or freed when there is none.
void ReturnConstantCopy(ConstantCopyPool* pool, uint8_t* data);

} // namespace mirzel
