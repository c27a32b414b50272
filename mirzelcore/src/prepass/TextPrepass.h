#pragma once

#include "containers/UnorderedMap.h"
#include "memory/MemorySources.h"
#include "text/GlyphDrawer.h"
#include "text/GlyphRunRequest.h"

#include <cstdint>

namespace mirzel {

class FontManager;
class Typeface;
struct FrameGeometry;
struct GlyphRun;

using TypefaceCache = UnorderedMap<uint32_t, Typeface*, LibraryMemory>;

// Where the layers and paint of a run's colour glyphs go: the frame's
// internal layers, which draw them into the glyphs' atlas textures. Hands
// back (frees) each glyph's colour work as it files it.
class ColorGlyphLayers {
public:
    virtual void FileColorGlyphs(GlyphRun& run) = 0;

protected:
    ~ColorGlyphLayers() = default;
};

// What text preparation reads and writes besides the stream: the library's
// fonts, the frame's typeface cache, the text list runs are filed into and
// the owner of the glyph images the frame queues.
struct PrepassText {
    FontManager* Fonts = nullptr;
    TypefaceCache* Typefaces = nullptr;
    FrameGeometry* Lists = nullptr;
    uint64_t UploadOwner = 0;
    uint32_t SceneId = 0; // the object of the text-run trace events
    ColorGlyphLayers* ColorGlyphs = nullptr;
};

// The buffer's stores a text command points into.
struct TextStores {
    const uint8_t* Bytes = nullptr;
    uint64_t ByteCount = 0;
    const Vec2* Positions = nullptr;
    uint64_t PositionCount = 0;
};

// The fields both text records share (their first 80 bytes) and the
// outline of a DrawTextCommand (width 0 for a text run).
struct TextCommandFields {
    int32_t PaintKind;
    float X, Y, Z;
    float Color[4];
    float Size;
    int32_t GlyphIdFlag;
    uint32_t TypefaceId;
    uint64_t TextOffset;
    uint64_t TextLength;
    uint8_t PositionsGiven;
    uint8_t ColorGlyphOverride;
    uint32_t PositionIndex;
    int32_t Carried;
    int32_t DistanceFieldChoice;
    float OutlineColor[4];
    float OutlineWidth;
};

// The request of a text command: typeface (cache first), glyph ids (in the
// scope memory of the caller) and the rest from the record. False, nothing
// to draw, for an empty text, a missing typeface (reported) or text outside
// the buffer's store.
bool ResolveTextRun(const PrepassText& text, const TextStores& stores, const TextCommandFields& command,
                    GlyphRunRequest& request);

// The pipeline shader index of a run: 14 bitmap and colour glyphs, 15 CPU
// and 56 GPU distance fields, 58 described and outlined distance fields.
uint32_t TextPipelineShader(const GlyphRun& run);
// The texture slot of the item's atlas for that index.
uint32_t TextPipelineSlot(uint32_t shaderIndex);
// The texture slot the run's shader samples its atlas from (0 when outlined).
uint32_t TextAtlasSlot(const GlyphRun& run);

// Appends a one-run text draw, the run filed for drawing (FileGlyphQuads:
// it keeps its glyphs packed, not their records); its 1-based collection
// index, 0 when it cannot be had (memory, or past the 16-bit index:
// asserted).
uint32_t AppendTextDraw(FrameGeometry& lists, GlyphRun* run);

// Frees the colour-layer lists of the run's COLR glyphs and forgets their
// paint ids; true when there were any.
bool ReleaseColorGlyphWork(GlyphRun& run);

// Cuts the run's glyph quads to `clip` (screen space of the run): glyphs
// outside go, those across an edge lose the part beyond it, texture
// coordinates with them. Bounds are recomputed.
void ClipGlyphRun(GlyphRun& run, const Rect& clip);

} // namespace mirzel
