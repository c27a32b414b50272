#pragma once

#include <cstdint>

namespace mirzel {

// The storage of the command streams, recorded and backend alike: one block
// from the library allocator that starts with an 8-byte prefix holding the
// length it was requested with, as a u64. Lengths never pass MaxLength, so
// the prefix's first 4 bytes hold the length as a u32 and the other 4 are
// zero. The data starts at the first `alignment`-aligned address behind the
// prefix (right behind it for 8) and has room for exactly the length.
//
// Not thread-safe. Failures are not logged: the stream that owns the block
// reports them in its own terms.
class SizedBlock {
public:
    static constexpr uint64_t PrefixSize = 8;
    // Stream offsets and lengths are stored as u32.
    static constexpr uint64_t MaxLength = 0xFFFFFFFFu;

    // `alignment` of the data: 8 or 16.
    explicit SizedBlock(uint32_t alignment);
    ~SizedBlock();
    SizedBlock(SizedBlock&& other) noexcept;
    SizedBlock& operator=(SizedBlock&& other) noexcept;
    SizedBlock(const SizedBlock&) = delete;
    SizedBlock& operator=(const SizedBlock&) = delete;
    // Exchanges blocks without freeing either.
    void Swap(SizedBlock& other) noexcept;

    // Replaces the block by one of `length` bytes that starts with the first
    // `keep` bytes of the data. False, with the block unchanged, when `length`
    // passes MaxLength or is below `keep`, or memory runs out.
    bool Reallocate(uint64_t length, uint64_t keep);
    void Free();

    uint8_t* Data() const { return m_Data; }
    // The length in the prefix; 0 without a block.
    uint64_t Length() const;

private:
    uint8_t* m_Block = nullptr; // the allocator's block, prefix first
    uint8_t* m_Data = nullptr;
    uint32_t m_Alignment;
};

} // namespace mirzel
