/*
 * Turns one entry of the frame's text list into batched glyph-quad draws. ExecuteDrawText takes
 * the method, shader, sampler, data-block value and outline data from the entry's first run, opens
 * a DrawRun, and walks the runs in order, adding one colour entry per run. When a run's atlas
 * texture differs from the current group's, it finishes the group through the draw callback and
 * rebinds the atlas. The callback reserves the group's quads with AllocateGlyphQuads and submits
 * them. BindAtlas flushes pending deferred quads before the bound texture or sampler changes.
 */
#include "text/TextDrawExecutor.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "execution/DrawRun.h"
#include "geometry/FrameGeometry.h"
#include "logging/LibraryLogger.h"
#include "resources/ResourceTracing.h"
#include "resources/ScratchBufferManager.h"
#include "text/GlyphRun.h"
#include "text/Typeface.h"

namespace mirzel {

namespace {

using Logging::LibraryLogger;

constexpr uint32_t ColorGlyphBlockValue = 8;
// Eight floats filled by WriteTextOutlineData, 8 × 4 bytes, passed to Begin only when the run is
// outlined.
constexpr uint32_t OutlineDataBytes = 32;

// Filters 0, 1 and 2 index the predefined samplers directly; any larger value is logged and falls
// back to filter 2's sampler.
uint32_t TextSampler(const TextDrawInputs& inputs, uint32_t filter)
{
    if (filter <= 2)
        return inputs.Samplers[filter];
    LibraryLogger::Log(Logging::Warning, "Unknown sampling filter!");
    return inputs.Samplers[2];
}

// Deferred glyph quads sample what is bound when they are drawn: they are
// drawn before the atlas or sampler changes under them.
void BindAtlas(ExecutorTarget& target, uint32_t slot, uint32_t texture, uint32_t sampler)
{
    StateHandler& state = target.Context.State();
    const DrawState* top = state.Top();
    // With no state on the stack there is nothing bound to flush; when the slot already holds this
    // texture and sampler, pending quads keep batching.
    if (top && (top->Textures[slot] != texture || top->Samplers[slot] != sampler))
        FlushPendingDraw(target.Context, target.Pending);
    state.SetSampler(slot, sampler);
    state.SetTexture(slot, texture);
}

} // namespace

// Each run is reserved on its own and then folded into record: a reservation landing in the same
// vertex and index buffers as the last range extends that range instead of adding one, so runs
// that fit one buffer pair end up as a single range. A failure returns at once and leaves record
// with the ranges made so far.
bool AllocateGlyphQuads(ScratchBufferManager& geometry, GlyphRun* const* runs, uint32_t count, DrawCallRecord& record,
                        BackendResourceBuffer& resources)
{
    for (uint32_t i = 0; i < count; ++i) {
        const GlyphRun& run = *runs[i];
        // Only runs filed for drawing have their glyphs packed.
        if (!run.Quads || run.QuadCount == 0)
            return !LibraryLogger::LogAssert("Internal error setting Glyphs for rendering");
        const uint64_t glyphs = run.QuadCount;
        // The limit is per run: 16383 glyphs make 65532 vertices and pass, while 16384 make 65536,
        // more than 0xFFFF, and are rejected.
        if (4 * glyphs > 0xFFFF)
            return !LibraryLogger::LogAssert(
                "Glyphs rendering contains vertices that cannot be addressed with 16-bit indices!");
        // Reserved into its own record so the single range it yields can be checked and merged
        // below.
        DrawCallRecord reserved;
        if (!geometry.AllocateKind(1, uint32_t(4 * glyphs), uint32_t(6 * glyphs), GK_GlyphQuads,
                                   "Unable to allocate vb/ib for glyphs!", reserved, resources))
            return false;
        if (reserved.Ranges.Size() != 1)
            return !LibraryLogger::LogAssert(
                "Only 1 glyph collection was being processed, so only 1 buffer data must exist!");
        const PageRange& range = reserved.Ranges[0];
        PageRange* last = record.Ranges.Empty() ? nullptr : &record.Ranges[record.Ranges.Size() - 1];
        // Example: runs of 3 and 5 glyphs landing in the same buffers give one range whose item
        // and index counts are the sums of both reservations.
        if (last && last->VertexBufferId == range.VertexBufferId && last->IndexBufferId == range.IndexBufferId) {
            last->ItemCount += range.ItemCount;
            last->IndexCount += range.IndexCount;
        } else if (!record.Ranges.PushBack(range)) {
            return !LibraryLogger::LogAllocationFailure();
        }
    }
    // Set only after every run succeeded; on failure the draw callback discards the record.
    record.IndexFormat = IndexFormat16;
    record.Kind = GK_GlyphQuads;
    record.GeometryPresent = 1;
    return true;
}

// Returns without drawing when the index is out of range, the entry has no runs, its first run has
// no typeface, or no draw state is on the stack. Tracing starts only after these checks, so each
// begin below is paired with an end.
void ExecuteDrawText(ExecutorTarget& target, const TextDrawInputs& inputs, uint32_t index)
{
    FrameGeometry& lists = target.Lists;
    if (index >= lists.TextDraws.Size())
        return;
    const TextDrawEntry& entry = lists.TextDraws[index];
    if (entry.Count == 0 || !entry.Runs || !entry.Runs[0] || !entry.Runs[0]->Font)
        return;
    BackendCommandContext& context = target.Context;
    const DrawState* top = context.State().Top();
    if (!top)
        return;
    TraceExecutorBegin(TraceDrawText, target.SceneId, entry.Count);

    const GlyphRun& first = *entry.Runs[0];
    Typeface& font = *first.Font;
    // Only the first run decides method, shader, sampler, block value and outline data; later runs
    // in the entry share them and differ only in colour and atlas texture.
    const bool outlined = first.Outlined();
    const bool colorGlyphs = StartsWithColorGlyph(first);
    const uint32_t method = font.GetRenderingAlgorithm(first.Size, outlined, colorGlyphs, first.DistanceFieldChoice);
    const TextShaderChoice shader = ChooseTextShader(method, outlined);
    const uint32_t sampler = TextSampler(inputs, font.GetSamplingFilter());

    // Colour glyphs without an override, or a typeface of the described-colour algorithm, use
    // ColorGlyphBlockValue; a linear colour target then adds 1, so the value is one of 0, 1, 8 or
    // 9.
    uint32_t blockValue = 0;
    if ((colorGlyphs && first.ColorGlyphOverride == 0) ||
        font.GetRenderingAlgorithm() == RenderingAlgorithm::DescribedColor)
        blockValue = ColorGlyphBlockValue;
    if (target.LinearColorTarget)
        blockValue += 1;

    // Zeroed so a run without an outline still passes defined data; its byte size of 0 keeps it
    // out of the block.
    float outline[8] = {};
    if (outlined)
        WriteTextOutlineData(font.RenderingInputs(), method, first, outline);
    // Read from the top state before the run begins and captured for every group's submission.
    const float scaleX = top->ClipScale[0];
    const float scaleY = top->ClipScale[1];

    DrawRun run(target, false);
    // When Begin fails nothing is drawn, but the trace opened above is still closed.
    if (!run.Begin(outline, outlined ? OutlineDataBytes : 0, blockValue)) {
        TraceExecutorEnd(TraceDrawText, target.SceneId, entry.Count);
        return;
    }
    // Draws runs firstRun to firstRun + runs - 1 of the entry. A failed reservation returns true
    // like a success, so only that group is lost; Submit's result is passed back unchanged.
    const auto draw = [&](uint32_t firstRun, uint32_t runs) {
        DrawCallRecord record;
        if (!AllocateGlyphQuads(target.Geometry, entry.Runs + firstRun, runs, record, context.Resources()))
            return true; // the group is not drawn; the others are
        GeometryDrawRecord geometry = MakeGeometryDrawRecord(firstRun, scaleX, scaleY, inputs.FlipV);
        geometry.Second = index;
        return run.Submit(record, geometry, false);
    };
    // The first group is bound before the loop; each texture change below finishes the current
    // group first, so its quads draw with the atlas that was bound when they were added.
    uint32_t groupTexture = uint32_t(first.AtlasTextureId);
    BindAtlas(target, shader.Slot, groupTexture, sampler);
    for (uint32_t r = 0; r < entry.Count; ++r) {
        GlyphRun& glyphs = *entry.Runs[r];
        if (uint32_t(glyphs.AtlasTextureId) != groupTexture) {
            run.Finish(draw);
            groupTexture = uint32_t(glyphs.AtlasTextureId);
            BindAtlas(target, shader.Slot, groupTexture, sampler);
        }
        float color[4];
        PremultiplyTextColor(glyphs.Color, color);
        uint32_t word = 0;
        // Entry is handed the draw callback as well; a false result stops adding runs, but the
        // runs already added are still finished below.
        if (!run.Entry(color, 0.0f, shader.ShaderCode, word, draw))
            break;
        // The packed word Entry produced is stored on the run, which is why runs are reached
        // through a non-const reference.
        glyphs.DrawWord = word;
        run.Added(r);
    }
    run.Finish(draw);
    TraceExecutorEnd(TraceDrawText, target.SceneId, entry.Count);
}

} // namespace mirzel
