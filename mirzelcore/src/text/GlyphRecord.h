#pragma once

#include "memory/MemorySources.h"
#include "text/GlyphOutline.h"
#include "text/TextAtlasManager.h"

#include <pyq/DynArrayVector.h>

#include <cstddef>
#include <cstdint>

namespace mirzel {

// A glyph's place in a text atlas completed by glyph loading: bearing (pixels
// at the size the glyph was made at, y up), colour kind (0 none, 1 COLR
// layers, 2 COLR paint) and payload (the ColorLayerList* for kind 1, the glyph
// id in the first four bytes for kind 2; null or -1 once handed out).
using GlyphRecord = GlyphAtlasPlacement;

// Bearing of a glyph with nothing to draw.
inline constexpr float NoGlyphBearing = -100000.0f;

enum GlyphColorKind : uint32_t {
    GlyphColorNone = 0,
    GlyphColorLayers = 1,
    GlyphColorPaint = 2,
};

// The record of a glyph that has no image: no atlas, bearings NoGlyphBearing.
GlyphRecord DefaultGlyphRecord();

inline uint32_t PaintGlyphId(const GlyphRecord& record)
{
    uint32_t id = 0;
    __builtin_memcpy(&id, &record.Payload, sizeof(id));
    return id;
}
inline void SetPaintGlyphId(GlyphRecord& record, uint32_t id)
{
    record.Payload = nullptr;
    __builtin_memcpy(&record.Payload, &id, sizeof(id));
}

struct GlyphLoadRecord {
    float Size;
    GlyphRecord Record;
};

// Glyph pixels on their way to an atlas. The block is one library allocation
// with an 8-byte header (the byte count first) before the rows `Pixels`
// points at; whoever holds a non-null pointer owns the block.
struct GlyphImageUpload {
    GlyphRecord Record;
    uint8_t* Pixels;
    uint32_t ByteCount;
};

// The uploads of one loading batch; blocks still referenced are freed with
// the list (the drawer nulls what it takes).
struct GlyphImageUploads {
    pyq::dyn_array_vector<GlyphImageUpload, LibraryMemory> Items;
    GlyphImageUploads() = default;
    GlyphImageUploads(const GlyphImageUploads&) = delete;
    GlyphImageUploads& operator=(const GlyphImageUploads&) = delete;
    ~GlyphImageUploads();
};

// A pixel block of `bytes` bytes (header written); null when memory cannot
// be had (logged).
uint8_t* AllocateGlyphPixels(uint64_t bytes);
// Frees a block by its row pointer; null is ignored.
void FreeGlyphPixels(uint8_t* pixels);

// Where loaded glyphs go for the GPU: the glyph drawer's side of glyph
// loading.
class GlyphImageSink {
public:
    // Called with the typeface mutex held. Takes the pixel blocks of the
    // images (their pointers become null).
    virtual void QueueGlyphImages(GlyphImageUpload* images, uint32_t count, uint32_t kind, uint64_t owner) = 0;
    // Records the distance-field passes of `outlines`, all in `target`.
    virtual void GenerateSdfOnGpu(const RenderTargetDesc& target, const SdfGlyphOutline* outlines,
                                  uint32_t count) = 0;

protected:
    ~GlyphImageSink() = default;
};

// The outlines of one glyph-loading call bound for the GPU, gathered per
// atlas texture; lives in the calling thread's scratch memory.
struct SdfOutlineBatch {
    GlyphImageSink* Drawer = nullptr;
    SdfGlyphOutlineList Outlines;
    RenderTargetDesc Target = InitialRenderTargetDesc();
};

// Moves `outline` into the batch; a glyph in another texture first flushes
// what the batch holds.
void AddSdfOutline(SdfOutlineBatch& batch, SdfGlyphOutline&& outline, const RenderTargetDesc& target);
// Hands what the batch holds to the drawer and empties it.
void FlushSdfOutlines(SdfOutlineBatch& batch);

} // namespace mirzel
