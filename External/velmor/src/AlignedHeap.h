#pragma once
// The C run time's aligned allocation, whose calls differ between systems.
#include <cstddef>

namespace velmor::standin {

// A block of `size` bytes at a multiple of `alignment` (a power of two), or
// null. Freed by FreeAlignedBlock only.
void* AllocateAlignedBlock(size_t size, size_t alignment);
void FreeAlignedBlock(void* block);

} // namespace velmor::standin
