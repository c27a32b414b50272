/*
 * Turns what FreeType reads from a font's 'COLR' table into paths, colours and calls to a
 * ColorPaintSink. Version-0 glyphs become a list of palette-coloured layer paths. Version-1 paint
 * graphs are walked three ways: measured for bounds, preloaded, and drawn. All three walks share
 * m_Depth and a caller's ColrVisitSet, which cap recursion and skip paints already on the current
 * path. The drawing walk saves the matrix and clip count in m_Saved before each paint and restores
 * them after it, then marks the clips dirty so the next fill or clip re-sends the whole clip stack
 * to the sink.
 */
#include "text/ColrPainter.h"

#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "math/Rect.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/Path.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H
#include FT_OUTLINE_H
#include FT_SIZES_H

namespace mirzel {

namespace {

constexpr int32_t UnscaledLoadFlags = 0x40880A;
constexpr int32_t LayerLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
constexpr int32_t LayerBoundsLoadFlags = 0x40000A;

// Negative codes are logged as "-" plus their magnitude; widening to int64_t first lets the most
// negative int32_t be negated without overflow. For example, -3 logs "with error -3".
void LogGlyphLoadError(uint32_t glyph, int32_t error)
{
    if (error < 0)
        Logging::LibraryLogger::LogParts(Logging::Error, "Couldn't load Glyph ", glyph, " with error -",
                                         uint32_t(-int64_t(error)));
    else
        Logging::LibraryLogger::LogParts(Logging::Error, "Couldn't load Glyph ", glyph, " with error ",
                                         uint32_t(error));
}

void LogGlyphFormatMismatch(uint32_t glyph)
{
    Logging::LibraryLogger::LogParts(Logging::Error, "Couldn't load Glyph ", glyph,
                                     " with error Glyph format mismatch");
}

// The outline walk that builds a path: a contour opens at its first drawing
// piece, so lone moves leave nothing behind.
struct PathBuilder {
    // The path being filled; the builder does not own it.
    Path* Target;
    // The last pen point in 26.6 units, compared against new points so zero-length segments can be
    // dropped.
    FT_Vector Current = {0, 0};
    // Whether the deferred MoveTo has already been sent for the current contour.
    bool Open = false;

    // Converts 26.6 fixed point to float and flips y so it grows downward; (128, 64) becomes (2,
    // -1).
    static Vec2 Point(const FT_Vector* v) { return {float(v->x) / 64.0f, -float(v->y) / 64.0f}; }
    static bool Same(const FT_Vector* a, const FT_Vector& b) { return a->x == b.x && a->y == b.y; }

    // Sends the deferred MoveTo at Current, at most once per contour.
    void OpenContour()
    {
        if (!Open) {
            Target->MoveTo(Point(&Current));
            Open = true;
        }
    }

    // Closes any contour still open but only records the new point; the path's MoveTo waits until
    // a segment actually draws.
    static int MoveTo(const FT_Vector* to, void* user)
    {
        auto* self = static_cast<PathBuilder*>(user);
        if (self->Open) {
            self->Target->Close();
            self->Open = false;
        }
        self->Current = *to;
        return 0;
    }
    static int LineTo(const FT_Vector* to, void* user)
    {
        auto* self = static_cast<PathBuilder*>(user);
        // A line to the current point is skipped, so a contour made only of such lines leaves
        // nothing in the path.
        if (Same(to, self->Current))
            return 0;
        self->OpenContour();
        self->Current = *to;
        self->Target->LineTo(Point(to));
        return 0;
    }
    static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto* self = static_cast<PathBuilder*>(user);
        // A curve is dropped only when every one of its points equals the current point.
        if (Same(control, self->Current) && Same(to, self->Current))
            return 0;
        self->OpenContour();
        self->Current = *to;
        self->Target->QuadTo(Point(control), Point(to));
        return 0;
    }
    static int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto* self = static_cast<PathBuilder*>(user);
        if (Same(control1, self->Current) && Same(control2, self->Current) && Same(to, self->Current))
            return 0;
        self->OpenContour();
        self->Current = *to;
        self->Target->CubicTo(Point(control1), Point(control2), Point(to));
        return 0;
    }
};

