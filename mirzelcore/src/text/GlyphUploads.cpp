#include "text/GlyphUploads.h"

#include "memory/LibraryAllocation.h"

#include <cstring>

namespace mirzel {

namespace {
constexpr uint64_t PrefixBytes = 8;
}

uint8_t* AllocateGlyphPixels(uint64_t bytes)
{
    auto* block = static_cast<uint8_t*>(LibraryAllocate(size_t(bytes + PrefixBytes), alignof(uint64_t)));
    if (!block)
        return nullptr;
    std::memcpy(block, &bytes, sizeof(bytes));
    return block + PrefixBytes;
}

void FreeGlyphPixels(uint8_t* pixels)
{
    if (pixels)
        LibraryFree(pixels - PrefixBytes, alignof(uint64_t));
}

GlyphImageUploadList::~GlyphImageUploadList()
{
    for (uint8_t* block : Blocks)
        FreeGlyphPixels(block);
}

} // namespace mirzel
