/*
 * Draws color glyphs into internal layers on their atlas render targets. For a layered glyph, each
 * color layer's path becomes one non-zero fill in the atlas's top-level layer. For a paint glyph,
 * the font walks its paint through an InternalLayerPaint that holds this builder and the layer's
 * index. Each File method writes one command into m_Blocks and runs it through the command prepass
 * with a copy of the environment given to Begin. Layer records and kept shaders live in frame
 * scratch memory, and ForgetLayers or Reset releases their paths, batches, spans and shaders.
 */
#include "scene/InternalLayerBuilder.h"

#include "backend/PaintKinds.h"
#include "geometry/GlyphQuadRun.h"
#include "logging/LibraryLogger.h"
#include "math/ChannelColor.h"
#include "memory/MemorySources.h"
#include "path/PathImpl.h"
#include "path/SharedPathData.h"
#include "prepass/CommandPrepass.h"
#include "recording/RecordedClipCommands.h"
#include "recording/RecordedPathTextCommands.h"
#include "recording/RecordedShapeCommands.h"
#include "recording/RecordedStructureCommands.h"
#include "scene/InternalLayerPaint.h"
#include "text/ColrPainter.h"
#include "text/GlyphRecord.h"
#include "text/Typeface.h"

#include <mirzel/Shader.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirzel {

namespace {

// The fills' paint kind (source over) and fill rule (non-zero, as glyph
// outlines are wound).
constexpr uint32_t NonZeroFillRule = 1;
// Clip value: the clip becomes its intersection with the shape.
constexpr int32_t IntersectingClip = 2;

} // namespace

// Must come before filing: each filing method fails without an environment. A null `counts` means
// draw counts are not summed.
void InternalLayerBuilder::Begin(const PrepassEnvironment* environment, uint64_t* counts)
{
    m_Environment = environment;
    m_Counts = counts;
}

void InternalLayerBuilder::FileColorGlyphs(GlyphRun& run)
{
    // Each record is consumed: a layered glyph loses its payload and a paint glyph its id, so a
    // second pass over the same run files nothing twice.
    for (PositionedGlyph* glyph = run.First; glyph != run.End; ++glyph) {
        GlyphRecord& record = glyph->Record;
        if (record.ColorKind == GlyphColorLayers && record.Payload)
            FileLayers(record);
        else if (record.ColorKind == GlyphColorPaint && PaintGlyphId(record) != UINT32_MAX)
            FilePaint(run, record);
    }
}

void InternalLayerBuilder::FileLayers(GlyphRecord& record)
{
    auto* layers = static_cast<ColorLayerList*>(record.Payload);
    record.Payload = nullptr;
    if (LayerRecord* layer = LayerFor(record.Target)) {
        for (ColorLayer& item : layers->Items) {
            if (!item.LayerPath)
                continue;
            // AcquireData yields a path reference that FileFill either keeps in the layer's own
            // paths or releases when it fails.
            if (SharedPathData* data = static_cast<PathImpl*>(item.LayerPath)->AcquireData())
                FileFill(*layer, data, item.LayerColor);
        }
    }
    // The layer list is freed even when no layer could be made, because the record's payload was
    // already cleared.
    FreeColorLayerList(layers);
}

void InternalLayerBuilder::FilePaint(GlyphRun& run, GlyphRecord& record)
{
    const uint32_t glyph = PaintGlyphId(record);
    // The id is cleared before the early return, so a glyph whose layer or font is missing is
    // dropped rather than tried again.
    SetPaintGlyphId(record, UINT32_MAX);
    LayerRecord* layer = LayerFor(record.Target);
    if (!layer || !run.Font)
        return;
    // The walk's geometry is in glyph pixels, y down, from the bounds the
    // glyph was placed by: its top-left goes to the atlas rectangle's.
    const float width = float(record.Target.Texture.Width);
    const float height = float(record.Target.Texture.Height);
    // Example: in a 512x512 atlas with U = 0.25, V = 0.5 and bearing (2, 10), the origin is (126,
    // 266). The glyph's top-left, at (+2, -10) from the origin, then lands on the cell corner
    // (128, 256).
    const Vec2 origin{width * record.U - record.BearingX, height * record.V + record.BearingY};
    InternalLayerPaint paint;
    paint.Builder = this;
    paint.Layer = IndexOf(*layer);
    paint.Cell = Rect{width * record.U, height * record.V, 0.0f, width * record.Width, height * record.Height};
    paint.ClipBounds = paint.Cell;
    // The size is truncated to whole pixels, and the transform starts as identity because the
    // origin already places the glyph.
    run.Font->CollectColorGlyphPaint(glyph, std::trunc(run.Size), origin, Matrix4{}, InternalLayerPaint::Sink(),
                                     &paint);
    paint.Finish();
}

