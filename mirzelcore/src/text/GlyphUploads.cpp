#include "text/GlyphUploads.h"

#include "memory/MemorySources.h"

#include <cstring>

namespace mirzel {

namespace {
constexpr size_t PixelHeader = 8;
}

uint8_t* AllocateGlyphPixels(uint64_t bytes)
{
    const uint32_t byteCount = uint32_t(bytes);
    auto* block = static_cast<uint8_t*>(LibraryMemory::Allocate(size_t(bytes) + PixelHeader, PixelHeader));
    if (!block)
        return nullptr;
    std::memset(block, 0, PixelHeader);
    std::memcpy(block, &byteCount, sizeof(byteCount));
    return block + PixelHeader;
}

void FreeGlyphPixels(uint8_t* pixels)
{
    if (pixels)
        LibraryMemory::Free(pixels - PixelHeader, PixelHeader);
}

GlyphImageUploadList::~GlyphImageUploadList()
{
    for (uint8_t* block : Blocks)
        FreeGlyphPixels(block);
}

} // namespace mirzel
