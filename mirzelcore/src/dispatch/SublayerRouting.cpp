/*
 * Draws a layer's sublayer commands. RouteSublayerDraw finds the command's layer by buffer id and
 * checks its region, area and compositor. It then draws the layer as a simple sublayer (the last
 * image command of its buffer), shows a result rendered ahead of time, runs the sublayer's
 * shaders, or composes its resolved target region. ExecuteDrawSublayer runs before the batches and
 * stores results in the AheadOfTimeList entries, which RouteSublayerDraw later reads by 1-based
 * index. Each path that pushes draw state pops it again and sets TransformChanged when sublayer
 * transforms went into that state.
 */
#include "dispatch/SublayerRouting.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "backend/StateHandler.h"
#include "base/LibrarySettings.h"
#include "dispatch/SublayerShaderSteps.h"
#include "execution/DrawReports.h"
#include "execution/ExecutorImages.h"
#include "execution/ImageRun.h"
#include "execution/TextureSampling.h"
#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "math/Tolerances.h"
#include "prepass/PipelineDecoding.h"
#include "recording/CommandBufferImpl.h"
#include "recording/RecordedCommandWalker.h"
#include "recording/RecordedCommands.h"
#include "recording/Shader.h"
#include "recording/ShaderMargins.h"
#include "resources/SceneTracing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Internal layers (own paths) have no buffer.
bool HasContent(const LayerRecord& layer)
{
    // A layer counts when it has a recorded buffer or its PathSource equals 1; FindSublayer never
    // returns a layer failing this.
    return layer.Buffer || layer.PathSource == 1;
}

const LayerRecord* FindSublayer(const SublayerRouting& routing, int32_t bufferId)
{
    // The index is used only when it covers this exact layer array and count; otherwise a linear
    // scan returns the first layer with content and a matching buffer id.
    if (routing.Index && routing.Index->Covers(routing.Layers, routing.LayerCount)) {
        const int64_t index =
            routing.Index->First(uint32_t(bufferId), [&](uint32_t i) { return HasContent(routing.Layers[i]); });
        // A negative index from the lookup means no layer with content matched.
        return index < 0 ? nullptr : &routing.Layers[index];
    }
    for (uint32_t i = 0; i < routing.LayerCount; ++i) {
        const LayerRecord& layer = routing.Layers[i];
        if (HasContent(layer) && layer.BufferId == uint32_t(bufferId))
            return &layer;
    }
    return nullptr;
}

// The image a simple sublayer shows: the last image command wins.
struct SimpleImageRecord {
    TextureRecord Texture{};
    Rect Source{};
    Rect Destination{};
    int32_t PaintKind = 0;
    int32_t Sampling = 0;
    // A repeated image command replaces this default, setting the last field to 1 where the
    // default has 0.
    TilingDescription Tiling{15, 0.0f, 0.0f, 1.0f, 1.0f, 0};
    int32_t ImageId = -1;
    // Set from the image command's Alpha; DrawSimpleSublayer multiplies the command's alpha by it.
    uint32_t Opacity = 0;
    bool TransformApplied = false;

    // Backend ids start invalid, so DrawSimpleSublayer can detect a sublayer with no found image
    // by TextureId == InvalidBackendId.
    SimpleImageRecord()
    {
        Texture.TextureId = InvalidBackendId;
        Texture.Render.ColorId = InvalidBackendId;
        Texture.Render.DepthStencilId = InvalidBackendId;
        Texture.Render.ResolveId = InvalidBackendId;
        Texture.Desc.SampleCount = 1;
    }
};

template <class Command> void ReadImage(ExecutorTarget& target, const Command& command, SimpleImageRecord& record)
{
    // PaintKind is taken even when the image is missing, while the id, texture and rectangles keep
    // their earlier values; a missing later image thus leaves the previous one in place.
    record.PaintKind = command.PaintKind;
    TextureRecord found{};
    if (!FindExecutorImage(target, command.ImageId, found)) {
        ReportMissingTexture(Logging::Warning, command.ImageId);
        return;
    }
    record.ImageId = command.ImageId;
    record.Texture = found;
    record.Destination = FromRecorded(command.Destination);
    // Negative sizes are reported, but the rectangle is still used.
    if (record.Destination.Width < 0.0f || record.Destination.Height < 0.0f)
        LibraryLogger::LogError("Destination rectangle when drawing image rect is negative!");
    record.Sampling = command.Sampling;
    record.Source = FromRecorded(command.Source);
    record.Opacity = command.Alpha;
}