// Converts the outline's 26.6 control box to a Rect with y flipped, so the top edge is -yMax; yMin
// -64 and yMax 640 give Y -10 and Height 11.
Rect ControlBoxRect(const FT_Outline& outline)
{
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    return {float(box.xMin) / 64.0f, -float(box.yMax) / 64.0f, 0.0f, float(box.xMax - box.xMin) / 64.0f,
            float(box.yMax - box.yMin) / 64.0f};
}

void GrowBounds(Rect& bounds, const Rect& more) { UnionRect(bounds, more); }

// Grows the rect by one unit on every side: {0, 0, 10 by 10} becomes {-1, -1, 12 by 12}.
Rect WithMargin(const Rect& r) { return {r.X - 1.0f, r.Y - 1.0f, r.Z, r.Width + 2.0f, r.Height + 2.0f}; }

// Logs at the depth cap: the walk then fails as for a paint FreeType cannot read.
bool DepthExceeded(uint32_t depth)
{
    // Depths 0 through 63 pass; at 64 the walk logs and fails.
    if (depth < ColrPainter::MaxPaintDepth)
        return false;
    Logging::LibraryLogger::LogError("Couldn't load colr paint");
    return true;
}

} // namespace

void FreeColorLayerList(ColorLayerList* list)
{
    if (!list)
        return;
    // Layers whose outline failed to load hold null and are skipped.
    for (ColorLayer& layer : list->Items) {
        if (layer.LayerPath)
            layer.LayerPath->Release();
    }
    LibraryDelete(list);
}

ColrPainter::ColrPainter(FT_FaceRec_* face) : m_Face(face)
{
    FT_Palette_Data data;
    FT_Color* palette = nullptr;
    // Only palette 0 is used. If any step fails, m_Palette stays null and m_PaletteEntries stays
    // 0, so every index except 0xFFFF logs and gives transparent.
    if (face && FT_Palette_Data_Get(face, &data) == 0 && FT_Palette_Select(face, 0, &palette) == 0 && palette) {
        m_Palette = palette;
        m_PaletteEntries = data.num_palette_entries;
    }
}

ColrPainter::~ColrPainter()
{
    for (Path* path : m_Clips)
        path->Release();
}

ChannelColor ColrPainter::LoadPaletteColor(uint32_t index) const
{
    if (index == 0xFFFF)
        return {{1.0f, 0.0f, 0.0f, 0.0f}};
    if (index < m_PaletteEntries) {
        const FT_Color& c = m_Palette[index];
        // Colour components are stored alpha, blue, green, red, each byte divided by 255; an alpha
        // of 128 becomes about 0.502.
        return {{float(c.alpha) / 255.0f, float(c.blue) / 255.0f, float(c.green) / 255.0f, float(c.red) / 255.0f}};
    }
    Logging::LibraryLogger::LogError("Couldn't load palette color");
    return {{0.0f, 0.0f, 0.0f, 0.0f}};
}

Path* ColrPainter::LoadGlyphPath(uint32_t glyph, int32_t loadFlags)
{
    // Loads into the face's shared glyph slot and replaces whatever it held; callers that read
    // m_Face->glyph afterwards rely on this load.
    const FT_Error error = FT_Load_Glyph(m_Face, glyph, loadFlags);
    if (error != 0) {
        LogGlyphLoadError(glyph, error);
        return nullptr;
    }
    if (m_Face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        LogGlyphFormatMismatch(glyph);
        return nullptr;
    }
    Path* path = Path::Create();
    if (!path)
        return nullptr;
    PathBuilder builder{path};
    // Shift and delta are 0, so the callbacks receive raw 26.6 coordinates.
    static const FT_Outline_Funcs callbacks = {PathBuilder::MoveTo, PathBuilder::LineTo, PathBuilder::ConicTo,
                                               PathBuilder::CubicTo, 0, 0};
    const FT_Error walk = FT_Outline_Decompose(&m_Face->glyph->outline, &callbacks, &builder);
    if (walk != 0) {
        LogGlyphLoadError(glyph, walk);
        path->Release();
        return nullptr;
    }
    // The last contour has no following MoveTo to close it, so it is closed here.
    if (builder.Open)
        path->Close();
    return path;
}

