#include "text/Typeface.h"

#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "text/ColrPaint.h"
#include "text/ColrPainter.h"
#include "text/FaceSizing.h"

#include FT_COLOR_H

#include <algorithm>
#include <mutex>

namespace mirzel {

bool Typeface::IsSvgGlyph(uint32_t glyph, float size)
{
    std::lock_guard lock(m_Mutex);
    FT_Face face = m_Face.Face;
    if (!face || !FT_IS_SCALABLE(face))
        return false;
    // Only a face with an SVG table has SVG glyphs, and hinting never makes
    // one: without the table no glyph is loaded or sized, with it none is
    // hinted (the hinting interpreter was most of a fresh typeface's first
    // frame).
    if (!FT_HAS_SVG(face))
        return false;
    SizeFace(face, FT_UInt(size));
    return FT_Load_Glyph(face, glyph, FT_LOAD_COLOR | FT_LOAD_NO_HINTING) == 0 &&
           face->glyph->format == FT_GLYPH_FORMAT_SVG;
}

bool Typeface::HasColorLayers(uint32_t glyph, float size)
{
    std::lock_guard lock(m_Mutex);
    FT_Face face = m_Face.Face;
    // Without a COLR table no glyph has colour: no sizing (which recomputes
    // the face's metrics) for the question asked of every glyph of a run.
    if (!face || !FT_IS_SCALABLE(face) || !m_HasColorLayers)
        return false;
    SizeFace(face, FT_UInt(size));
    FT_UInt layerGlyph = 0;
    FT_UInt colorIndex = 0;
    FT_LayerIterator iterator{};
    return FT_Get_Color_Glyph_Layer(face, glyph, &layerGlyph, &colorIndex, &iterator) != 0;
}

bool Typeface::HasColorPaint(uint32_t glyph, float size)
{
    std::lock_guard lock(m_Mutex);
    FT_Face face = m_Face.Face;
    if (!face || !FT_IS_SCALABLE(face) || !m_HasColorLayers)
        return false;
    SizeFace(face, FT_UInt(size));
    FT_OpaquePaint paint{nullptr, 1};
    return FT_Get_Color_Glyph_Paint(face, glyph, FT_COLOR_INCLUDE_ROOT_TRANSFORM, &paint) != 0;
}

float Typeface::GetSdfSmoothing(float drawSize) const
{
    const float scale = float(m_GenerationSize) / (float(m_Spread) * drawSize);
    if (m_DistanceFieldMethod == 1 || m_RenderingAlgorithm == RenderingAlgorithm::DescribedDistanceField)
        return 0.5f * scale;
    const float k = std::clamp((drawSize - 12.0f) * 0.25f, 0.0f, 1.0f);
    return ((1.0f - k) * 0.41f + k * 0.27f) * scale;
}

ColorLayerList* Typeface::LoadColorLayers(uint32_t glyph, Rect& bounds)
{
    std::lock_guard lock(m_Mutex);
    bounds = Rect{};
    if (!m_Face.Face || !m_HasColorLayers)
        return nullptr;
    if (!m_Colr)
        m_Colr = LibraryNew<ColrPainter>(m_Face.Face);
    return m_Colr ? m_Colr->LoadColorLayers(glyph, bounds) : nullptr;
}

Rect Typeface::GetColorPaintBounds(uint32_t glyph)
{
    std::lock_guard lock(m_Mutex);
    if (!m_Face.Face || !m_HasColorLayers)
        return Rect{};
    if (!m_Colr)
        m_Colr = LibraryNew<ColrPainter>(m_Face.Face);
    return m_Colr ? m_Colr->GetColorPaintBounds(glyph) : Rect{};
}

bool Typeface::DrawColrGlyph(uint32_t glyph, float size, Vec2 origin, ColrVisitSet& set, const ColorPaintSink& sink,
                             void* context)
{
    std::lock_guard lock(m_Mutex);
    if (!m_Face.Face || !m_HasColorLayers)
        return false;
    if (!m_Colr)
        m_Colr = LibraryNew<ColrPainter>(m_Face.Face);
    if (!m_Colr)
        return false;
    SizeFace(m_Face.Face, FT_UInt(size));
    return m_Colr->DrawColrGlyph(glyph, origin, 1, set, sink, context);
}

bool Typeface::CollectColorGlyphPaint(uint32_t glyph, float size, Vec2 origin, const Matrix4& transform,
                                      const ColorPaintSink& sink, void* context)
{
    // The visit set's nodes come from the scratch arena: gone with the walk.
    ThreadScratchScope scratch;
    ColrVisitSet set;
    std::lock_guard lock(m_Mutex);
    if (!m_Face.Face || !m_HasColorLayers)
        return false;
    if (!m_Colr)
        m_Colr = LibraryNew<ColrPainter>(m_Face.Face);
    if (!m_Colr)
        return false;
    SizeFace(m_Face.Face, FT_UInt(size));
    m_Colr->CurrentMatrix() = transform;
    const bool walked = m_Colr->DrawColrGlyph(glyph, origin, 1, set, sink, context);
    m_Colr->CurrentMatrix() = Matrix4{};
    return walked;
}

} // namespace mirzel
