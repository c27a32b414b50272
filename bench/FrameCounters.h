/*
 * Two counters for the benchmarks: an allocator that forwards to MallocAllocator and counts every
 * allocating call, and a log handler that counts messages at error severity or above. Both are
 * relaxed atomics read as running totals, so a benchmark reads them before and after its timed
 * loop and divides the difference by the iteration count.
 */
#pragma once

#include "BenchAllocator.h"

#include <mirzel/Allocator.h>
#include <mirzel/Logging.h>

#include <atomic>
#include <cstdint>

namespace mirzel::bench {

// The C runtime's heap, counting the calls that take memory.
class CountingMalloc final : public IAllocator {
public:
    void* Allocate(size_t size) override { return Taken(m_Heap.Allocate(size)); }
    // Reallocate counts as one call whatever it does to the block, while Free and FreeAligned are
    // never counted, so Calls measures allocation traffic rather than live blocks.
    void* Reallocate(void* pointer, size_t size) override { return Taken(m_Heap.Reallocate(pointer, size)); }
    void Free(void* pointer) override { m_Heap.Free(pointer); }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        return Taken(m_Heap.AllocateAligned(size, alignment));
    }
    void FreeAligned(void* pointer) override { m_Heap.FreeAligned(pointer); }
    uint64_t Calls() const { return m_Calls.load(std::memory_order_relaxed); }

private:
    void* Taken(void* pointer)
    {
        m_Calls.fetch_add(1, std::memory_order_relaxed);
        return pointer;
    }
    MallocAllocator m_Heap;
    std::atomic<uint64_t> m_Calls{0};
};

// Counts errors: a frame that reports some did not do all its work.
class ErrorCountingLog final : public Logging::ILogHandler {
public:
    void WriteLog(int severity, const char*, size_t) override
    {
        if (severity >= Logging::Error)
            m_Errors.fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t Errors() const { return m_Errors.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_Errors{0};
};

} // namespace mirzel::bench