Path* ColrPainter::LoadUnscaledGlyphPath(uint32_t glyph)
{
    FT_Size previous = m_Face->size;
    FT_Size unscaled = nullptr;
    if (FT_New_Size(m_Face, &unscaled) != 0) {
        Logging::LibraryLogger::LogError("Couldn't create new unscaled ftsize");
        return nullptr;
    }
    Path* path = nullptr;
    // Setting the char size to units_per_EM in 26.6 at 72 dpi makes ppem equal units_per_EM; a
    // 2048-unit face gives 2048 ppem, so outline coordinates divided by 64 are font units.
    const FT_F26Dot6 size = FT_F26Dot6(m_Face->units_per_EM) * 64;
    if (FT_Activate_Size(unscaled) == 0 && FT_Set_Char_Size(m_Face, size, size, 72, 72) == 0)
        path = LoadGlyphPath(glyph, UnscaledLoadFlags);
    // The previous size is reactivated and the temporary one freed even when loading failed, so
    // the caller's size is unchanged.
    FT_Activate_Size(previous);
    FT_Done_Size(unscaled);
    return path;
}

// Uses the same temporary-size sequence as LoadUnscaledGlyphPath but only loads the glyph into the
// slot and builds no path.
bool ColrPainter::PreloadUnscaledGlyph(uint32_t glyph)
{
    FT_Size previous = m_Face->size;
    FT_Size unscaled = nullptr;
    if (FT_New_Size(m_Face, &unscaled) != 0) {
        Logging::LibraryLogger::LogError("Couldn't create new unscaled ftsize");
        return false;
    }
    const FT_F26Dot6 size = FT_F26Dot6(m_Face->units_per_EM) * 64;
    const bool loaded = FT_Activate_Size(unscaled) == 0 && FT_Set_Char_Size(m_Face, size, size, 72, 72) == 0 &&
                        FT_Load_Glyph(m_Face, glyph, UnscaledLoadFlags) == 0;
    FT_Activate_Size(previous);
    FT_Done_Size(unscaled);
    return loaded;
}

// A nonzero keepSize queries at the current size and transform. Zero swaps in a temporary unscaled
// size and clears the transform around the query, then restores both.
bool ColrPainter::GetColorGlyphClipBox(uint32_t glyph, uint8_t keepSize, FT_ClipBox_* box)
{
    FT_Size previous = m_Face->size;
    FT_Size unscaled = nullptr;
    FT_Matrix savedMatrix;
    FT_Vector savedDelta;
    if (!keepSize) {
        if (FT_New_Size(m_Face, &unscaled) != 0) {
            Logging::LibraryLogger::LogError("Couldn't create new unscaled ftsize");
            return false;
        }
        if (FT_Activate_Size(unscaled) != 0) {
            Logging::LibraryLogger::LogError("Couldn't activate unscaled size");
            FT_Done_Size(unscaled);
            return false;
        }
        // A height of 0 means the same as the width, and resolutions of 0 mean 72 dpi.
        if (FT_Set_Char_Size(m_Face, FT_F26Dot6(m_Face->units_per_EM) * 64, 0, 0, 0) != 0) {
            Logging::LibraryLogger::LogError("Couldn't set unscaled char size");
            FT_Activate_Size(previous);
            FT_Done_Size(unscaled);
            return false;
        }
        FT_Get_Transform(m_Face, &savedMatrix, &savedDelta);
        FT_Set_Transform(m_Face, nullptr, nullptr);
    }
    // FreeType returns nonzero only when the glyph has a clip box.
    const bool found = FT_Get_Color_Glyph_ClipBox(m_Face, glyph, box) != 0;
    if (!keepSize) {
        if (FT_Activate_Size(previous) != 0)
            Logging::LibraryLogger::LogError("Couldn't set unscaled char size");
        else
            FT_Set_Transform(m_Face, &savedMatrix, &savedDelta);
        FT_Done_Size(unscaled);
    }
    return found;
}