// Only top-level layers (depth 0) are matched, by the atlas's color id. Each atlas thus gets one
// top-level layer covering the whole texture, and groups on the same atlas are never returned.
LayerRecord* InternalLayerBuilder::LayerFor(const RenderTargetDesc& atlas)
{
    for (uint32_t i = 0; i < m_Count; ++i) {
        if (m_Layers[i].NestingDepth == 0 && m_Layers[i].Target.ColorId == atlas.ColorId)
            return &m_Layers[i];
    }
    return NewLayer(atlas, Rect{0.0f, 0.0f, 0.0f, float(atlas.Texture.Width), float(atlas.Texture.Height)}, 0);
}

// A group draws into its parent's target one level deeper. UINT32_MAX marks a bad parent or a
// failed allocation.
uint32_t InternalLayerBuilder::PushGroup(uint32_t parent, const Rect& bounds)
{
    if (parent >= m_Count)
        return UINT32_MAX;
    // The target is copied by value because NewLayer may move the array, which would leave a
    // reference to the parent record pointing at old memory.
    const RenderTargetDesc target = m_Layers[parent].Target;
    LayerRecord* group = NewLayer(target, bounds, m_Layers[parent].NestingDepth + 1);
    if (!group)
        return UINT32_MAX;
    m_HasGroups = true;
    return IndexOf(*group);
}

LayerRecord* InternalLayerBuilder::NewLayer(const RenderTargetDesc& target, const Rect& bounds, int32_t depth)
{
    if (m_Count == m_Capacity) {
        // Grows by half, and by at least one: capacities run 0, 1, 2, 3, 5, 8, 12. Records are
        // copied bytewise, so any LayerRecord pointer held across this call points into the old
        // array.
        const uint32_t capacity = std::max(uint32_t(std::ceil(m_Capacity * 1.5)), m_Capacity + 1);
        auto* grown = static_cast<LayerRecord*>(
            FrameScratchMemory::Allocate(size_t(capacity) * sizeof(LayerRecord), alignof(LayerRecord)));
        if (!grown) {
            Logging::LibraryLogger::LogAllocationFailure();
            return nullptr;
        }
        if (m_Count)
            std::memcpy(static_cast<void*>(grown), m_Layers, size_t(m_Count) * sizeof(LayerRecord));
        m_Layers = grown;
        m_Capacity = capacity;
    }
    LayerRecord* layer = new (&m_Layers[m_Count]) LayerRecord(MakeLayerRecord());
    // BufferId equals the record's index; FileGroup passes it as the sublayer id.
    layer->BufferId = m_Count++;
    layer->PathSource = 1;
    layer->Target = target;
    layer->NestingDepth = depth;
    layer->Bounds = bounds;
    layer->TargetRegion = bounds;
    // Drawing starts from no transform: the layer's first command sets the
    // identity, as a recorded buffer's does.
    auto* transform = static_cast<SetTransformCommand*>(m_Blocks.Allocate(sizeof(SetTransformCommand)));
    // Without an environment the layer gets no opening transform, because filing runs the prepass
    // with that environment.
    if (transform && m_Environment) {
        *transform = SetTransformCommand{};
        const Matrix4 identity;
        std::memcpy(transform->Matrix.Elements, identity.M, sizeof(identity.M));
        File(*layer, reinterpret_cast<uint8_t*>(transform), sizeof(SetTransformCommand));
    }
    return layer;
}

