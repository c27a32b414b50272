#pragma once

#include <cstdint>

namespace mirzel {

// A block from the library allocator with an 8-byte prefix that holds the
// requested length (a u64, so the prefix is fully written). The caller keeps
// the address behind the prefix, which is 8-byte aligned.

// Null when the allocator fails or there is none.
uint8_t* AllocateSizedBlock(uint64_t length);
// Frees a block from AllocateSizedBlock; null is ignored.
void FreeSizedBlock(void* data);
// The length the block was requested with.
uint64_t SizedBlockLength(const void* data);

} // namespace mirzel