// Sublayer transforms compose with the parent's: T2 × X and T1 × X.
void ApplySublayerTransform(ExecutorTarget& target, const SetTransformCommand& command)
{
    StateHandler& state = target.Context.State();
    DrawState* top = state.Top();
    if (!top)
        return;
    Matrix4 x;
    std::memcpy(x.M, command.Matrix.Elements, sizeof(x.M));
    Matrix4 t2;
    std::memcpy(t2.M, top->Transform, sizeof(t2.M));
    Matrix4 t1;
    std::memcpy(t1.M, top->ClipTransform, sizeof(t1.M));
    Matrix4 transform;
    MultiplyMatrix4x4(transform, t2, x);
    Matrix4 clip;
    MultiplyMatrix4x4(clip, t1, x);
    Vec2 scale{1.0f, 1.0f};
    // The clip scale is read only when the last element is within 1e-5 of 1; a matrix with any
    // other w term keeps the scale (1, 1).
    if (std::fabs(clip.M[15] - 1.0f) <= 1e-5f)
        scale = GetMatrixScale(clip);
    const float clipScale[2] = {scale.X, scale.Y};
    // SetTransformAndClip takes the clip matrix as its raw bytes.
    uint8_t clipBytes[64];
    std::memcpy(clipBytes, clip.M, sizeof(clipBytes));
    state.SetTransformAndClip(transform, clipScale, clipBytes);
    // Flags the change so that the next draw writes the new transform.
    target.TransformChanged = 1;
}

// Unknown records are stepped over by their size, so one stray record costs
// one message and the image after it is still found.
void ExecuteSimpleSublayerCommands(ExecutorTarget& target, const CommandBufferImpl& buffer, SimpleImageRecord& record)
{
    WalkRecordedCommands(buffer.Stream(), "Unknown type of command!", [&](const auto& command) {
        using Record = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Record, DrawImageCommand>) {
            ReadImage(target, command, record);
        } else if constexpr (std::is_same_v<Record, DrawImageRepeatedCommand>) {
            ReadImage(target, command, record);
            // Tiling is taken only when ReadImage accepted an image with this command's id; a
            // missing image leaves the previous tiling.
            if (record.ImageId == command.ImageId) {
                record.Tiling = TilingDescription{uint32_t(command.RepeatFlags), command.RepeatOrigin.X,
                                                  command.RepeatOrigin.Y, command.RepeatScale.X,
                                                  command.RepeatScale.Y, 1};
            }
        } else if constexpr (std::is_same_v<Record, SetTransformCommand>) {
            ApplySublayerTransform(target, command);
            // Tells the caller that the pushed state now holds a sublayer transform, so it must
            // flag a change after popping.
            record.TransformApplied = true;
        } else if constexpr (std::is_same_v<Record, PushMarkerCommand> || std::is_same_v<Record, PopMarkerCommand>) {
            // Markers name nothing here.
        } else {
            LibraryLogger::LogError("Unknown type of command!");
        }
    });
}

const Shader* ShaderAt(const DrawSublayerCommand& command, uint64_t index)
{
    // The reference is the address of a shader the recording buffer holds.
    return reinterpret_cast<const Shader*>(uintptr_t(command.ShaderReferences[index]));
}

