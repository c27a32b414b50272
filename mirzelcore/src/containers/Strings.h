#pragma once

#include "memory/MemorySources.h"

#include <pyq/SmallString.h>

#include <cstdint>

namespace mirzel {

// The library's string kinds: one 24-byte layout, short texts (up to 23
// characters) inside the object, three memory sources.

// Memory from the library allocator.
using LibraryString = pyq::SmallString<LibraryMemory>;
// Memory from the calling thread's scope arena, never freed: valid until the
// scope ends. Debug names of GPU resources are built with it.
using ScratchString = pyq::SmallString<ScopeArenaMemory>;
// Memory from the process heap; only for the tokens of the start-up option
// string.
using HeapString = pyq::SmallString<pyq::ProcessHeapMemory>;

// The decimal text of `value` (at most 10 digits, always inline).
ScratchString ScratchStringFromUInt(uint32_t value);

} // namespace mirzel
