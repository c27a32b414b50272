/*
 * Executes a layer's batches. Each state batch first requests the layer's target, sets its decoded
 * pipeline and binds the clip mask. Its commands then run either as runs of equal consecutive
 * types (composite batches, with text one command per run) or as one step for the whole batch.
 * RunStep sends each run to the executor table's row for its type, but it applies transforms
 * itself, skips retired types with an assert, reports rows without an executor once per type, and
 * stops the walk on types that end the layer. LastAppliedTransform, RawTransform and
 * TransformChanged carry across batches, so a transform applied in one batch holds for the batches
 * after it.
 */
#include "dispatch/CompositeBatchDispatch.h"

#include "backend/BackendBuffer.h"
#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "backend/PipelineDescTable.h"
#include "backend/StateHandler.h"
#include "logging/LibraryLogger.h"
#include "prepass/PipelineDecoding.h"
#include "recording/RecordedCommandType.h"
#include "recording/RecordedCommands.h"
#include "resources/SceneTracing.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

constexpr uint8_t SetTransformType = uint8_t(RecordedCommandType::SetTransformCommand);
constexpr uint8_t FillPathType = uint8_t(RecordedCommandType::FillPathCommand);

// Both text types; each such command gets a run of its own.
bool IsText(uint8_t type)
{
    return type == uint8_t(RecordedCommandType::DrawTextRunCommand) ||
           type == uint8_t(RecordedCommandType::DrawTextCommand);
}

// Types that end the layer: they have no executor and never reach here from
// the pre-pass.
bool AbortsLayer(uint8_t type)
{
    if (IsRetiredAsUnknown(type) || type == uint8_t(RecordedCommandType::PushMarkerCommand) ||
        type == uint8_t(RecordedCommandType::PopMarkerCommand))
        return true;
    return type >= ExecutorRowCount;
}

// Retired types that are not treated as unknown; they are skipped with an assert rather than
// ending the layer.
bool IsRetired(uint8_t type)
{
    return IsRetiredRecordedCommand(type) && !IsRetiredAsUnknown(type);
}

// Every live type that files an item has a row in MakeExecutorTable: only a
// table built by hand (the tests) lacks one.
static_assert(ExecutorRowCount <= 64, "a reported type is a bit of one 64-bit mask");

void ReportNotSupported(BatchDispatch& d, uint8_t type)
{
    // Example: type 5 uses bit 32, and once it is set, later runs of that type log nothing.
    // Without a mask, every run logs.
    const uint64_t bit = uint64_t(1) << type;
    if (d.ReportedTypes && (*d.ReportedTypes & bit))
        return;
    if (d.ReportedTypes)
        *d.ReportedTypes |= bit;
    LibraryLogger::LogParts(Logging::Error, RecordedCommandName(type), " is not supported yet!");
}

// Only the last transform of a run counts, and not at all when it is the
// one already applied.
void ApplyTransform(BatchDispatch& d, const uint8_t* command)
{
    // Compared by address, so reaching the same recorded command again applies nothing.
    if (command == d.LastAppliedTransform)
        return;
    SceneTraceScope trace(TraceApplyTransform, d.SceneId, SceneTracePayload{}, 0x40040);
    Matrix4 x;
    std::memcpy(x.M, command + offsetof(SetTransformCommand, Matrix), sizeof(x.M));
    Matrix4 t1;
    // t1 = M·X puts the recorded matrix under the layer's.
    MultiplyMatrix4x4(t1, d.LayerMatrix, x);
    Matrix4 n;
    std::memset(n.M, 0, sizeof(n.M));
    // n scales target pixels into 0..1: for an 800x600 target, x = 800 becomes 1.0.
    n.M[0] = 1.0f / d.TargetWidth;
    n.M[5] = 1.0f / d.TargetHeight;
    n.M[10] = 1.0f;
    n.M[15] = 1.0f;
    Matrix4 t2;
    MultiplyMatrix4x4(t2, n, t1);
    Vec2 scale{1.0f, 1.0f};
    // The recorded matrix's scale is used only when its M[15] is within 1e-5 of 1; otherwise the
    // scale is (1, 1).
    if (std::fabs(x.M[15] - 1.0f) <= 1e-5f)
        scale = GetMatrixScale(x);
    if (d.State && d.State->Top()) {
        const float clipScale[2] = {scale.X, scale.Y};
        // The clip transform is t1 as 64 raw bytes, in target pixels and not normalised.
        uint8_t clipTransform[64];
        std::memcpy(clipTransform, t1.M, sizeof(clipTransform));
        d.State->SetTransformAndClip(t2, clipScale, clipTransform);
        // Any listed entry of t2 above 1e-5 in magnitude marks the state as more than scale and
        // translation; the diagonal and entries 3, 7 and 11 are not checked.
        static constexpr int OffDiagonal[] = {1, 2, 4, 6, 8, 9, 12, 13, 14};
        uint8_t kind = 0;
        for (int i : OffDiagonal)
            kind |= std::fabs(t2.M[i]) > 1e-5f ? 1 : 0;
        d.State->Top()->NotScaleTranslate = kind;
    }
    // RawTransform, LastAppliedTransform and TransformChanged update even when there is no top
    // state.
    d.RawTransform = x;
    d.LastAppliedTransform = command;
    d.TransformChanged = 1;
}