Path* ColrPainter::GetColorGlyphClipPath(uint32_t glyph, uint8_t keepSize)
{
    FT_ClipBox box;
    if (!GetColorGlyphClipBox(glyph, keepSize, &box))
        return nullptr;
    Path* path = Path::Create();
    if (!path)
        return nullptr;
    // The four corners are joined in order bottom-left, top-left, top-right, bottom-right, with y
    // flipped, so a transformed box stays a closed quadrilateral.
    auto point = [](const FT_Vector& v) { return Vec2{float(v.x) / 64.0f, -float(v.y) / 64.0f}; };
    path->MoveTo(point(box.bottom_left));
    path->LineTo(point(box.top_left));
    path->LineTo(point(box.top_right));
    path->LineTo(point(box.bottom_right));
    path->Close();
    return path;
}

ColorLayerList* ColrPainter::LoadColorLayers(uint32_t glyph, Rect& bounds)
{
    bounds = {};
    // Bounds are already zeroed, so a face that is not scalable returns null with empty bounds.
    if (!FT_IS_SCALABLE(m_Face))
        return nullptr;
    auto* list = LibraryNew<ColorLayerList>();
    if (!list)
        return nullptr;
    FT_LayerIterator iterator = {};
    FT_UInt layerGlyph = 0, colorIndex = 0;
    while (FT_Get_Color_Glyph_Layer(m_Face, glyph, &layerGlyph, &colorIndex, &iterator)) {
        ColorLayer layer;
        layer.LayerColor = LoadPaletteColor(colorIndex);
        layer.LayerPath = LoadGlyphPath(layerGlyph, LayerLoadFlags);
        // If the push fails, the layer's path is released and the layer is dropped, but the walk
        // goes on and the list is still returned.
        if (!list->Items.PushBack(layer)) {
            if (layer.LayerPath)
                layer.LayerPath->Release();
            continue;
        }
        // Reads the outline LoadGlyphPath just placed in the glyph slot.
        GrowBounds(bounds, ControlBoxRect(m_Face->glyph->outline));
    }
    return list;
}

Rect ColrPainter::GetColorLayersBounds(uint32_t glyph)
{
    Rect bounds;
    bool any = false;
    FT_LayerIterator iterator = {};
    FT_UInt layerGlyph = 0, colorIndex = 0;
    while (FT_Get_Color_Glyph_Layer(m_Face, glyph, &layerGlyph, &colorIndex, &iterator)) {
        const FT_Error error = FT_Load_Glyph(m_Face, layerGlyph, LayerBoundsLoadFlags);
        if (error != 0) {
            LogGlyphLoadError(glyph, error);
            return {};
        }
        // A single layer that fails to load or has no contours makes the whole result zero.
        if (m_Face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || m_Face->glyph->outline.n_contours <= 0) {
            LogGlyphFormatMismatch(glyph);
            return {};
        }
        GrowBounds(bounds, ControlBoxRect(m_Face->glyph->outline));
        any = true;
    }
    // The margin is added only when at least one layer was measured; a glyph with no layers gives
    // zeros.
    return any ? WithMargin(bounds) : Rect{};
}

Rect ColrPainter::GetColorPaintBounds(uint32_t glyph)
{
    Matrix4 matrix;
    ColrVisitSet set;
    // Starts with the root transform included and a default matrix; any paint that fails zeroes
    // the whole result.
    FT_OpaquePaint root = {nullptr, 0};
    if (!FT_Get_Color_Glyph_Paint(m_Face, glyph, FT_COLOR_INCLUDE_ROOT_TRANSFORM, &root))
        return {};
    Rect bounds;
    if (!MeasureColrPaint(root, matrix, set, bounds))
        return {};
    return WithMargin(bounds);
}

