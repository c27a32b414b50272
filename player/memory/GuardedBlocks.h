#pragma once

#include <cstddef>
#include <cstdint>

// Helpers shared by the page-per-block allocators.
namespace allocator {

// Raises `size` to a multiple of `alignment` (a power of two).
constexpr uint64_t RoundUp(uint64_t size, uint64_t alignment)
{
    return (size + alignment - 1) & ~(alignment - 1);
}

// The alignment a block is placed at: `requested`, or malloc's when 0. Zero
// when it cannot be honoured (not a power of two, or above the page size).
uint32_t BlockAlignment(uint32_t requested);

// A header that fails its check: breaks into an attached debugger and returns
// (the block is then left alone: releasing from a corrupt header would free
// someone else's memory); without a debugger, reports to standard error and
// aborts.
void ReportCorruptBlock(const char* allocatorName, const void* pointer);

} // namespace allocator