// Runs one step; false when its type ends the layer.
bool RunStep(BatchDispatch& d, uint8_t type, const ExecutorRun& run)
{
    // Checked first, so a type past the table is never used as a row index below.
    if (AbortsLayer(type)) {
        LibraryLogger::LogError("Encountered unknown recorded command - aborting command buffer execution!");
        return false;
    }
    if (IsRetired(type)) {
        LibraryLogger::LogAssert("This command no longer exists!");
        return true;
    }
    // A run of transforms applies only its last. A single batch passes its whole list, and a run
    // of length 0 falls back to the batch's last command.
    if (type == SetTransformType) {
        const uint8_t* last = run.Length ? run.Commands[run.Length - 1] : nullptr;
        if (!last && run.Batch && run.Batch->Commands.Count)
            last = run.Batch->Commands[run.Batch->Commands.Count - 1];
        if (last)
            ApplyTransform(d, last);
        return true;
    }
    const CompositeExecutor row = d.Executors->Rows[type];
    // A row without an executor does not end the layer.
    if (!row) {
        ReportNotSupported(d, type);
        return true;
    }
    row(d.Executors->User, run);
    return true;
}

void EmptyPending(BatchDispatch& d)
{
    if (d.Hooks)
        d.Hooks->EmptyPendingDraw();
}

// Composite runs: consecutive commands of one type; text one at a time.
bool WalkComposite(BatchDispatch& d, const BatchItem& batch)
{
    const uint8_t* const* commands = batch.Commands.Data();
    const uint32_t count = batch.Commands.Count;
    uint32_t textCount = 0;
    for (uint32_t position = 0; position < count;) {
        // A command's type is its first byte.
        const uint8_t type = *commands[position];
        uint32_t length = 1;
        if (!IsText(type)) {
            // Extends the run while the next command has the same type; for example, types A A B A
            // give runs of 2, 1 and 1.
            while (position + length < count && *commands[position + length] == type)
                ++length;
        }
        ExecutorRun run{commands + position, length, &batch, 0};
        if (IsText(type)) {
            // Text commands are counted across the batch. The k-th takes CollectionIndices[k] - 1,
            // so the third with index 5 gets 4; one past the list gets 0.
            const uint32_t k = textCount++;
            run.TextDrawIndex = k < batch.CollectionIndices.Count ? batch.CollectionIndices[k] - 1 : 0;
        }
        if (!RunStep(d, type, run))
            return false;
        position += length;
    }
    return true;
}

bool WalkSingle(BatchDispatch& d, const BatchItem& batch)
{
    const uint8_t type = batch.Type;
    // Length stays 0 except for paths and transforms, and the executors then read the batch.
    ExecutorRun run{batch.Commands.Data(), 0, &batch, 0};
    if (type == FillPathType) // paths take the whole batch
        run.Length = batch.Commands.Count;
    if (type == SetTransformType)
        run.Length = batch.Commands.Count;
    // A text batch uses its first collection index minus 1; with no indices it uses 0.
    if (IsText(type) && batch.CollectionIndices.Count)
        run.TextDrawIndex = batch.CollectionIndices[0] - 1;
    return RunStep(d, type, run);
}

} // namespace

bool DispatchBatches(BatchDispatch& d, const BatchItem* batches, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const BatchItem& batch = batches[i];
        const bool composite = batch.CompositeBatch != 0;
        // Composite batches get a debug group, closed after their walk.
        if (composite && d.Commands)
            d.Commands->PushDebugGroup("Composite Batch");
        // State is applied only when the batch asks for it and the state, the pipeline table and a
        // top state all exist.
        if (batch.AppliesState && d.State && d.Pipelines && d.State->Top()) {
            if (batch.AaClip && d.AaClipping)
                d.State->SetScissorBounds(d.ScissorBounds);
            if (d.Context && d.Target) {
                bool resend = false;
                SetRenderTarget(*d.Context, *d.Target, ClearRequest{},
                                d.ResendRenderTarget ? *d.ResendRenderTarget : resend);
            }
            // The decoded pipeline depends on the clipping mode, the target format and whether the
            // batch writes colour.
            const PipelineStateDesc desc = DecodeBatchPipeline(*d.Pipelines, batch.PipelineKey, d.AaClipping,
                                                               d.StencilClipping, d.TargetFormat, batch.WritesColour);
            if (d.Context)
                SetPipeline(*d.Context, desc, d.DefaultSamplerId);
            else
                d.State->SetPipelineDesc(desc);
            BindLayerClipMask(*d.State, d.ClipMasks, d.AaClipping);
        }
        EmptyPending(d);
        std::optional<ScissorScope> scope;
        // The scissor scope lasts for the batch's walk and is ended before the next batch sets its
        // state.
        if (d.State && d.State->Top())
            scope.emplace(*d.State, batch.PaintExtra == 0 || batch.PaintExtra == PaintExtraNone);
        const bool ok = composite ? WalkComposite(d, batch) : WalkSingle(d, batch);
        // The end of a composite batch runs even when a command ended the
        // layer, so that its reserved draw is not lost and its group closes.
        if (composite) {
            if (d.Hooks)
                d.Hooks->FlushPendingDraw();
            EmptyPending(d);
            if (d.Commands)
                d.Commands->PopDebugGroup(1);
        }
        scope.reset();
        if (!ok)
            return false;
    }
    return true;
}

} // namespace mirzel