bool ColrPainter::MeasureColrPaint(const FT_Opaque_Paint_& opaque, Matrix4& matrix, ColrVisitSet& set, Rect& bounds)
{
    // A paint already on the current path counts as success and adds nothing, so cycles are
    // skipped rather than treated as errors.
    if (set.Contains(opaque.p, opaque.insert_root_transform))
        return true;
    FT_COLR_Paint paint;
    if (DepthExceeded(m_Depth))
        return false;
    if (!FT_Get_Paint(m_Face, opaque, &paint)) {
        Logging::LibraryLogger::LogError("Couldn't load colr paint");
        return false;
    }
    // This fails only when the visit set's arena cannot allocate.
    if (!set.Insert(opaque.p, opaque.insert_root_transform))
        return false;
    // The matrix is restored on exit so each sibling starts from its parent's matrix rather than
    // one an earlier sibling changed.
    const Matrix4 saved = matrix;
    ++m_Depth;
    bool result = false;
    switch (paint.format) {
    case FT_COLR_PAINTFORMAT_COLR_LAYERS: {
        FT_LayerIterator iterator = paint.u.colr_layers.layer_iterator;
        FT_OpaquePaint layer = {nullptr, 0};
        result = true;
        // Layers stop at the first failure.
        while (result && FT_Get_Paint_Layers(m_Face, &iterator, &layer))
            result = MeasureColrPaint(layer, matrix, set, bounds);
        break;
    }
    // Fills add no extent of their own; the area they cover comes from the glyph paints above
    // them.
    case FT_COLR_PAINTFORMAT_SOLID:
    case FT_COLR_PAINTFORMAT_LINEAR_GRADIENT:
    case FT_COLR_PAINTFORMAT_RADIAL_GRADIENT:
    case FT_COLR_PAINTFORMAT_SWEEP_GRADIENT:
        result = true;
        break;
    case FT_COLR_PAINTFORMAT_GLYPH:
        // Adds the glyph's unscaled outline, mapped by the accumulated matrix; the glyph paint's
        // child is not walked.
        if (Path* path = LoadUnscaledGlyphPath(paint.u.glyph.glyphID)) {
            path->Transform(matrix);
            GrowBounds(bounds, path->GetBounds());
            path->Release();
            result = true;
        }
        break;
    case FT_COLR_PAINTFORMAT_COLR_GLYPH: {
        FT_OpaquePaint child = {nullptr, 0};
        // Nested colour glyphs are measured without their root transform.
        result = FT_Get_Color_Glyph_Paint(m_Face, paint.u.colr_glyph.glyphID, FT_COLOR_NO_ROOT_TRANSFORM, &child) &&
                 MeasureColrPaint(child, matrix, set, bounds);
        break;
    }
    case FT_COLR_PAINTFORMAT_TRANSFORM:
    case FT_COLR_PAINTFORMAT_TRANSLATE:
    case FT_COLR_PAINTFORMAT_SCALE:
    case FT_COLR_PAINTFORMAT_ROTATE:
    case FT_COLR_PAINTFORMAT_SKEW: {
        // Multiplies the parent matrix by the child's, so the child's transform applies inside the
        // parent's.
        MultiplyMatrix4x4(matrix, matrix, ColrPaintMatrix(paint));
        // Every transform paint keeps its child first in the union.
        result = MeasureColrPaint(paint.u.transform.paint, matrix, set, bounds);
        break;
    }
    case FT_COLR_PAINTFORMAT_COMPOSITE:
        result = MeasureColrPaint(paint.u.composite.backdrop_paint, matrix, set, bounds) &&
                 MeasureColrPaint(paint.u.composite.source_paint, matrix, set, bounds);
        break;
    default:
        break;
    }
    --m_Depth;
    set.Erase(opaque.p, opaque.insert_root_transform);
    matrix = saved;
    return result;
}

// Fails when the glyph has no version-1 paint.
bool ColrPainter::VisitColorGlyphPaint(uint32_t glyph, ColrVisitSet& set)
{
    FT_OpaquePaint root = {nullptr, 0};
    if (!FT_Get_Color_Glyph_Paint(m_Face, glyph, FT_COLOR_INCLUDE_ROOT_TRANSFORM, &root))
        return false;
    return LoadColrPaint(root, set);
}

