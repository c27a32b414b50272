#pragma once

#include "memory/MemorySources.h"
#include "text/GlyphRecord.h"

#include <mirzel/BackendTypes.h>
#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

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