// The image takes the sublayer's place as the shaders' source: a filter
// result ends the walk, a blend mode draws and goes on.
SublayerDrawDesc DrawSimpleSublayerShaders(ExecutorTarget& target, const SublayerRouting& routing,
                                           const DrawSublayerCommand& command, const SimpleImageRecord& record,
                                           bool requiresComposition, bool aheadOfTime)
{
    // At most three shaders are read; more than one is reported, but each shader read is still
    // walked below.
    const uint64_t count = std::min<uint64_t>(command.ShaderCount, 3);
    if (count > 1)
        LibraryLogger::LogAssert("Simple sublayers support only a single shader!");
    const SublayerShaderEnvironment environment = MakeSublayerShaderEnvironment(routing);
    Shader* shaders[3] = {};
    for (uint64_t i = 0; i < count; ++i)
        shaders[i] = const_cast<Shader*>(ShaderAt(command, i));
    // The minimum is 0 here, so a blend mode alone adds no room; filters widen the margin by their
    // extent in the parent's scale.
    const Vec2 margin = ComputeShaderMargin(shaders, count, 0.0f, environment.ParentScale);
    const Rect& d = record.Destination;
    SublayerShaderDesc desc;
    desc.Command = &command;
    desc.Destination = environment.ParentTarget;
    desc.Source.Texture = record.Texture.Desc;
    desc.Source.ColorId = InvalidBackendId;
    desc.Source.DepthStencilId = InvalidBackendId;
    // The image is handed over as the resolve id with color and depth ids invalid, so the steps
    // sample it as a resolved texture.
    desc.Source.ResolveId = record.Texture.TextureId;
    desc.SourceRect = record.Source;
    // The destination grows by the margin on each side; e.g. a 100×50 image with margin (4, 2)
    // draws into 108×54, starting 4 to the left and 2 above.
    desc.DestinationRect = Rect{d.X - margin.X, d.Y - margin.Y, d.Z, d.Width + 2.0f * margin.X,
                                d.Height + 2.0f * margin.Y};
    desc.Sampling = uint32_t(record.Sampling);
    desc.Tiling = record.Tiling;
    desc.Last = true;
    desc.AheadOfTime = aheadOfTime;
    desc.RequiresComposition = requiresComposition;
    for (uint64_t i = 0; i < count; ++i) {
        if (!shaders[i])
            continue;
        desc.ShaderIndex = i;
        const ShaderType type = shaders[i]->Type();
        if (type == ShaderType::Filter)
            return DrawSublayerWithShaders(target, environment, desc, Vec2{d.Width, d.Height}, margin);
        if (type == ShaderType::BlendMode) {
            DrawSublayerWithBlendMode(target, environment, desc, static_cast<const BlendModeShader*>(shaders[i])->Mode());
            continue;
        }
        // Any other shader type is reported and skipped, and the walk goes on.
        LibraryLogger::LogParts(Logging::Error, "Trying to draw a simple sublayer with unsupported type of shader (",
                                uint32_t(type), ")");
    }
    // An empty desc comes back when no filter ran, including when only blend modes drew.
    return SublayerDrawDesc{};
}

// The sublayer's transforms alone, for a result rendered ahead of time.
bool ReplaySimpleSublayerTransforms(ExecutorTarget& target, const CommandBufferImpl& buffer)
{
    bool applied = false;
    WalkRecordedCommands(buffer.Stream(), "Unknown type of command!", [&](const auto& command) {
        using Record = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Record, SetTransformCommand>) {
            ApplySublayerTransform(target, command);
            applied = true;
        }
    });
    return applied;
}

const DrawSublayerCommand* SublayerCommandOf(const BatchItem& item)
{
    // An item of another type is reported and yields null, which ExecuteDrawSublayer skips.
    if (item.Type != uint8_t(DrawSublayerCommand::Id)) {
        LibraryLogger::LogAssert("Only draw sublayer here!");
        return nullptr;
    }
    const DrawSublayerCommand* found = nullptr;
    uint32_t count = 0;
    for (uint32_t i = 0; i < item.Commands.Count; ++i) {
        const uint8_t* command = item.Commands.Data()[i];
        // The first byte of each command is its type id; null entries and other types are skipped.
        if (!command || command[0] != uint8_t(DrawSublayerCommand::Id))
            continue;
        if (!found)
            found = reinterpret_cast<const DrawSublayerCommand*>(command);
        ++count;
    }
    // Extra sublayer commands in one item are reported, and only the first is used.
    if (count > 1)
        LibraryLogger::LogAssert("DrawSublayer cannot be batched!");
    return found;
}

// The item an entry names: at its batch index, or found by its collection
// index when the insertion placed it elsewhere.
const BatchItem* EntryItem(const BatchItem* items, uint32_t itemCount, const AheadOfTimeEntry& entry, uint64_t index)
{
    // The entry's batch index is tried first; if it no longer holds this collection index, a scan
    // finds any sublayer item with it, or null.
    if (entry.BatchIndex < itemCount && items[entry.BatchIndex].CollectionIndex == index)
        return &items[entry.BatchIndex];
    for (uint32_t i = 0; i < itemCount; ++i) {
        if (items[i].CollectionIndex == index && items[i].Type == uint8_t(DrawSublayerCommand::Id))
            return &items[i];
    }
    return nullptr;
}

void ResolveSublayer(ExecutorTarget& target, const LayerRecord& sublayer)
{
    TextureRecord resolved{};
    resolved.Render = sublayer.Target;
    // The color target stands in as the texture, so ResolveIfMultisampled can resolve a
    // multisampled sublayer before it is sampled.
    resolved.TextureId = sublayer.Target.ColorId;
    resolved.Desc = sublayer.Target.Texture;
    ResolveIfMultisampled(target, resolved);
}

} // namespace

