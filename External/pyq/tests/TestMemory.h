#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace pyq::testing {

// A freeing source that counts what it hands out and can be told to fail:
// FailAfter(n) lets n more allocations succeed.
struct CountingMemory {
    static constexpr bool FreesMemory = true;

    static void* Allocate(size_t size, size_t alignment)
    {
        if (s_SuccessesLeft == 0)
            return nullptr;
        if (s_SuccessesLeft > 0)
            --s_SuccessesLeft;
        ++s_Allocations;
        ++s_Live;
        return ::operator new(size, std::align_val_t(alignment));
    }

    static void Free(void* block, size_t alignment)
    {
        ++s_Frees;
        --s_Live;
        ::operator delete(block, std::align_val_t(alignment));
    }

    static void Reset()
    {
        s_Allocations = 0;
        s_Frees = 0;
        s_Live = 0;
        s_SuccessesLeft = -1;
    }
    static void FailAfter(int64_t successes) { s_SuccessesLeft = successes; }

    static inline int64_t s_Allocations = 0;
    static inline int64_t s_Frees = 0;
    static inline int64_t s_Live = 0;
    static inline int64_t s_SuccessesLeft = -1;
};

// A source that never frees, like a scratch arena: blocks are released all at
// once by ReleaseAll. It has no Free, so a container cannot call one.
struct BumpMemory {
    static constexpr bool FreesMemory = false;

    static void* Allocate(size_t size, size_t alignment)
    {
        void* block = ::operator new(size, std::align_val_t(alignment));
        s_Blocks.push_back({block, alignment});
        return block;
    }

    static void ReleaseAll()
    {
        for (const Block& block : s_Blocks)
            ::operator delete(block.Address, std::align_val_t(block.Alignment));
        s_Blocks.clear();
    }

    struct Block {
        void* Address;
        size_t Alignment;
    };
    static inline std::vector<Block> s_Blocks;
};

// An element that owns heap memory and counts the live instances.
struct Owned {
    explicit Owned(int value = 0) : Value(new int(value)) { ++s_Live; }
    Owned(const Owned& other) : Value(new int(*other.Value)) { ++s_Live; }
    Owned(Owned&& other) noexcept : Value(other.Value)
    {
        other.Value = nullptr;
        ++s_Live;
    }
    Owned& operator=(const Owned&) = delete;
    Owned& operator=(Owned&&) = delete;
    ~Owned()
    {
        delete Value;
        --s_Live;
    }

    int* Value;
    static inline int s_Live = 0;
};

} // namespace pyq::testing
