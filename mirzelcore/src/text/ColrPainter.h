#pragma once

#include "math/ChannelColor.h"
#include "memory/MemorySources.h"
#include "text/ColorPaintSink.h"
#include "text/ColrPaint.h"

#include <mirzel/GeometryTypes.h>
#include <pyq/DynArrayVector.h>

#include <cstdint>

struct FT_FaceRec_;
struct FT_Color_;
struct FT_ClipBox_;
struct FT_Opaque_Paint_;
struct FT_COLR_Paint_;

namespace mirzel {

class Path;

// One layer of a version-0 colour glyph: its colour and its outline (null
// when loading failed), one reference each.
struct ColorLayer {
    ChannelColor LayerColor;
    Path* LayerPath = nullptr;
};

// The layers of a version-0 colour glyph, from the library allocator; the
// consumer frees it with FreeColorLayerList.
struct ColorLayerList {
    pyq::dyn_array_vector<ColorLayer, LibraryMemory> Items;
};
// Releases every path and the list. Null is ignored.
void FreeColorLayerList(ColorLayerList* list);

// A colour stop: offset and colour.
struct ColorStop {
    float Offset = 0.0f;
    ChannelColor StopColor = {{1.0f, 0.0f, 0.0f, 0.0f}};
};

// The colour-glyph side of a typeface: turns what FreeType reads from a
// 'COLR' table into paths, colours and calls to a ColorPaintSink. The
// typeface owns one and calls it with its mutex held and the face's pixel
// size set; it keeps the current paint state (matrix and clip stack) and the
// saved states of the drawing walk.
class ColrPainter {
public:
    // Walks nested deeper than this fail like a FreeType failure: a paint
    // graph is outside input and the walks recurse.
    static constexpr uint32_t MaxPaintDepth = 64;

    explicit ColrPainter(FT_FaceRec_* face);
    ~ColrPainter();
    ColrPainter(const ColrPainter&) = delete;
    ColrPainter& operator=(const ColrPainter&) = delete;

    // 0xFFFF (the text colour) gives opaque black; an index past palette 0
    // logs "Couldn't load palette color" and gives transparent.
    ChannelColor LoadPaletteColor(uint32_t index) const;

    // The glyph's outline at the current size, y down; null on failure (logged).
    Path* LoadGlyphPath(uint32_t glyph, int32_t loadFlags);
    // The outline at one pixel per font unit, through a temporary size.
    Path* LoadUnscaledGlyphPath(uint32_t glyph);
    bool PreloadUnscaledGlyph(uint32_t glyph);
    bool GetColorGlyphClipBox(uint32_t glyph, uint8_t keepSize, FT_ClipBox_* box);
    Path* GetColorGlyphClipPath(uint32_t glyph, uint8_t keepSize);

    // Version 0: the layers at the current size and their united control
    // boxes; null for a face that is not scalable.
    ColorLayerList* LoadColorLayers(uint32_t glyph, Rect& bounds);
    Rect GetColorLayersBounds(uint32_t glyph);

    // Version 1: bounds of the paint graph at the current size (zeros on failure).
    Rect GetColorPaintBounds(uint32_t glyph);
    // The drawing walk from the glyph's root paint, with the current matrix.
    bool DrawColrGlyph(uint32_t glyph, Vec2 origin, uint8_t rootFlag, ColrVisitSet& set, const ColorPaintSink& sink,
                       void* context);
    // The preload walk of one paint, and of a glyph's root paint.
    bool LoadColrPaint(const FT_Opaque_Paint_& paint, ColrVisitSet& set);
    bool VisitColorGlyphPaint(uint32_t glyph, ColrVisitSet& set);

    Matrix4& CurrentMatrix() { return m_Matrix; }
    uint32_t ClipDepth() const { return m_Clips.Size(); }
    uint32_t SavedStateCount() const { return m_Saved.Size(); }

private:
    struct SavedState {
        Matrix4 Matrix;
        uint32_t ClipCount = 0;
    };
    struct DrawTarget {
        Vec2 Origin;
        ColrVisitSet& Set;
        const ColorPaintSink& Sink;
        void* Context;
    };
    using StopList = pyq::dyn_array_vector<ColorStop, LibraryMemory>;

    bool MeasureColrPaint(const FT_Opaque_Paint_& paint, Matrix4& matrix, ColrVisitSet& set, Rect& bounds);
    bool DrawColrPaint(const FT_Opaque_Paint_& paint, DrawTarget& target);
    bool DrawColrPaintFormat(const FT_COLR_Paint_& paint, DrawTarget& target);
    bool FillColrPaint(const FT_COLR_Paint_& paint, DrawTarget& target);
    bool FillLinear(const FT_COLR_Paint_& paint, StopList& stops, DrawTarget& target);
    bool FillRadial(const FT_COLR_Paint_& paint, StopList& stops, DrawTarget& target);
    bool FillSweep(const FT_COLR_Paint_& paint, StopList& stops, DrawTarget& target);
    bool ReadColrColorStops(const void* colorLine, StopList& stops);
    void FillSolid(const ChannelColor& color, DrawTarget& target);
    bool PushClipPath(Path* path, DrawTarget& target);
    void FlushColrClips(DrawTarget& target);
    void RestorePaintState(uint32_t depth);
    Matrix4 OriginMatrix(Vec2 origin) const;
    void SendGradientColors(StopList& stops, ChannelColor* colors, float* offsets) const;

    FT_FaceRec_* m_Face;
    const FT_Color_* m_Palette = nullptr;
    uint32_t m_PaletteEntries = 0;
    Matrix4 m_Matrix;
    pyq::dyn_array_vector<Path*, LibraryMemory> m_Clips;
    pyq::dyn_array_vector<SavedState, LibraryMemory> m_Saved;
    bool m_ClipsDirty = false;
    uint32_t m_Depth = 0;
};

} // namespace mirzel