bool InternalLayerBuilder::FileGroup(uint32_t parent, uint32_t group, int32_t paintKind, Shader* shader)
{
    // The shader is kept before anything else can fail, so it is owned by the kept list until
    // ReleaseShaders even when this method then returns false.
    if (shader && !KeepShader(shader))
        return false;
    auto* command = static_cast<DrawSublayerCommand*>(m_Blocks.Allocate(sizeof(DrawSublayerCommand)));
    if (!command || !m_Environment || parent >= m_Count || group >= m_Count)
        return false;
    const LayerRecord& layer = m_Layers[group];
    *command = DrawSublayerCommand{};
    command->PaintKind = paintKind;
    command->Alpha = 255;
    command->SublayerBufferId = int32_t(layer.BufferId);
    command->ShaderReferences[0] = reinterpret_cast<uintptr_t>(shader);
    command->ShaderCount = shader ? 1 : 0;
    const Matrix4 identity;
    std::memcpy(command->ParentTransform.Elements, identity.M, sizeof(identity.M));
    std::memcpy(command->CompositionMatrix.Elements, identity.M, sizeof(identity.M));
    PrepassSublayer sublayer;
    sublayer.Id = int32_t(layer.BufferId);
    sublayer.Bounds = layer.Bounds;
    // The group's id and bounds go with the command as a one-entry sublayer list, so the prepass
    // can place the nested layer within the parent.
    File(m_Layers[parent], reinterpret_cast<uint8_t*>(command), sizeof(DrawSublayerCommand), &sublayer);
    return true;
}

bool InternalLayerBuilder::FileFill(LayerRecord& layer, SharedPathData* path, const ChannelColor& color)
{
    auto* command = static_cast<FillPathCommand*>(m_Blocks.Allocate(sizeof(FillPathCommand)));
    // On failure the path reference handed in is released here, since the layer never took
    // ownership of it.
    if (!command || !m_Environment) {
        path->Release();
        return false;
    }
    // The index is read before the append, so PathIndex names the slot the path lands in.
    const uint64_t index = layer.OwnPaths.Count;
    if (!layer.OwnPaths.Append(path))
        return false;
    *command = FillPathCommand{};
    command->PaintKind = PaintKindSourceOver;
    std::memcpy(&command->Color, color.Channels, sizeof(command->Color));
    command->PathFlag = 1;
    command->FillRule = NonZeroFillRule;
    command->PathIndex = index;
    command->TessellationScale = RecordedFloat2{1.0f, 1.0f};

    File(layer, reinterpret_cast<uint8_t*>(command), sizeof(FillPathCommand));
    return true;
}

bool InternalLayerBuilder::FileRectFill(LayerRecord& layer, const Rect& rect, const ChannelColor& color)
{
    auto* command = static_cast<FillRectCommand*>(m_Blocks.Allocate(sizeof(FillRectCommand)));
    if (!command || !m_Environment)
        return false;
    *command = FillRectCommand{};
    command->PaintKind = PaintKindSourceOver;
    command->Rect = RecordedRect{rect.X, rect.Y, 0.0f, rect.Width, rect.Height};
    std::memcpy(&command->Color, color.Channels, sizeof(command->Color));
    File(layer, reinterpret_cast<uint8_t*>(command), sizeof(FillRectCommand));
    return true;
}

bool InternalLayerBuilder::FileClip(LayerRecord& layer, SharedPathData* path)
{
    auto* command = static_cast<ClipPathCommand*>(m_Blocks.Allocate(sizeof(ClipPathCommand)));
    if (!command || !m_Environment) {
        path->Release();
        return false;
    }
    const uint64_t index = layer.OwnPaths.Count;
    if (!layer.OwnPaths.Append(path))
        return false;
    *command = ClipPathCommand{};
    command->ClipValue = IntersectingClip;
    command->EdgeFlags = int32_t(NonZeroFillRule);
    command->PathIndex = index;
    command->TessellationScale = RecordedFloat2{1.0f, 1.0f};
    // The flag marks the layer for stencil clipping, which matches File turning off anti-aliased
    // clipping.
    layer.UsesStencilClipping = 1;
    File(layer, reinterpret_cast<uint8_t*>(command), sizeof(ClipPathCommand));
    return true;
}

bool InternalLayerBuilder::FileResetClip(LayerRecord& layer)
{
    auto* command = static_cast<ResetClipCommand*>(m_Blocks.Allocate(sizeof(ResetClipCommand)));
    if (!command || !m_Environment)
        return false;
    *command = ResetClipCommand{};
    File(layer, reinterpret_cast<uint8_t*>(command), sizeof(ResetClipCommand));
    return true;
}

