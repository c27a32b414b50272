#pragma once

#include <cstddef>

#if defined(MIRZEL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace mirzel {

// Memory the library keeps for later but nobody may touch meanwhile is
// poisoned under AddressSanitizer, so a use after it was given back is caught.
inline void PoisonKeptMemory([[maybe_unused]] void* block, [[maybe_unused]] size_t size)
{
#if defined(MIRZEL_ADDRESS_SANITIZER)
    ASAN_POISON_MEMORY_REGION(block, size);
#endif
}

inline void UnpoisonKeptMemory([[maybe_unused]] void* block, [[maybe_unused]] size_t size)
{
#if defined(MIRZEL_ADDRESS_SANITIZER)
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
}

} // namespace mirzel