// Uses the same cycle and depth guards as the measuring walk and visits every reachable paint
// without drawing. Gradient stops are read and discarded, and glyph outlines are loaded unscaled.
bool ColrPainter::LoadColrPaint(const FT_Opaque_Paint_& opaque, ColrVisitSet& set)
{
    if (set.Contains(opaque.p, opaque.insert_root_transform))
        return true;
    FT_COLR_Paint paint;
    if (DepthExceeded(m_Depth))
        return false;
    if (!FT_Get_Paint(m_Face, opaque, &paint)) {
        Logging::LibraryLogger::LogError("Couldn't load colr paint");
        return false;
    }
    if (!set.Insert(opaque.p, opaque.insert_root_transform))
        return false;
    ++m_Depth;
    bool result = false;
    switch (paint.format) {
    case FT_COLR_PAINTFORMAT_COLR_LAYERS: {
        FT_LayerIterator iterator = paint.u.colr_layers.layer_iterator;
        FT_OpaquePaint layer = {nullptr, 0};
        result = true;
        while (result && FT_Get_Paint_Layers(m_Face, &iterator, &layer))
            result = LoadColrPaint(layer, set);
        break;
    }
    case FT_COLR_PAINTFORMAT_SOLID:
        result = true;
        break;
    case FT_COLR_PAINTFORMAT_LINEAR_GRADIENT:
    case FT_COLR_PAINTFORMAT_RADIAL_GRADIENT:
    case FT_COLR_PAINTFORMAT_SWEEP_GRADIENT: {
        // The colour line is the first member of every gradient.
        FT_ColorStopIterator iterator = paint.u.linear_gradient.colorline.color_stop_iterator;
        FT_ColorStop stop;
        // Drains the iterator so every stop is read.
        while (FT_Get_Colorline_Stops(m_Face, &stop, &iterator)) {
        }
        result = true;
        break;
    }
    case FT_COLR_PAINTFORMAT_GLYPH:
        // The preload result is ignored; only the child walk decides the result.
        PreloadUnscaledGlyph(paint.u.glyph.glyphID);
        result = LoadColrPaint(paint.u.glyph.paint, set);
        break;
    case FT_COLR_PAINTFORMAT_TRANSFORM:
    case FT_COLR_PAINTFORMAT_TRANSLATE:
    case FT_COLR_PAINTFORMAT_SCALE:
    case FT_COLR_PAINTFORMAT_ROTATE:
    case FT_COLR_PAINTFORMAT_SKEW:
        result = LoadColrPaint(paint.u.transform.paint, set);
        break;
    case FT_COLR_PAINTFORMAT_COLR_GLYPH:
        // Nested glyphs go through VisitColorGlyphPaint, which asks for the root transform.
        result = VisitColorGlyphPaint(paint.u.colr_glyph.glyphID, set);
        break;
    case FT_COLR_PAINTFORMAT_COMPOSITE:
        result = LoadColrPaint(paint.u.composite.backdrop_paint, set) &&
                 LoadColrPaint(paint.u.composite.source_paint, set);
        break;
    default:
        break;
    }
    --m_Depth;
    set.Erase(opaque.p, opaque.insert_root_transform);
    return result;
}

Matrix4 ColrPainter::OriginMatrix(Vec2 origin) const
{
    // A translation by origin, set in M[3] and M[7] of a default matrix, is combined with the
    // current paint matrix. Paths are transformed by the result before being sent, so the sink
    // receives them with a default matrix.
    Matrix4 translation;
    translation.M[3] = origin.X;
    translation.M[7] = origin.Y;
    Matrix4 out;
    MultiplyMatrix4x4(out, translation, m_Matrix);
    return out;
}

void ColrPainter::FlushColrClips(DrawTarget& target)
{
    // Only when dirty: resets the sink's clips and pushes every stored clip again, giving the sink
    // a new reference to each one.
    if (!m_ClipsDirty)
        return;
    m_ClipsDirty = false;
    target.Sink.ResetClips(target.Context);
    for (Path* path : m_Clips) {
        path->AddRef();
        target.Sink.PushClip(target.Context, path, Matrix4{});
    }
}