SublayerDrawDesc DrawSimpleSublayer(ExecutorTarget& target, const SublayerRouting& routing,
                                    const DrawSublayerCommand& command, const LayerRecord& sublayer,
                                    bool requiresComposition, bool aheadOfTime)
{
    SublayerDrawDesc result;
    // Only buffers nested at least one level deep are sublayers; anything else yields an empty
    // desc without touching state.
    if (!sublayer.Buffer || sublayer.Buffer->GetNestingDepth() <= 0) {
        LibraryLogger::LogAssert("Simple sublayer is not a sublayer!");
        return result;
    }
    const SceneTraceScope trace(TraceDrawSimpleSublayer, target.SceneId,
                                SceneTracePayload{{uint32_t(command.DescriptionValue64), 0, 0, 0}}, 0x20040);
    StateHandler& state = target.Context.State();
    // A failed push ends the draw with nothing drawn and nothing to pop.
    if (!state.PushState())
        return result;
    SimpleImageRecord record;
    ExecuteSimpleSublayerCommands(target, *sublayer.Buffer, record);
    if (record.ImageId != -1)
        UseImageAsTexture(target, record.ImageId, record.Texture);
    // The product goes to the draw; the recorded command keeps its opacity
    // for the next frame.
    DrawSublayerCommand draw = command;
    // E.g. command alpha 200 and image opacity 128 give 200 × 128 / 255 = 100, the integer
    // division dropping the fraction.
    draw.Alpha = uint8_t((uint32_t(command.Alpha) * record.Opacity) / 255u);
    if (record.Texture.TextureId == InvalidBackendId) {
        LibraryLogger::LogWarning(
            "Trying to render an image with id that is not loaded. Skipping simple sublayer rendering.");
    } else {
        // Only a texture not flagged premultiplied is copied; if no copy can be made, the original
        // texture and source stay.
        if (!(record.Texture.Desc.Flags & TextureFlagPremultiplied))
            PremultiplyUserImageForSimpleLayer(target, routing, record.ImageId, record.PaintKind, record.Texture,
                                               &record.Source);
        if (command.ShaderCount != 0) {
            result = DrawSimpleSublayerShaders(target, routing, draw, record, requiresComposition, aheadOfTime);
            // The state is popped before this early return, so the shader path leaves the stack as
            // it found it.
            state.PopState();
            if (record.TransformApplied)
                target.TransformChanged = 1;
            return result;
        }
        // Only a shader's pass has anything to keep for later; a plain
        // sublayer is placed where its batch runs.
        if (aheadOfTime)
            LibraryLogger::LogAssert("Sublayers without shaders should be be executed ahead of time!");
        // The placement uses the image's texture, its source region and its recorded destination
        // rather than the sublayer's target.
        SublayerPlacement placement;
        placement.TextureId = record.Texture.TextureId;
        placement.Texture = record.Texture.Desc;
        placement.Region = record.Source;
        placement.Content = record.Destination;
        placement.RequiresComposition = requiresComposition;
        placement.Sampling = record.Sampling;
        placement.Tiling = record.Tiling;
        // The composition gets the reduced alpha in draw, not the recorded command's alpha.
        ComposeSublayer(target, routing.Host, draw, placement);
    }
    state.PopState();
    // The sublayer's transforms went with the popped state: the next draw
    // writes the parent's again.
    if (record.TransformApplied)
        target.TransformChanged = 1;
    return result;
}

