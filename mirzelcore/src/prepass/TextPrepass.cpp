/*
 * Turns a text command's fields into a glyph-run request, picks the pipeline shader and atlas
 * texture slot for a rasterized run, and appends each run to the frame's text draws under a 16-bit
 * collection index. ResolveTextRun comes first: it checks the command's byte range against the
 * buffer's store, finds the typeface (cache first) and builds the glyph ids in thread scratch
 * memory. Each run it leads to then passes through the remaining functions. ReleaseColorGlyphWork
 * gives up colour-glyph work, ClipGlyphRun trims quads to a scissor, and AppendTextDraw packs the
 * glyphs into frame scratch so they outlive the command's scratch.
 */
#include "prepass/TextPrepass.h"

#include "backend/PipelineShaders.h"
#include "execution/DrawReports.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"
#include "text/ColrPainter.h"
#include "text/FontManager.h"
#include "text/GlyphRun.h"
#include "text/Typeface.h"

#include <algorithm>
#include <cstring>

namespace mirzel {

namespace {

using Logging::LibraryLogger;

// AppendTextDraw refuses once the list holds this many draws, so a returned 1-based index is at
// most 0xFFFF and fits the 16 bits it is packed into.
constexpr uint32_t MaxCollectionIndex = 0xFFFF;

Typeface* FindTypeface(const PrepassText& text, uint32_t id)
{
    if (text.Typefaces) {
        // A cached null entry is not trusted: the lookup falls through to the font manager.
        if (Typeface** cached = text.Typefaces->Find(id); cached && *cached)
            return *cached;
    }
    Typeface* found = text.Fonts ? text.Fonts->FindTypeface(id) : nullptr;
    if (found && text.Typefaces) {
        // Assigning through the slot also overwrites an existing null entry, which TryEmplace
        // would leave as it was.
        if (auto [slot, inserted] = text.Typefaces->TryEmplace(id, found); slot)
            *slot = found;
    }
    return found;
}

} // namespace

bool ResolveTextRun(const PrepassText& text, const TextStores& stores, const TextCommandFields& command,
                    GlyphRunRequest& request)
{
    if (command.TextLength == 0)
        return false;
    // The offset is tested first so that ByteCount - TextOffset cannot wrap. For example, with
    // ByteCount 100, offset 90 and length 20, the test 20 > 10 rejects the text.
    if (command.TextOffset > stores.ByteCount || command.TextLength > stores.ByteCount - command.TextOffset ||
        command.TextLength > UINT32_MAX) {
        LibraryLogger::LogAssert("Text of a draw command lies outside its buffer!");
        return false;
    }
    Typeface* font = FindTypeface(text, command.TypefaceId);
    if (!font) {
        ReportMissingTypeface(command.TypefaceId);
        return false;
    }
    const uint8_t* bytes = stores.Bytes + command.TextOffset;
    const auto length = uint32_t(command.TextLength);
    // The text already holds 32-bit glyph ids, and trailing bytes that do not fill one are
    // dropped: a length of 10 gives 2 ids.
    if (command.GlyphIdFlag == 1) {
        // Copied: the stream's bytes need not be aligned for u32 reads.
        const uint32_t count = length / 4;
        auto* ids = static_cast<uint32_t*>(ThreadScratchArena::Allocate(count * sizeof(uint32_t), alignof(uint32_t)));
        if (!ids && count)
            return !LibraryLogger::LogAllocationFailure();
        if (count)
            std::memcpy(ids, bytes, count * sizeof(uint32_t));
        request.GlyphIds = ids;
        request.GlyphCount = count;
    } else {
        // Room for one id per byte. GetGlyphIndices lowers count to the ids it wrote, and the min
        // keeps a larger reported count from passing the buffer.
        auto* ids = static_cast<uint32_t*>(ThreadScratchArena::Allocate(length * sizeof(uint32_t), alignof(uint32_t)));
        if (!ids)
            return !LibraryLogger::LogAllocationFailure();
        uint32_t count = length;
        font->GetGlyphIndices(bytes, length, ids, &count);
        request.GlyphIds = ids;
        request.GlyphCount = std::min(count, length);
    }
    // Text that maps to no glyph draws nothing, and this case is not reported.
    if (request.GlyphCount == 0)
        return false;
    request.X = command.X;
    request.Y = command.Y;
    request.Depth = command.Z;
    request.Size = command.Size;
    std::memcpy(request.Color, command.Color, sizeof(request.Color));
    request.Font = font;
    std::memcpy(request.OutlineColor, command.OutlineColor, sizeof(request.OutlineColor));
    request.OutlineWidth = command.OutlineWidth;
    request.PositionsGiven = command.PositionsGiven ? 1 : 0;
    // The carried count is used only with given positions; otherwise it is zeroed.
    request.Carried = command.PositionsGiven ? command.Carried : 0;
    request.ColorGlyphOverride = command.ColorGlyphOverride;
    request.DistanceFieldChoice = command.DistanceFieldChoice;
    request.Positions = nullptr;
    // Positions the store does not hold for every glyph are laid out from
    // the advances instead of being read past the store.
    if (command.PositionsGiven && command.Carried != 0 && command.PositionIndex <= stores.PositionCount &&
        request.GlyphCount <= stores.PositionCount - command.PositionIndex)
        request.Positions = stores.Positions + command.PositionIndex;
    else
        request.PositionsGiven = 0;
    return true;
}

uint32_t TextPipelineShader(const GlyphRun& run)
{
    // A run without a font is drawn as a bitmap.
    if (!run.Font)
        return BitmapTextPipeline;
    const bool outlined = run.Outlined();
    switch (run.Font->GetRenderingAlgorithm(run.Size, outlined, StartsWithColorGlyph(run), run.DistanceFieldChoice)) {
    case TextMethodCpuSdf:
        // The outlined fields' shading lives in the rare program only, which
        // the outlined entry draws with; the others draw with the standard one.
        return outlined ? OutlinedSdfTextPipeline : SdfTextPipeline;
    case TextMethodGpuSdf:
        return outlined ? OutlinedSdfTextPipeline : GpuSdfTextPipeline;
    case TextMethodDescribedSdf:
        return OutlinedSdfTextPipeline;
    default:
        return BitmapTextPipeline;
    }
}

uint32_t TextAtlasSlot(const GlyphRun& run)
{
    // The slot comes from ChooseTextShader for the font's method, not from TextPipelineSlot. Only
    // a fontless run uses TextPipelineSlot.
    if (!run.Font)
        return TextPipelineSlot(BitmapTextPipeline);
    const bool outlined = run.Outlined();
    const uint32_t method =
        run.Font->GetRenderingAlgorithm(run.Size, outlined, StartsWithColorGlyph(run), run.DistanceFieldChoice);
    return ChooseTextShader(method, outlined).Slot;
}

uint32_t TextPipelineSlot(uint32_t shaderIndex)
{
    // Both distance-field pipelines without an outline use slot 2, the outlined one uses 3, and
    // all others use 1.
    switch (shaderIndex) {
    case SdfTextPipeline:
    case GpuSdfTextPipeline:
        return 2;
    case OutlinedSdfTextPipeline:
        return 3;
    default:
        return 1;
    }
}

uint32_t AppendTextDraw(FrameGeometry& lists, GlyphRun* run)
{
    if (lists.TextDraws.Size() >= MaxCollectionIndex) {
        // A 16-bit index would name another draw: the run is not drawn.
        LibraryLogger::LogAssert("collectionIndex is too large");
        return 0;
    }
    // The one-entry run array comes from frame scratch memory so that it lives until execution.
    auto* runs = static_cast<GlyphRun**>(FrameScratchMemory::Allocate(sizeof(GlyphRun*), alignof(GlyphRun*)));
    if (!runs)
        return !LibraryLogger::LogAllocationFailure();
    runs[0] = run;
    const uint32_t size = lists.TextDraws.Size();
    if (size == lists.TextDraws.Capacity()) {
        // Growth is 1.5 times, rounded, and at least one. Sizes 0, 1 and 4 grow to 1, 2 and 6. The
        // 64-bit product cannot overflow.
        const uint32_t grown = std::max(uint32_t((uint64_t(size) * 3 + 1) / 2), size + 1);
        if (!lists.TextDraws.Reserve(grown))
            return !LibraryLogger::LogAllocationFailure();
    }
    // Packed now, while the records are in the caches; only the packed
    // glyphs stay for execution, so the records can be the command's scratch.
    if (run->End > run->First) {
        const auto count = size_t(run->End - run->First);
        auto* quads = static_cast<GlyphQuadSource*>(
            FrameScratchMemory::Allocate(count * sizeof(GlyphQuadSource), alignof(GlyphQuadSource)));
        if (!quads)
            return !LibraryLogger::LogAllocationFailure();
        FileGlyphQuads(*run, quads, StartsWithColorGlyph(*run));
    }
    // The size after the push is the new entry's 1-based index.
    lists.TextDraws.PushBack(TextDrawEntry{runs, 1, 1, run->QuadCount});
    return lists.TextDraws.Size();
}

bool ReleaseColorGlyphWork(GlyphRun& run)
{
    bool released = false;
    for (PositionedGlyph* glyph = run.First; glyph != run.End; ++glyph) {
        GlyphRecord& record = glyph->Record;
        // The payload is nulled after freeing so that a second pass over the run does not free it
        // again.
        if (record.ColorKind == GlyphColorLayers && record.Payload) {
            FreeColorLayerList(static_cast<ColorLayerList*>(record.Payload));
            record.Payload = nullptr;
            released = true;
        } else if (record.ColorKind == GlyphColorPaint && PaintGlyphId(record) != UINT32_MAX) {
            // UINT32_MAX marks the paint id as given up, and such glyphs are skipped on a later
            // pass.
            SetPaintGlyphId(record, UINT32_MAX);
            released = true;
        }
    }
    return released;
}

void ClipGlyphRun(GlyphRun& run, const Rect& clip)
{
    const float left = clip.X;
    const float top = clip.Y;
    const float right = clip.X + clip.Width;
    const float bottom = clip.Y + clip.Height;
    // These values are screen units per unit of record width or height. With AtlasWidth 512 and
    // ScaleX 1, a 2-unit cut on the left moves U by 2/512.
    const float texelsX = run.AtlasWidth * run.ScaleX;
    const float texelsY = run.AtlasHeight * run.ScaleY;
    PositionedGlyph* kept = run.First;
    for (PositionedGlyph* glyph = run.First; glyph != run.End; ++glyph) {
        PositionedGlyph g = *glyph;
        float w = g.Record.Width * texelsX;
        float h = g.Record.Height * texelsY;
        // Glyphs that only touch an edge are dropped. A non-positive scale drops every glyph,
        // which keeps the divisions below from using zero.
        if (g.X >= right || g.Y >= bottom || g.X + w <= left || g.Y + h <= top || texelsX <= 0 || texelsY <= 0)
            continue;
        if (g.X < left) {
            const float cut = left - g.X;
            g.Record.U += cut / texelsX;
            g.Record.Width -= cut / texelsX;
            g.X = left;
            // w shrinks with the cut, so the right-edge test measures only what is left of the
            // glyph.
            w -= cut;
        }
        if (g.Y < top) {
            const float cut = top - g.Y;
            g.Record.V += cut / texelsY;
            g.Record.Height -= cut / texelsY;
            g.Y = top;
            h -= cut;
        }
        // A cut on the right or bottom shortens only the extent, because the texture origin stays
        // where it is.
        if (g.X + w > right)
            g.Record.Width -= (g.X + w - right) / texelsX;
        if (g.Y + h > bottom)
            g.Record.Height -= (g.Y + h - bottom) / texelsY;
        *kept++ = g;
    }
    // Kept glyphs are compacted forward in order, and entries past the new End are stale.
    run.End = kept;
    ComputeGlyphRunBounds(run);
}

} // namespace mirzel
