/*
 * Replaces every global operator new and delete form so that all C++ heap allocations pass through
 * one helper, which counts each call while the counter is armed, unless the calling thread holds
 * an UncountedScope. Tests arm the counter, which resets the count to 0, run the code under test,
 * then read GlobalNewCalls. Blocks come from malloc or aligned_alloc, so every delete form
 * releases them with std::free. The flag and count are relaxed atomics: calls from any thread are
 * counted exactly, but the count is not ordered with other memory.
 */
#include "GlobalNewCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> s_Armed{false};
std::atomic<uint64_t> s_Calls{0};
// A depth rather than a flag, so nested UncountedScopes on one thread work; counting resumes only
// when the outermost one ends.
thread_local int t_Uncounted = 0;

// An alignment of 0 means the plain forms. The call is counted before allocating, so a failed
// allocation is still counted.
void* Allocate(std::size_t size, std::size_t alignment)
{
    if (s_Armed.load(std::memory_order_relaxed) && t_Uncounted == 0)
        s_Calls.fetch_add(1, std::memory_order_relaxed);
    // A request for 0 bytes still gets a distinct block, since malloc(0) may return null, which
    // would throw here.
    if (size == 0)
        size = 1;
    // aligned_alloc needs the size rounded up to a multiple of the alignment: size 100 at
    // alignment 64 gives (100 + 63) / 64 * 64 = 128. Alignments up to max_align_t are already met
    // by malloc.
    void* block = alignment > alignof(std::max_align_t)
                      ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                      : std::malloc(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

} // namespace

namespace mirzel::testing {

void ArmGlobalNewCounter(bool armed)
{
    // Disarming leaves the count as it was, so it can still be read after the measured code.
    if (armed)
        s_Calls.store(0, std::memory_order_relaxed);
    s_Armed.store(armed, std::memory_order_relaxed);
}

uint64_t GlobalNewCalls()
{
    return s_Calls.load(std::memory_order_relaxed);
}

UncountedScope::UncountedScope()
{
    ++t_Uncounted;
}

UncountedScope::~UncountedScope()
{
    --t_Uncounted;
}

} // namespace mirzel::testing

void* operator new(std::size_t size)
{
    return Allocate(size, 0);
}

void* operator new[](std::size_t size)
{
    return Allocate(size, 0);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, std::size_t(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, std::size_t(alignment));
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn the bad_alloc from Allocate into a null return.
    try {
        return Allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size, std::size_t(alignment));
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size, std::size_t(alignment));
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

// Size and alignment arguments are ignored: std::free needs neither, for blocks from either malloc
// or aligned_alloc.
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