void ExecuteDrawSublayer(ExecutorTarget& target, const SublayerRouting& routing, const BatchItem* items,
                         uint32_t itemCount)
{
    // Without a list, nothing was scheduled ahead of time.
    AheadOfTimeList* list = routing.AheadOfTime;
    if (!list)
        return;
    for (uint32_t k = 0; k < list->Count; ++k) {
        AheadOfTimeEntry& entry = list->Items[k];
        // Entry k names the item whose CollectionIndex is k + 1, the same 1-based numbering
        // RouteSublayerDraw receives as aheadOfTime.
        const BatchItem* item = EntryItem(items, itemCount, entry, uint64_t(k) + 1);
        const DrawSublayerCommand* command = item ? SublayerCommandOf(*item) : nullptr;
        if (!command)
            continue;
        const LayerRecord* sublayer = FindSublayer(routing, command->SublayerBufferId);
        if (!sublayer) {
            ReportMissingLayerBatch();
            continue;
        }
        const bool requiresComposition = command->CompositionName != 0;
        if (requiresComposition && !routing.Host.Compositor) {
            ReportSublayerWithoutCompositor(Logging::AssertFailure);
            // Unlike the other failures, this returns at once and leaves the remaining entries
            // without results.
            return;
        }
        // A sublayer of near-zero area is skipped here and again in RouteSublayerDraw, and its
        // entry keeps whatever result it had.
        if (std::fabs(sublayer->Bounds.Width * sublayer->Bounds.Height) <= GeometryTolerance)
            continue;
        ResolveSublayer(target, *sublayer);
        // The steps draw with the pipeline the item's batch would set, not
        // with what the previous layer left.
        StateHandler& state = target.Context.State();
        if (!state.PushState())
            continue;
        const ExecutorImages* images = target.Images;
        if (images && images->Pipelines) {
            // The pipeline is decoded for the parent target's format, or for the scratch format
            // when there is no parent target.
            const uint32_t format = uint32_t(routing.ParentTarget ? routing.ParentTarget->Texture.Format
                                                                  : routing.ScratchFormat);
            SetPipeline(target.Context,
                        DecodeBatchPipeline(*images->Pipelines, item->PipelineKey, false, false, format, true),
                        images->DefaultSamplerId);
        }
        if (sublayer->SimpleSublayer)
            entry.Result = DrawSimpleSublayer(target, routing, *command, *sublayer, requiresComposition, true);
        else
            entry.Result = ApplySublayerShaders(target, routing, *command, *sublayer, requiresComposition, true, &entry);
        state.PopState();
        // Flagged after every entry so the next draw writes the parent's transform, whatever the
        // steps set.
        target.TransformChanged = 1;
    }
}

void RouteSublayerDraw(ExecutorTarget& target, const SublayerRouting& routing, const DrawSublayerCommand& command,
                       uint64_t aheadOfTime)
{
    const LayerRecord* sublayer = FindSublayer(routing, command.SublayerBufferId);
    if (!sublayer) {
        LibraryLogger::LogError("Unable to find layer to draw in batches! Aborting draw!");
        return;
    }
    // Zero width or height passes this check; only negative sizes abort.
    if (sublayer->TargetRegion.Width < 0.0f || sublayer->TargetRegion.Height < 0.0f) {
        LibraryLogger::LogError("Cannot draw sublayer with empty rectangle! Aborting draw!");
        return;
    }
    const bool requiresComposition = command.CompositionName != 0;
    if (requiresComposition && !routing.Host.Compositor) {
        LibraryLogger::LogError("Cannot draw sublayer (with shader) that requires composition without compositor!");
        return;
    }
    // Near-zero area is skipped silently, matching ExecuteDrawSublayer, so a layer skipped there
    // draws nothing here either.
    if (std::fabs(sublayer->Bounds.Width * sublayer->Bounds.Height) <= GeometryTolerance)
        return;
    // Without a list the entry is null, and the layer is drawn now instead of from a stored
    // result.
    AheadOfTimeEntry* entry = routing.AheadOfTime ? routing.AheadOfTime->At(aheadOfTime) : nullptr;
    if (sublayer->SimpleSublayer) {
        if (!entry) {
            DrawSimpleSublayer(target, routing, command, *sublayer, requiresComposition);
            return;
        }
        StateHandler& state = target.Context.State();
        if (!state.PushState())
            return;
        // Only the transforms are replayed, so the stored result lands where the sublayer's
        // transforms place it.
        const bool applied = sublayer->Buffer && ReplaySimpleSublayerTransforms(target, *sublayer->Buffer);
        DrawAheadOfTimeResult(target, entry->Result);
        state.PopState();
        if (applied)
            target.TransformChanged = 1;
        return;
    }
    ResolveSublayer(target, *sublayer);
    if (command.ShaderCount != 0) {
        // The stored result stands in only for a single shader whose filter is not marked done;
        // otherwise the shaders run now and receive the entry, so they can read its intermediate.
        if (entry && !entry->FilterDone && std::min<uint64_t>(command.ShaderCount, 3) == 1)
            DrawAheadOfTimeResult(target, entry->Result);
        else
            ApplySublayerShaders(target, routing, command, *sublayer, requiresComposition, false, entry);
        return;
    }
    SublayerPlacement placement;
    // A plain sublayer is composed from its target's resolve id, which the resolve above has
    // filled.
    placement.TextureId = sublayer->Target.ResolveId;
    placement.Texture = sublayer->Target.Texture;
    placement.Region = sublayer->TargetRegion;
    placement.Content = sublayer->Bounds;
    placement.RequiresComposition = requiresComposition;
    ComposeSublayer(target, routing.Host, command, placement);
}

} // namespace mirzel