bool ColrPainter::PushClipPath(Path* path, DrawTarget& target)
{
    // Flushing first makes the sink's clip stack match m_Clips before the new clip is appended.
    FlushColrClips(target);
    // The path is transformed in place; m_Clips takes over the caller's reference, and the AddRef
    // below gives the sink its own.
    path->Transform(OriginMatrix(target.Origin));
    if (!m_Clips.PushBack(path)) {
        path->Release();
        return false;
    }
    path->AddRef();
    target.Sink.PushClip(target.Context, path, Matrix4{});
    return true;
}

bool ColrPainter::DrawColrGlyph(uint32_t glyph, Vec2 origin, uint8_t rootFlag, ColrVisitSet& set,
                                const ColorPaintSink& sink, void* context)
{
    FT_OpaquePaint root = {nullptr, 0};
    if (!FT_Get_Color_Glyph_Paint(m_Face, glyph, rootFlag ? FT_COLOR_INCLUDE_ROOT_TRANSFORM : FT_COLOR_NO_ROOT_TRANSFORM,
                                  &root)) {
        Logging::LibraryLogger::LogError("Couldn't load opaque paint");
        return false;
    }
    DrawTarget target{origin, set, sink, context};
    bool clipped = false;
    // rootFlag also serves as keepSize: a root glyph's clip box uses the current size, and a
    // nested one uses the unscaled size.
    if (Path* clip = GetColorGlyphClipPath(glyph, rootFlag))
        clipped = PushClipPath(clip, target);
    const bool result = DrawColrPaint(root, target);
    if (clipped) {
        // DrawColrPaint has already restored the stack to its size on entry, so the last entry is
        // this glyph's clip. It is released and marked dirty so the next flush resets the sink.
        m_Clips[m_Clips.Size() - 1]->Release();
        m_Clips.Resize(m_Clips.Size() - 1);
        m_ClipsDirty = true;
    }
    return result;
}

bool ColrPainter::DrawColrPaint(const FT_Opaque_Paint_& opaque, DrawTarget& target)
{
    if (target.Set.Contains(opaque.p, opaque.insert_root_transform))
        return true;
    FT_COLR_Paint paint;
    if (DepthExceeded(m_Depth))
        return false;
    if (!FT_Get_Paint(m_Face, opaque, &paint)) {
        Logging::LibraryLogger::LogError("Couldn't load colr paint");
        return false;
    }
    // Saves the matrix and clip count; depth is the index of this entry and is passed to
    // RestorePaintState.
    if (!target.Set.Insert(opaque.p, opaque.insert_root_transform) || !m_Saved.PushBack({m_Matrix, m_Clips.Size()}))
        return false;
    const uint32_t depth = m_Saved.Size() - 1;
    ++m_Depth;
    const bool result = DrawColrPaintFormat(paint, target);
    --m_Depth;
    target.Set.Erase(opaque.p, opaque.insert_root_transform);
    // State is restored even on failure, so a failed child's clips and matrix never reach its
    // siblings.
    RestorePaintState(depth);
    return result;
}

void ColrPainter::RestorePaintState(uint32_t depth)
{
    // Drops any entries above depth before reading this paint's own entry.
    if (m_Saved.Size() > depth + 1)
        m_Saved.Resize(depth + 1);
    const SavedState saved = m_Saved[depth];
    // For example, a saved ClipCount of 2 with four clips releases entries 2 and 3 and shrinks the
    // stack to 2.
    for (uint32_t i = saved.ClipCount; i < m_Clips.Size(); ++i)
        m_Clips[i]->Release();
    if (m_Clips.Size() > saved.ClipCount)
        m_Clips.Resize(saved.ClipCount);
    m_Matrix = saved.Matrix;
    m_Saved.Resize(depth);
    // Always marked dirty, so the next fill or clip re-sends the stack even when no clip changed.
    m_ClipsDirty = true;
}

