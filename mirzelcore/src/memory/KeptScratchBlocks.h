#pragma once

#include <cstddef>

namespace mirzel {

// Large blocks of the library allocator that scratch arenas give up (by a
// rewind or when recycled) are kept, a few at a time, for the next block an
// arena opens. An operation that takes and rewinds several MiB of scratch
// per item (a path's tessellation) would otherwise hand the same memory back
// and forth to the host allocator per item, and an allocator that trims the
// top of its heap then gives it to the system and faults it in again.
// Bounded by count and bytes; the oldest kept block goes first when full.
// Everything goes back when the library allocator changes and when the idle
// arenas are destroyed. Any thread.
constexpr size_t MaxKeptScratchBlocks = 8;
constexpr size_t MaxKeptScratchBytes = size_t(16) << 20;

// A kept block of at least `minimum` bytes and at most twice that, the
// smallest such, or a new block from the library allocator. `size` receives
// the block's real size. Null when memory runs out.
void* TakeScratchBlock(size_t minimum, size_t& size);
// Keeps a block of `size` bytes from TakeScratchBlock, or frees it.
void GiveBackScratchBlock(void* block, size_t size);
// Frees every kept block, oldest first.
void DrainKeptScratchBlocks();
size_t KeptScratchBlockCount();

} // namespace mirzel
