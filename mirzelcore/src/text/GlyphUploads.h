#pragma once

#include "memory/MemorySources.h"
#include "text/TextAtlasManager.h"

#include <mirzel/BackendTypes.h>
#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// Pixels of a rasterised glyph: rows tightly packed, the upload region's
// width (a multiple of 4) long. One library allocation with an 8-byte header
// (the byte count first) before the rows; null when memory runs out.
uint8_t* AllocateGlyphPixels(uint64_t bytes);
void FreeGlyphPixels(uint8_t* pixels);

// One rasterised glyph for upload: its atlas placement (texture and
// rectangle normalised by the atlas size) and its pixels, moved into the
// upload list (the pointer here becomes null).
struct GlyphImageUpload {
    GlyphAtlasPlacement Record;
    uint8_t* Pixels;
    uint32_t ByteCount;
};

// The images queued for one atlas texture by one owner (a frame) in one
// frame, turned into one texture update once. Owns its pixel blocks.
struct GlyphImageUploadList {
    uint32_t Kind = 0;
    uint32_t TextureId = 0;
    pyq::dyn_array_vector<TextureRegion, LibraryMemory> Regions;
    pyq::dyn_array_vector<uint8_t*, LibraryMemory> Blocks;
    pyq::dyn_array_vector<uint64_t, LibraryMemory> Sizes;
    uint32_t Submitted = 0;
    uint64_t Owner = 0;

    GlyphImageUploadList() = default;
    ~GlyphImageUploadList();
    GlyphImageUploadList(const GlyphImageUploadList&) = delete;
    GlyphImageUploadList& operator=(const GlyphImageUploadList&) = delete;

    uint32_t Count() const { return Regions.Size(); }
};

} // namespace mirzel
