#pragma once

#include "memory/ScratchBlockRewind.h"
#include "prepass/Prepass.h"

// Text: one item per glyph run.

namespace mirzel {
namespace {

template <class Record> inline TextCommandFields Prepass::TextFields(const Record& r)
{
    TextCommandFields f{};
    f.PaintKind = r.PaintKind;
    f.X = r.X;
    f.Y = r.Y;
    f.Z = r.Z;
    std::memcpy(f.Color, &r.Color, sizeof(f.Color));
    f.Size = r.Size;
    f.GlyphIdFlag = r.TextEncoding;
    f.TypefaceId = uint32_t(r.StyleValue52);
    f.TextOffset = r.TextOffset;
    f.TextLength = r.TextLength;
    f.PositionsGiven = r.HasGlyphData;
    f.ColorGlyphOverride = r.StyleByte40;
    f.PositionIndex = r.FirstGlyph;
    f.Carried = int32_t(r.GlyphCount);
    if constexpr (std::is_same_v<Record, DrawTextCommand>) {
        f.DistanceFieldChoice = r.TextKind;
        std::memcpy(f.OutlineColor, &r.OutlineColor, sizeof(f.OutlineColor));
        f.OutlineWidth = r.OutlineWidth;
    } else {
        f.DistanceFieldChoice = r.StyleValue68;
    }
    return f;
}

// One item a run: each its own text draw, keyed by its method.
template <class Record> inline void Prepass::FileText(Record& r, const uint8_t* bytes, uint64_t index)
{
    constexpr uint8_t type = TypeOf<Record>();
    Count(CountTextRunsA, CountTextRunsB, CountCommandsA, CountCommandsB);
    // In place, before the run is resolved: its glyph runs carry the
    // colours to the executor, and a later processing finds them linear.
    Linearize(r.Color);
    if constexpr (std::is_same_v<Record, DrawTextCommand>)
        Linearize(r.OutlineColor);
    const OwnClipEntry* fixup = TakeFixup(index);
    const PrepassText* text = m_Env.Text;
    // A scene always gives text its fonts and lists (a library does not
    // start without its font manager); only a pre-pass run on its own
    // (the tests) has none.
    if (!text || !text->Lists) {
        ReportDeferred(type);
        return;
    }
    ThreadScratchScope scratch;
    // With frame memory in the secondary arena, all this command takes from
    // the scope arena is its own scratch: given back at its end, the next
    // command reuses the same cached memory instead of fresh lines.
    std::optional<ScratchBlockRewind> reuse;
    if (ThreadScratchArena::GetSecondary())
        reuse.emplace();
    const TextCommandFields fields = TextFields(r);
    std::optional<TextRunTraceScope> trace;
    if (fields.TextLength != 0)
        trace.emplace(text->SceneId, uint32_t(std::min<uint64_t>(fields.TextLength, UINT32_MAX)));
    GlyphRunRequest request;
    if (!ResolveTextRun(*text, m_Source.Text, fields, request))
        return;
    GlyphRunPointers runs;
    GlyphDrawer::RasterizeMissingGlyphs(text->UploadOwner, runs, request);
    for (GlyphRun* run : runs) {
        // Colour glyphs draw their layers into an internal layer of
        // their atlas texture; without one their work is given up (the
        // glyphs stay transparent). A scene always gives the layers: only
        // a pre-pass run on its own (the tests) has none.
        if (text->ColorGlyphs)
            text->ColorGlyphs->FileColorGlyphs(*run);
        else if (ReleaseColorGlyphWork(*run))
            ReportGap(GapColorGlyphLayers, "Colour glyph layers");
        if (fixup)
            ClipGlyphRun(*run, ScissorFixupToLocal(*fixup, m_Scale, m_Scaled));
        if (run->First == run->End)
            continue;
        const uint32_t shader = TextPipelineShader(*run);
        const uint32_t slot = TextAtlasSlot(*run);
        const uint32_t collection = AppendTextDraw(*text->Lists, run);
        if (collection == 0)
            continue;
        BatchItem item;
        item.Init(type, bytes);
        item.PipelineKey = Shape(shader, r.PaintKind);
        item.CollectionIndex = (uint64_t(collection & 0xFFFF) << 8) | 1;
        item.Bounds = Rect{run->Bounds[0], run->Bounds[1], run->Bounds[2], run->Bounds[3], run->Bounds[4]};
        AddTransformedBounds(item.Bounds);
        item.Overrides = OverrideGlyphCount | OverrideTextures;
        item.GlyphCount = run->QuadCount;
        item.Textures[slot] = run->AtlasTextureId;
        item.CompositeBatch = 1;
        InsertBatchItem(m_Batches, m_Marker, item, m_Env.AaClipping);
        item.Release();
    }
}

} // namespace
} // namespace mirzel
