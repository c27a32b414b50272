/*
 * Test allocator that keeps every live block in a mutex-guarded map from address to size and
 * alignment. Plain blocks come from malloc/realloc/free, and aligned blocks from aligned operator
 * new/delete. Every allocating path asks ShouldFail first, which spends one success from an atomic
 * budget. A free of an unknown address, or a free through the wrong call, aborts the process, so
 * tests stop right at the faulty release.
 */
#pragma once

#include <mirzel/Allocator.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

namespace mirzel::testing {

// A thread-safe host allocator that counts live blocks and can be told to
// fail: FailAfter(n) lets n more allocations succeed, then fails the rest.
class CountingAllocator final : public IAllocator {
public:
    ~CountingAllocator() override = default;

    void* Allocate(size_t size) override { return Track(TryAllocate(size, 0), size); }

    // Reallocate spends a success just as Allocate does, but it does not add to TotalAllocations.
    // On a failure the original block stays tracked and valid.
    void* Reallocate(void* pointer, size_t size) override
    {
        if (!pointer)
            return Allocate(size);
        if (ShouldFail())
            return nullptr;
        std::lock_guard lock(m_Mutex);
        // Forget the old address before realloc may invalidate it.
        const auto entry = m_Blocks.find(pointer);
        // Only malloc blocks can be reallocated; an aligned or unknown block aborts.
        if (entry == m_Blocks.end() || entry->second.Alignment != 0)
            std::abort();
        const Block previous = entry->second;
        m_Blocks.erase(entry);
        // A size of 0 becomes 1, so a successful realloc returns a live block that Free can
        // release.
        void* moved = std::realloc(pointer, size ? size : 1);
        // If realloc fails, the old block is still valid, so it is put back under its old address
        // with its previous record.
        m_Blocks[moved ? moved : pointer] = moved ? Block{size, 0} : previous;
        return moved;
    }

    void Free(void* pointer) override { Untrack(pointer, false); }

    void* AllocateAligned(size_t size, size_t alignment) override
    {
        return Track(TryAllocate(size, alignment), size, alignment);
    }

    void FreeAligned(void* pointer) override { Untrack(pointer, true); }

    // Number of live blocks, counting each one allocated but not yet freed.
    size_t Outstanding() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Blocks.size();
    }
    // Counts only successful allocations, not failed ones or reallocations of existing blocks.
    uint64_t TotalAllocations() const { return m_Total.load(); }
    void FailAfter(int64_t successes) { m_SuccessesLeft.store(successes); }
    void NeverFail() { m_SuccessesLeft.store(-1); }

private:
    // Example: after FailAfter(2), the first two calls move the budget 2→1→0 and succeed, and
    // every later call sees 0 and fails. A budget of -1 skips the loop and never fails. A failed
    // compare_exchange_weak reloads `left` and retries, so concurrent callers never spend the same
    // success twice.
    bool ShouldFail()
    {
        int64_t left = m_SuccessesLeft.load();
        while (left >= 0) {
            if (left == 0)
                return true;
            if (m_SuccessesLeft.compare_exchange_weak(left, left - 1))
                return false;
        }
        return false;
    }

    void* TryAllocate(size_t size, size_t alignment)
    {
        if (ShouldFail())
            return nullptr;
        if (alignment == 0)
            return std::malloc(size ? size : 1);
        // The nothrow form returns null on exhaustion instead of throwing, which matches malloc's
        // failure path.
        return ::operator new(size ? size : 1, std::align_val_t(alignment), std::nothrow);
    }

    // `alignment` is 0 for blocks from malloc.
    void* Track(void* pointer, size_t size, size_t alignment = 0)
    {
        // A null pointer from a failed allocation is passed through untracked, so it never counts
        // as outstanding.
        if (pointer) {
            std::lock_guard lock(m_Mutex);
            m_Blocks[pointer] = Block{size, alignment};
            ++m_Total;
        }
        return pointer;
    }

    void Untrack(void* pointer, bool aligned)
    {
        if (!pointer)
            return;
        std::lock_guard lock(m_Mutex);
        const auto entry = m_Blocks.find(pointer);
        // Freed twice, never allocated, or through the wrong call.
        if (entry == m_Blocks.end() || (entry->second.Alignment != 0) != aligned)
            std::abort();
        // The alignment is read before erase, because the deallocation must use the value recorded
        // at allocation.
        const size_t alignment = entry->second.Alignment;
        m_Blocks.erase(entry);
        if (alignment != 0)
            ::operator delete(pointer, std::align_val_t(alignment));
        else
            std::free(pointer);
    }

    struct Block {
        size_t Size;
        size_t Alignment;
    };

    mutable std::mutex m_Mutex;
    std::unordered_map<void*, Block> m_Blocks;
    std::atomic<uint64_t> m_Total{0};
    // -1 means unlimited; the allocator starts that way.
    std::atomic<int64_t> m_SuccessesLeft{-1};
};

} // namespace mirzel::testing
