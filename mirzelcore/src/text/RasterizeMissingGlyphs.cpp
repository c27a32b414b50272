#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"
#include "text/GlyphDrawer.h"
#include "text/GlyphRun.h"
#include "text/GlyphRunRequest.h"
#include "text/Typeface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// The run builder: a request's glyphs loaded, split into drawable runs and
// placed on the screen. Runs live in frame memory, which stays until the
// frame executed; their glyph records are the caller's scratch: filing a run
// for drawing packs what its quads need into frame memory (FileGlyphQuads),
// so a frame of many glyphs does not keep (and write out of the caches)
// a record of each.

namespace mirzel {

namespace {

using Logging::LibraryLogger;

template <class T> T* FrameArray(uint64_t count)
{
    if (count == 0)
        return nullptr;
    return static_cast<T*>(FrameScratchMemory::Allocate(size_t(count * sizeof(T)), alignof(T)));
}

// Records hold quadrants 0 to 3: a glyph whose record still holds this one
// was not written by the typeface.
constexpr uint32_t UnwrittenQuadrant = 0xFFFFFFFF;

bool IsColorGlyph(const PositionedGlyph& glyph)
{
    return glyph.Record.ColorKind == GlyphColorLayers || glyph.Record.ColorKind == GlyphColorPaint;
}

int32_t TextureOf(const PositionedGlyph& glyph)
{
    return int32_t(glyph.Record.Target.ColorId);
}

// A stretch [first, first + count) of the request that one method draws.
struct RunPart {
    uint32_t First;
    uint32_t Count;
};

bool ColorClassOf(Typeface& font, uint32_t glyph, float size)
{
    return font.HasColorPaint(glyph, size) || font.HasColorLayers(glyph, size);
}

// A glyph with no image draws nothing: it goes with the hidden ones, so that
// it neither splits a run nor binds a missing texture.
void HideIfNoImage(PositionedGlyph& glyph)
{
    if (glyph.Record.BearingX == NoGlyphBearing || TextureOf(glyph) == int32_t(InvalidBackendId))
        glyph.X = HiddenGlyphPosition;
}

// Pen positions from the typeface's advances; glyphs of id -1 are hidden, as
// are glyphs with no image.
void LayoutGlyphRuns(const GlyphRunRequest& request, PositionedGlyph* glyphs, const float* scales,
                     const float* advances)
{
    float pen = request.X;
    for (uint32_t i = 0; i < request.GlyphCount; ++i) {
        PositionedGlyph& glyph = glyphs[i];
        const uint32_t id = request.GlyphIds[i];
        if (id == UINT32_MAX) {
            glyph.X = glyph.Y = glyph.Depth = HiddenGlyphPosition;
            continue;
        }
        glyph.X = pen + glyph.Record.BearingX * scales[i];
        glyph.Y = request.Y - glyph.Record.BearingY * scales[i];
        glyph.Depth = request.Depth;
        HideIfNoImage(glyph);
        pen += advances ? advances[i] : 0.0f;
    }
}

void PlaceGivenPositions(const GlyphRunRequest& request, PositionedGlyph* glyphs, const float* scales)
{
    for (uint32_t i = 0; i < request.GlyphCount; ++i) {
        PositionedGlyph& glyph = glyphs[i];
        if (request.GlyphIds[i] == UINT32_MAX) {
            glyph.X = glyph.Y = glyph.Depth = HiddenGlyphPosition;
            continue;
        }
        const Vec2 at = request.Positions[i];
        glyph.X = glyph.Record.BearingX * scales[i] + at.X + request.X;
        glyph.Y = at.Y + request.Y - glyph.Record.BearingY * scales[i];
        glyph.Depth = request.Depth;
        HideIfNoImage(glyph);
    }
}

GlyphRun* NewRun(const GlyphRun& fields, PositionedGlyph* glyphs, uint32_t count, int32_t texture)
{
    auto* run = FrameArray<GlyphRun>(1);
    if (!run)
        return nullptr;
    new (run) GlyphRun(fields);
    run->Glyphs = glyphs;
    run->Count = count;
    run->Capacity = count;
    run->AtlasTextureId = texture;
    run->First = glyphs;
    run->End = glyphs + count;
    return run;
}

} // namespace

void GlyphDrawer::RasterizeMissingGlyphs(uint64_t owner, GlyphRunPointers& out, const GlyphRunRequest& request)
{
    if (!request.Font || !request.GlyphIds || request.GlyphCount == 0)
        return;
    Typeface& font = *request.Font;
    const uint32_t count = request.GlyphCount;
    const float size = request.Size;
    const bool outlined = request.OutlineWidth > 0.0f;

    auto* glyphs = static_cast<PositionedGlyph*>(
        ThreadScratchArena::Allocate(count * sizeof(PositionedGlyph), alignof(PositionedGlyph)));
    auto* scales = static_cast<float*>(ThreadScratchArena::Allocate(count * sizeof(float), alignof(float)));
    auto* parts = static_cast<RunPart*>(ThreadScratchArena::Allocate(count * sizeof(RunPart), alignof(RunPart)));
    if (!glyphs || !scales || !parts) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    // Every glyph starts with the default record. The typeface writes nearly
    // all of them, so a quadrant no record has marks them first and only
    // those it left get the default: one store a glyph instead of a record.
    for (uint32_t i = 0; i < count; ++i)
        glyphs[i].Record.Quadrant = UnwrittenQuadrant;
    font.LoadGlyphs(request.GlyphIds, count, size, outlined, glyphs, sizeof(PositionedGlyph), owner,
                    request.DistanceFieldChoice);
    const PositionedGlyph blank{DefaultGlyphRecord(), 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < count; ++i) {
        // Positions are written below, for every glyph.
        if (glyphs[i].Record.Quadrant == UnwrittenQuadrant)
            glyphs[i] = blank;
    }

    // Colour classes: every change of class closes a part.
    uint32_t partCount = 0;
    parts[partCount++] = RunPart{0, count};
    if (count >= 2 && font.HasFace() && font.HasColorTable()) {
        const float classSize = std::trunc(size);
        bool previous = ColorClassOf(font, request.GlyphIds[0], classSize);
        for (uint32_t i = 1; i < count; ++i) {
            const bool current = ColorClassOf(font, request.GlyphIds[i], classSize);
            if (current == previous)
                continue;
            parts[partCount - 1].Count = i - parts[partCount - 1].First;
            parts[partCount++] = RunPart{i, count - i};
            previous = current;
        }
    }

    GlyphRun base;
    base.Size = size;
    std::memcpy(base.Color, request.Color, sizeof(base.Color));
    std::memcpy(base.OutlineColor, request.OutlineColor, sizeof(base.OutlineColor));
    base.OutlineWidth = request.OutlineWidth;
    base.Font = &font;
    base.ColorGlyphOverride = request.ColorGlyphOverride;
    base.DistanceFieldChoice = request.DistanceFieldChoice;
    base.AtlasWidth = font.GetAtlasSize().X;
    base.AtlasHeight = font.GetAtlasSize().Y;

    const RenderingAlgorithm algorithm = font.GetRenderingAlgorithm();
    const bool describedScale =
        algorithm == RenderingAlgorithm::DescribedBitmap || algorithm == RenderingAlgorithm::DescribedColor;
    const float generation = float(font.GetGenerationSize() ? font.GetGenerationSize() : 1);
    for (uint32_t p = 0; p < partCount; ++p) {
        const RunPart& part = parts[p];
        const bool color = IsColorGlyph(glyphs[part.First]);
        const uint32_t method = font.GetRenderingAlgorithm(size, outlined, color, request.DistanceFieldChoice);
        const float scale = method != TextMethodBitmap || describedScale ? size / generation : 1.0f;
        for (uint32_t i = part.First; i < part.First + part.Count; ++i)
            scales[i] = scale;
    }

    if (request.PositionsGiven && request.Positions) {
        PlaceGivenPositions(request, glyphs, scales);
    } else {
        auto* advances = static_cast<float*>(ThreadScratchArena::Allocate(count * sizeof(float), alignof(float)));
        if (advances) {
            std::memset(advances, 0, count * sizeof(float));
            font.GetAdvances(request.GlyphIds, count, advances, size, 0, nullptr);
        }
        LayoutGlyphRuns(request, glyphs, scales, advances);
    }

    pyq::dyn_array_vector<GlyphRunPiece, ScopeArenaMemory> pieces;
    for (uint32_t p = 0; p < partCount; ++p) {
        const RunPart& part = parts[p];
        PositionedGlyph* first = glyphs + part.First;
        GlyphRun fields = base;
        fields.ScaleX = fields.ScaleY = scales[part.First];
        const VisibleGlyphs visible = KeepVisibleGlyphs(first, part.Count, fields);
        const uint32_t kept = visible.Count;
        if (kept == 0)
            continue;
        const bool color = IsColorGlyph(first[0]);
        fields.Smoothing = font.GetRunSmoothing(size, outlined, color, request.DistanceFieldChoice);
        const int32_t texture = visible.Texture;
        if (texture != MixedAtlasTextures && kept <= MaxGlyphsPerRun) {
            // The common case: the run takes the glyphs over.
            GlyphRun* run = NewRun(fields, first, kept, texture);
            if (!run || !out.PushBack(run)) {
                LibraryLogger::LogAllocationFailure();
                return;
            }
            std::memcpy(run->Bounds, visible.Bounds, sizeof(run->Bounds));
            continue;
        }
        if (!SplitGlyphRun(first, kept, texture, pieces))
            return;
        for (const GlyphRunPiece& piece : pieces) {
            GlyphRun* run = NewRun(fields, first + piece.First, piece.Count, piece.AtlasTextureId);
            if (!run || !out.PushBack(run)) {
                LibraryLogger::LogAllocationFailure();
                return;
            }
            ComputeGlyphRunBounds(*run);
        }
    }
}

} // namespace mirzel
