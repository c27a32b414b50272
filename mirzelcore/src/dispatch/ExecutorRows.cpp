/*
 * Adapts the executor table's single row signature to each executor's own. A row either forwards
 * the run's command list, converts it into typed records in scratch memory, takes the batch's
 * first command, or takes the whole batch. Every row reads its ExecutorRowContext from the table's
 * User pointer. That context supplies the target and the optional per-layer parts (clip context,
 * paths, text, sublayers, blur and hooks), and rows whose part is null do nothing.
 * MakeExecutorTable fills the type-to-row table once from the static list and stamps the caller's
 * context into each copy it returns.
 */
#include "dispatch/ExecutorRows.h"
#include "execution/BlurEffectExecutor.h"

#include "execution/ImageExecutors.h"
#include "execution/ImageRectExecutor.h"
#include "execution/ImageShapeExecutors.h"
#include "execution/PathExecutors.h"
#include "execution/QuadExecutor.h"
#include "execution/RectExecutors.h"
#include "execution/RepeatedShaderFill.h"
#include "execution/ShaderFill.h"
#include "execution/ShapeExecutors.h"
#include "execution/YuvImageExecutor.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"
#include "prepass/PrepassAdjustments.h"
#include "recording/RecordedCommandType.h"

namespace mirzel {

namespace {

using Type = RecordedCommandType;

// The User pointer of every table built here is an ExecutorRowContext.
ExecutorTarget& TargetOf(void* user)
{
    return *static_cast<ExecutorRowContext*>(user)->Target;
}

// A run's command pointers as records of their type. They live in the scope
// scratch memory, which the frame rewinds after each top-level buffer; the
// executors may keep scope allocations of their own across a run, so none
// is rewound here.
template <class Record> class TypedRun {
public:
    // An empty run or a missing list leaves the conversion empty and false, so the row calls
    // nothing.
    explicit TypedRun(const ExecutorRun& run)
    {
        if (run.Length == 0 || !run.Commands)
            return;
        // The byte size is computed in 64 bits, so a long run cannot wrap it.
        auto* records = static_cast<const Record**>(
            ThreadScratchArena::Allocate(uint64_t(run.Length) * sizeof(const Record*), alignof(const Record*)));
        // On allocation failure the conversion stays empty, and the executor is skipped for this
        // run only.
        if (!records) {
            Logging::LibraryLogger::LogAllocationFailure();
            return;
        }
        // The pointers are reinterpreted, not copied, so the records stay where the recorded
        // buffer holds them.
        for (uint32_t i = 0; i < run.Length; ++i)
            records[i] = reinterpret_cast<const Record*>(run.Commands[i]);
        m_Records = records;
        m_Count = run.Length;
    }

    const Record* const* Records() const { return m_Records; }
    uint32_t Count() const { return m_Count; }
    // True for any non-empty conversion.
    explicit operator bool() const { return m_Count != 0; }

private:
    const Record** m_Records = nullptr;
    uint32_t m_Count = 0;
};

// Rectangles and hairlines share a record layout; the executor tells them
// apart by the first record's type.
void FillRects(void* user, const ExecutorRun& run)
{
    // These executors take the raw pointer list and length; an empty run calls nothing.
    if (run.Length != 0 && run.Commands)
        ExecuteFillRect(TargetOf(user), run.Commands, run.Length, false, false, nullptr);
}

void FillCircles(void* user, const ExecutorRun& run)
{
    if (run.Length != 0 && run.Commands)
        ExecuteFillCircle(TargetOf(user), run.Commands, run.Length, false, nullptr);
}

void FillRoundedRects(void* user, const ExecutorRun& run)
{
    if (run.Length != 0 && run.Commands)
        ExecuteFillRoundedRect(TargetOf(user), run.Commands, run.Length, false, nullptr);
}

void FillEllipses(void* user, const ExecutorRun& run)
{
    // Typed rows convert the list through TypedRun before calling their executor.
    if (TypedRun<FillEllipseCommand> records{run})
        ExecuteFillEllipse(TargetOf(user), records.Records(), records.Count());
}

void FillQuads(void* user, const ExecutorRun& run)
{
    if (TypedRun<FillQuadCommand> records{run})
        ExecuteFillQuad(TargetOf(user), records.Records(), records.Count(), false, nullptr);
}

// A clear is a batch of its own: the batch's first command.
void Clear(void* user, const ExecutorRun& run)
{
    // The first entry of the list is used even when the run's length is 0, as for a single batch;
    // a null entry is skipped.
    if (!run.Commands || !run.Commands[0])
        return;
    const auto& context = *static_cast<ExecutorRowContext*>(user);
    // Clears use the target size kept in the context.
    ExecuteClear(*context.Target, *reinterpret_cast<const ClearCommand*>(run.Commands[0]), context.TargetWidth,
                 context.TargetHeight);
}

void StrokeRects(void* user, const ExecutorRun& run)
{
    if (TypedRun<StrokeRectCommand> records{run})
        ExecuteStrokeRect(TargetOf(user), records.Records(), records.Count());
}

void StrokeCircles(void* user, const ExecutorRun& run)
{
    if (TypedRun<StrokeCircleCommand> records{run})
        ExecuteStrokeCircle(TargetOf(user), records.Records(), records.Count());
}

void StrokeRoundedRects(void* user, const ExecutorRun& run)
{
    if (TypedRun<StrokeRoundedRectCommand> records{run})
        ExecuteStrokeRoundedRect(TargetOf(user), records.Records(), records.Count());
}

void StrokeEllipses(void* user, const ExecutorRun& run)
{
    if (TypedRun<StrokeEllipseCommand> records{run})
        ExecuteStrokeEllipse(TargetOf(user), records.Records(), records.Count());
}

void DrawImages(void* user, const ExecutorRun& run)
{
    if (run.Length != 0 && run.Commands)
        ExecuteDrawImage(TargetOf(user), run.Commands, run.Length, false, nullptr);
}

void DrawImagesRepeated(void* user, const ExecutorRun& run)
{
    if (TypedRun<DrawImageRepeatedCommand> records{run})
        ExecuteDrawImageRepeated(TargetOf(user), records.Records(), records.Count(), false, nullptr);
}

// YUV images draw one at a time: the executor takes the batch's whole list.
void DrawYuvaImages(void* user, const ExecutorRun& run)
{
    // The run itself is ignored: the whole batch list is converted, so even a length-0 single
    // batch reaches the executor with all its commands.
    if (!run.Batch)
        return;
    const ExecutorRun whole{run.Batch->Commands.Data(), run.Batch->Commands.Count, run.Batch, 0};
    if (TypedRun<DrawYUVAImageCommand> records{whole})
        ExecuteDrawYUVAImage(TargetOf(user), records.Records(), records.Count());
}

void DrawImagesRounded(void* user, const ExecutorRun& run)
{
    if (TypedRun<DrawImageRoundedCommand> records{run})
        ExecuteDrawImageRounded(TargetOf(user), records.Records(), records.Count());
}

void DrawImagesInCircles(void* user, const ExecutorRun& run)
{
    if (TypedRun<DrawImageCircleCommand> records{run})
        ExecuteDrawImageCircle(TargetOf(user), records.Records(), records.Count());
}

void DrawImagesInEllipses(void* user, const ExecutorRun& run)
{
    if (TypedRun<DrawImageEllipseCommand> records{run})
        ExecuteDrawImageEllipse(TargetOf(user), records.Records(), records.Count());
}

// The rows below take the batch's first command; the batching keeps their
// batches to one command each.
template <class Record> const Record* FirstOf(const ExecutorRun& run)
{
    // Null when there is no list or its first entry is null, and the calling row then does
    // nothing.
    return run.Commands && run.Commands[0] ? reinterpret_cast<const Record*>(run.Commands[0]) : nullptr;
}

void DrawImageRoundedEx(void* user, const ExecutorRun& run)
{
    if (const auto* record = FirstOf<DrawImageRoundedExCommand>(run))
        ExecuteDrawImageRoundedEx(TargetOf(user), *record);
}

void DrawImageCircleEx(void* user, const ExecutorRun& run)
{
    if (const auto* record = FirstOf<DrawImageCircleExCommand>(run))
        ExecuteDrawImageCircleEx(TargetOf(user), *record);
}

void DrawImageEllipseEx(void* user, const ExecutorRun& run)
{
    if (const auto* record = FirstOf<DrawImageEllipseExCommand>(run))
        ExecuteDrawImageEllipseEx(TargetOf(user), *record);
}

void DrawImageRect(void* user, const ExecutorRun& run)
{
    const auto& context = *static_cast<ExecutorRowContext*>(user);
    // The image-rect and image-at rows also pass the layer from the context.
    if (const auto* record = FirstOf<DrawImageRectCommand>(run))
        ExecuteDrawImageRect(*context.Target, *record, context.Layer);
}

void DrawImageAt(void* user, const ExecutorRun& run)
{
    const auto& context = *static_cast<ExecutorRowContext*>(user);
    if (const auto* record = FirstOf<DrawImageAtCommand>(run))
        ExecuteDrawImageAt(*context.Target, *record, context.Layer);
}

// Clip rows take the batch: clip items stay standalone.
template <void (*Execute)(ExecutorTarget&, ClipLayerContext&, const BatchItem&)>
void Clip(void* user, const ExecutorRun& run)
{
    const auto& context = *static_cast<ExecutorRowContext*>(user);
    // Without a batch or a clip context, the clip command is skipped without a log.
    if (run.Batch && context.Clips)
        Execute(*context.Target, *context.Clips, *run.Batch);
}

// A reset ignores the run; it only needs the clip context.
void ResetClip(void* user, const ExecutorRun&)
{
    const auto& context = *static_cast<ExecutorRowContext*>(user);
    if (context.Clips)
        ExecuteResetClip(*context.Target, *context.Clips);
}

void FillRectWithShader(void* user, const ExecutorRun& run)
{
    if (const auto* record = FirstOf<FillRectWithShaderCommand>(run))
        ExecuteFillRectWithShader(TargetOf(user), *record);
}

void FillRectWithRepeatedShader(void* user, const ExecutorRun& run)
{
    if (const auto* record = FirstOf<FillRectWithRepeatedShaderCommand>(run))
        ExecuteFillRectWithRepeatedShader(TargetOf(user), *record);
}

template <class Record> void ApplyBlurEffect(void* user, const ExecutorRun& run)
{
    const auto& context = *static_cast<ExecutorRowContext*>(user);
    // One template serves both blur types; the layer to blur is named by the context's target
    // image id and layer.
    if (const auto* record = FirstOf<Record>(run))
        ExecuteApplyBlurEffect(*context.Target, context.Blur, BlurEffectLayer{context.TargetImageId, context.Layer},
                               *record);
}

// Fills carry the batch's path render method; a stroke is a batch of its own.
void FillPaths(void* user, const ExecutorRun& run)
{
    const auto& context = *static_cast<ExecutorRowContext*>(user);
    // A run without a batch uses render method 0.
    if (TypedRun<FillPathCommand> records{run})
        ExecuteFillPath(*context.Target, records.Records(), records.Count(),
                        run.Batch ? run.Batch->RenderMethod : uint8_t(0), context.Paths);
}

void StrokePath(void* user, const ExecutorRun& run)
{
    const auto& context = *static_cast<ExecutorRowContext*>(user);
    // The width passed is EffectiveStrokeWidth of the recorded width and the tessellation scale's
    // X and Y, not the recorded width itself.
    if (const auto* record = FirstOf<StrokePathCommand>(run))
        ExecuteStrokePath(*context.Target, *record,
                          EffectiveStrokeWidth(record->StrokeWidth, record->TessellationScale.X,
                                               record->TessellationScale.Y),
                          context.Paths);
}

// A sublayer batch holds its one DrawSublayerCommand.
void DrawSublayer(void* user, const ExecutorRun& run)
{
    const auto& context = *static_cast<ExecutorRowContext*>(user);
    // Needs both the command and a sublayer router; without a batch the collection index falls
    // back to 0.
    if (const auto* record = FirstOf<DrawSublayerCommand>(run); record && context.Sublayers)
        RouteSublayerDraw(*context.Target, *context.Sublayers, *record, run.Batch ? run.Batch->CollectionIndex : 0);
}

// The referenced layers are drawn in between: what they bound is not the
// layer's any more.
void DrawCommandBuffers(void* user, const ExecutorRun& run)
{
    auto& context = *static_cast<ExecutorRowContext*>(user);
    // Without hooks, nested buffers are not drawn.
    if (!context.Hooks || !run.Commands)
        return;
    // A batch of its own passes its one command without a length.
    const uint32_t count = run.Length ? run.Length : (run.Commands[0] ? 1u : 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* record = reinterpret_cast<const DrawCommandBufferCommand*>(run.Commands[i]);
        // A nested buffer that fails ends the loop, and the rest of the run is skipped.
        if (!context.Hooks->DrawNestedBuffer(record->NestedBufferIndex))
            return;
        // Set after each nested buffer, so the layer's next vertex-stage block is written again.
        context.Target->TransformChanged = 1;
    }
}

// Text draws one command at a time, by its text draw.
void DrawText(void* user, const ExecutorRun& run)
{
    auto& context = *static_cast<ExecutorRowContext*>(user);
    // Text takes its draw index from the run, not from a command pointer.
    ExecuteDrawText(*context.Target, context.Text, run.TextDrawIndex);
}

// One entry of the type-to-executor list.
struct Row {
    Type RowType;
    CompositeExecutor Executor;
};

// Rows not listed stay null.
constexpr Row Rows[] = {
    {Type::FillRectCommand, FillRects},
    {Type::FillCircleCommand, FillCircles},
    {Type::FillRoundedRectCommand, FillRoundedRects},
    {Type::FillEllipseCommand, FillEllipses},
    {Type::FillQuadCommand, FillQuads},
    {Type::ClearCommand, Clear},
    {Type::ClipRectCommand, Clip<ExecuteClipRect>},
    {Type::ResetClipCommand, ResetClip},
    {Type::ClipQuadCommand, Clip<ExecuteClipQuad>},
    {Type::ClipRoundedRectCommand, Clip<ExecuteClipRoundedRect>},
    {Type::ClipCircleCommand, Clip<ExecuteClipCircle>},
    {Type::ClipImageCommand, Clip<ExecuteClipImage>},
    {Type::ClipImageExCommand, Clip<ExecuteClipImageEx>},
    {Type::ClipPathCommand, Clip<ExecuteClipPath>},
    {Type::ClipRectWithScissorsCommand, Clip<ExecuteClipRectWithScissors>},
    {Type::StrokeRectCommand, StrokeRects},
    {Type::StrokeCircleCommand, StrokeCircles},
    {Type::StrokeRoundedRectCommand, StrokeRoundedRects},
    {Type::StrokeEllipseCommand, StrokeEllipses},
    {Type::DrawImageCommand, DrawImages},
    {Type::DrawImageRepeatedCommand, DrawImagesRepeated},
    {Type::DrawYUVAImageCommand, DrawYuvaImages},
    {Type::FillHairlineRectCommand, FillRects},
    {Type::DrawImageRoundedCommand, DrawImagesRounded},
    {Type::DrawImageCircleCommand, DrawImagesInCircles},
    {Type::DrawImageEllipseCommand, DrawImagesInEllipses},
    {Type::DrawImageRoundedExCommand, DrawImageRoundedEx},
    {Type::DrawImageRectCommand, DrawImageRect},
    {Type::DrawImageAtCommand, DrawImageAt},
    {Type::DrawImageCircleExCommand, DrawImageCircleEx},
    {Type::DrawImageEllipseExCommand, DrawImageEllipseEx},
    {Type::FillRectWithShaderCommand, FillRectWithShader},
    {Type::FillRectWithRepeatedShaderCommand, FillRectWithRepeatedShader},
    {Type::ApplyBlurEffectCommand, ApplyBlurEffect<ApplyBlurEffectCommand>},
    {Type::ApplyBlurEffectInRectCommand, ApplyBlurEffect<ApplyBlurEffectInRectCommand>},
    {Type::FillPathCommand, FillPaths},
    {Type::StrokePathCommand, StrokePath},
    {Type::DrawSublayerCommand, DrawSublayer},
    {Type::DrawCommandBufferCommand, DrawCommandBuffers},
    {Type::DrawTextRunCommand, DrawText},
    {Type::DrawTextCommand, DrawText},
};

} // namespace

// Each call returns a copy of the shared table with User set to `context`, which must outlive
// every use of the table.
ExecutorTable MakeExecutorTable(ExecutorRowContext& context)
{
    // Filled once: every layer of every frame asks for the same rows.
    static const ExecutorTable filled = [] {
        // Built in a function-local static, whose initialisation C++ runs only once even when
        // threads race.
        ExecutorTable rows;
        for (const Row& row : Rows)
            rows.Rows[uint32_t(row.RowType)] = row.Executor;
        return rows;
    }();
    // Copied, so setting User never touches the shared table.
    ExecutorTable table = filled;
    table.User = &context;
    return table;
}

} // namespace mirzel
