#pragma once

#include <cstdint>

namespace mirzel {

// Arrays from the calling thread's secondary arena, for the lists that scene
// execution builds per frame. Each array sits behind an 8-byte header whose
// first u32 holds the count; the entries are zeroed and the result points at
// the first one. Null (with an assertion) without a secondary arena.

// `count` entries of 16 bytes, aligned to 4.
void* AllocateScratchCountedArray(uint32_t count);
// `count` entries of 8 bytes (pointers), aligned to 8.
void* AllocateScratchPointerArray(uint32_t count);

} // namespace mirzel