bool InternalLayerBuilder::FileShaderFill(LayerRecord& layer, const Rect& rect, Shader* shader)
{
    if (!shader)
        return ReportNoPaintObject();
    if (!KeepShader(shader))
        return false;
    auto* command = static_cast<FillRectWithShaderCommand*>(m_Blocks.Allocate(sizeof(FillRectWithShaderCommand)));
    if (!command || !m_Environment)
        return false;
    *command = FillRectWithShaderCommand{};
    command->PaintKind = PaintKindSourceOver;
    command->Rect = RecordedRect{rect.X, rect.Y, 0.0f, rect.Width, rect.Height};
    command->Alpha = 255;
    command->ShaderReference = reinterpret_cast<uintptr_t>(shader);
    File(layer, reinterpret_cast<uint8_t*>(command), sizeof(FillRectWithShaderCommand));
    return true;
}

bool InternalLayerBuilder::KeepShader(Shader* shader)
{
    if (m_KeptCount == m_KeptCapacity) {
        // Doubles from 8 (8, 16, 32). On failure the shader is released, so the caller holds no
        // reference afterwards.
        const uint32_t capacity = m_KeptCapacity == 0 ? 8 : m_KeptCapacity * 2;
        auto* grown = static_cast<Shader**>(
            FrameScratchMemory::Allocate(size_t(capacity) * sizeof(Shader*), alignof(Shader*)));
        if (!grown) {
            shader->Release();
            return Logging::LibraryLogger::LogAllocationFailure();
        }
        if (m_KeptCount)
            std::memcpy(static_cast<void*>(grown), m_Kept, size_t(m_KeptCount) * sizeof(Shader*));
        m_Kept = grown;
        m_KeptCapacity = capacity;
    }
    m_Kept[m_KeptCount++] = shader;
    return true;
}

void InternalLayerBuilder::ReleaseShaders()
{
    for (uint32_t i = 0; i < m_KeptCount; ++i)
        m_Kept[i]->Release();
    // Only the pointer is dropped: the array lives in frame scratch memory and is not freed here.
    m_Kept = nullptr;
    m_KeptCount = 0;
    m_KeptCapacity = 0;
}

void InternalLayerBuilder::File(LayerRecord& layer, uint8_t* command, uint64_t length,
                                const PrepassSublayer* sublayer)
{
    // A copy is made, so per-command overrides never change the environment that all layers share.
    PrepassEnvironment environment = *m_Environment;
    environment.Spans = &layer.Spans;
    environment.Text = nullptr;
    environment.Sublayers = sublayer;
    environment.SublayerCount = sublayer ? 1 : 0;
    // The frame's index covers the frame's layers, not this one entry.
    environment.SublayerIndex = nullptr;
    // Clip paths are tessellated for the stencil, which internal layers
    // clip with.
    environment.AaClipping = false;
    PrepassSource source;
    source.Data = command;
    source.Length = length;
    source.CommandCount = 1;
    // The command's bounds are fixed to the layer's own bounds, because each command is prepassed
    // on its own.
    source.BoundsFixed = true;
    source.CompositionBounds = layer.Bounds;
    source.Paths = layer.OwnPaths.Items;
    source.PathCount = layer.OwnPaths.Count;
    source.PathSource = layer.PathSource;
    uint64_t counts[FrameDrawCountKinds] = {};
    // Counts are gathered for this single command and then added into the array given to Begin.
    PrepassCommands(environment, source, layer.Batches, counts, layer.Bounds);
    if (m_Counts) {
        for (uint32_t i = 0; i < FrameDrawCountKinds; ++i)
            m_Counts[i] += counts[i];
    }
}

void InternalLayerBuilder::FinishLayer(LayerRecord& layer)
{
    layer.OwnPaths.ReleaseAll();
    layer.Batches.Clear();
    layer.Spans.Clear();
}

void InternalLayerBuilder::ForgetLayers()
{
    for (uint32_t i = 0; i < m_Count; ++i)
        FinishLayer(m_Layers[i]);
    ReleaseShaders();
    m_HasGroups = false;
    // The layer array is dropped but m_Blocks and the environment stay, so layers can be filed
    // again in the same frame; Reset also frees the blocks and needs a new Begin.
    m_Layers = nullptr;
    m_Count = 0;
    m_Capacity = 0;
}

void InternalLayerBuilder::Reset()
{
    ForgetLayers();
    m_Blocks.Free();
    m_Environment = nullptr;
    m_Counts = nullptr;
}

bool InternalLayerBuilder::ReportNoPaintObject()
{
    // Paint objects fail to be made only when memory runs out (a scene
    // without a manager could not make one).
    return Logging::LibraryLogger::LogAllocationFailure();
}

} // namespace mirzel