bool ColrPainter::DrawColrPaintFormat(const FT_COLR_Paint_& paint, DrawTarget& target)
{
    switch (paint.format) {
    case FT_COLR_PAINTFORMAT_COLR_LAYERS: {
        FT_LayerIterator iterator = paint.u.colr_layers.layer_iterator;
        FT_OpaquePaint layer = {nullptr, 0};
        // Layers stop at the first failure.
        while (FT_Get_Paint_Layers(m_Face, &iterator, &layer)) {
            if (!DrawColrPaint(layer, target))
                return false;
        }
        return true;
    }
    case FT_COLR_PAINTFORMAT_SOLID:
    case FT_COLR_PAINTFORMAT_LINEAR_GRADIENT:
    case FT_COLR_PAINTFORMAT_RADIAL_GRADIENT:
    case FT_COLR_PAINTFORMAT_SWEEP_GRADIENT:
        return FillColrPaint(paint, target);
    case FT_COLR_PAINTFORMAT_GLYPH: {
        FT_COLR_Paint child;
        // The child is read first only to check whether it is a solid fill.
        if (!FT_Get_Paint(m_Face, paint.u.glyph.paint, &child))
            return false;
        Path* path = LoadUnscaledGlyphPath(paint.u.glyph.glyphID);
        if (!path)
            return false;
        // A solid child fills the outline directly with the palette colour times its alpha. Any
        // other child gets the outline as a clip, which is popped when this paint's state is
        // restored.
        if (child.format == FT_COLR_PAINTFORMAT_SOLID) {
            FlushColrClips(target);
            const ChannelColor color = ApplyColrAlpha(LoadPaletteColor(child.u.solid.color.palette_index),
                                               child.u.solid.color.alpha);
            path->Transform(OriginMatrix(target.Origin));
            target.Sink.FillPath(target.Context, path, Matrix4{}, color);
            return true;
        }
        return PushClipPath(path, target) && DrawColrPaint(paint.u.glyph.paint, target);
    }
    case FT_COLR_PAINTFORMAT_COLR_GLYPH:
        // Nested glyphs are drawn with rootFlag 0, so they get no root transform and an unscaled
        // clip box, and they share this walk's visit set, sink and context.
        return DrawColrGlyph(paint.u.colr_glyph.glyphID, target.Origin, 0, target.Set, target.Sink, target.Context);
    case FT_COLR_PAINTFORMAT_TRANSFORM:
    case FT_COLR_PAINTFORMAT_TRANSLATE:
    case FT_COLR_PAINTFORMAT_SCALE:
    case FT_COLR_PAINTFORMAT_ROTATE:
    case FT_COLR_PAINTFORMAT_SKEW:
        // Same composition as in measuring; DrawColrPaint restores the matrix afterwards.
        MultiplyMatrix4x4(m_Matrix, m_Matrix, ColrPaintMatrix(paint));
        return DrawColrPaint(paint.u.transform.paint, target);
    case FT_COLR_PAINTFORMAT_COMPOSITE: {
        // The backdrop is drawn into an outer layer and the source into an inner one. The inner
        // layer is popped with the blend mode when one maps, otherwise with the Porter-Duff
        // operator, and the outer layer is popped source-over.
        target.Sink.PushLayer(target.Context);
        if (!DrawColrPaint(paint.u.composite.backdrop_paint, target)) {
            // If the backdrop fails, only the outer layer has been pushed, so only it is popped.
            target.Sink.PopLayerComposite(target.Context, SourceOverOperator);
            return false;
        }
        target.Sink.PushLayer(target.Context);
        const bool result = DrawColrPaint(paint.u.composite.source_paint, target);
        const uint32_t mode = uint32_t(paint.u.composite.composite_mode);
        const uint32_t blend = MapColrBlendMode(mode);
        if (blend != NoBlendMode)
            target.Sink.PopLayerBlend(target.Context, blend);
        else
            target.Sink.PopLayerComposite(target.Context, MapColrCompositeOperator(mode));
        target.Sink.PopLayerComposite(target.Context, SourceOverOperator);
        return result;
    }
    default:
        // Formats not listed fail the walk.
        return false;
    }
}

} // namespace mirzel
