#include "scene/InternalLayerBuilder.h"

#include "geometry/GlyphQuadRun.h"
#include "logging/LibraryLogger.h"
#include "math/Color.h"
#include "memory/MemorySources.h"
#include "path/PathImpl.h"
#include "path/SharedPathData.h"
#include "prepass/CommandPrepass.h"
#include "recording/RecordedClipCommands.h"
#include "recording/RecordedPathTextCommands.h"
#include "scene/SceneGaps.h"
#include "text/ColorPaintSink.h"
#include "text/ColrPainter.h"
#include "text/GlyphRecord.h"
#include "text/Typeface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirzel {

namespace {

// Fills made by a colour glyph's paint walk: solid fills of paths become
// synthetic fills of the glyph's layer; clips, gradients and groups are not
// drawn yet (reported once).
struct PaintWalk {
    InternalLayerBuilder* Builder;
    LayerRecord* Layer;
};

PaintWalk& Walk(void* context) { return *static_cast<PaintWalk*>(context); }

void WalkFillPath(void* context, Path* path, const Matrix4& matrix, const Color& color)
{
    PaintWalk& walk = Walk(context);
    if (!path)
        return;
    path->Transform(matrix);
    SharedPathData* data = static_cast<PathImpl*>(path)->AcquireData();
    path->Release();
    if (data)
        walk.Builder->FileFill(*walk.Layer, data, color);
}

void WalkFillClip(void* context, const Matrix4&, const Color&) { Walk(context).Builder->ReportPaintGap(); }

void WalkPushClip(void* context, Path* path, const Matrix4&)
{
    if (path)
        path->Release();
    Walk(context).Builder->ReportPaintGap();
}

void WalkResetClips(void*) {}

void WalkLinear(void* context, const Vec2*, const Color*, const float*, uint32_t, uint32_t, const Matrix4&)
{
    Walk(context).Builder->ReportPaintGap();
}

void WalkSweep(void* context, Vec2, float, float, const Color*, const float*, uint32_t, uint32_t, const Matrix4&)
{
    Walk(context).Builder->ReportPaintGap();
}

void WalkRadial(void* context, Vec2, Vec2, float, float, const Color*, const float*, uint32_t, uint32_t,
                const Matrix4&)
{
    Walk(context).Builder->ReportPaintGap();
}

void WalkPushLayer(void* context) { Walk(context).Builder->ReportPaintGap(); }
void WalkPopComposite(void* context, uint32_t) { Walk(context).Builder->ReportPaintGap(); }
void WalkPopBlend(void* context, uint32_t) { Walk(context).Builder->ReportPaintGap(); }

const ColorPaintSink LayerPaintSink = {WalkFillPath,  WalkFillClip,  WalkPushClip,     WalkResetClips,
                                       WalkLinear,    WalkSweep,     WalkRadial,       WalkPushLayer,
                                       WalkPopComposite, WalkPopBlend};

// The fills' paint kind (source over) and fill rule (non-zero, as glyph
// outlines are wound).
constexpr int32_t FillPaintKind = 3;
constexpr uint32_t NonZeroFillRule = 1;

} // namespace

void InternalLayerBuilder::Begin(const PrepassEnvironment* environment, uint64_t* counts, uint32_t* loggedGaps)
{
    m_Environment = environment;
    m_Counts = counts;
    m_LoggedGaps = loggedGaps;
}

void InternalLayerBuilder::FileColorGlyphs(GlyphRun& run)
{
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
            if (SharedPathData* data = static_cast<PathImpl*>(item.LayerPath)->AcquireData())
                FileFill(*layer, data, item.LayerColor);
        }
    }
    FreeColorLayerList(layers);
}

void InternalLayerBuilder::FilePaint(GlyphRun& run, GlyphRecord& record)
{
    const uint32_t glyph = PaintGlyphId(record);
    SetPaintGlyphId(record, UINT32_MAX);
    LayerRecord* layer = LayerFor(record.Target);
    if (!layer || !run.Font)
        return;
    // The walk's geometry is in glyph pixels, y down, from the bounds the
    // glyph was placed by: its top-left goes to the atlas rectangle's.
    const float width = float(record.Target.Texture.Width);
    const float height = float(record.Target.Texture.Height);
    const Vec2 origin{width * record.U - record.BearingX, height * record.V + record.BearingY};
    PaintWalk walk{this, layer};
    run.Font->CollectColorGlyphPaint(glyph, std::trunc(run.Size), origin, Matrix4{}, LayerPaintSink, &walk);
}

LayerRecord* InternalLayerBuilder::LayerFor(const RenderTargetDesc& atlas)
{
    for (uint32_t i = 0; i < m_Count; ++i) {
        if (m_Layers[i].Target.ColorId == atlas.ColorId)
            return &m_Layers[i];
    }
    if (m_Count == m_Capacity) {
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
    layer->BufferId = m_Count++;
    layer->PathSource = 1;
    layer->Target = atlas;
    const Rect whole{0.0f, 0.0f, 0.0f, float(atlas.Texture.Width), float(atlas.Texture.Height)};
    layer->Bounds = whole;
    layer->TargetRegion = whole;
    // Drawing starts from no transform: the layer's first command sets the
    // identity, as a recorded buffer's does.
    auto* transform = static_cast<SetTransformCommand*>(m_Blocks.Allocate(sizeof(SetTransformCommand)));
    if (transform && m_Environment) {
        *transform = SetTransformCommand{};
        const Matrix4 identity;
        std::memcpy(transform->Matrix.Elements, identity.M, sizeof(identity.M));
        File(*layer, reinterpret_cast<uint8_t*>(transform), sizeof(SetTransformCommand));
    }
    return layer;
}

bool InternalLayerBuilder::FileFill(LayerRecord& layer, SharedPathData* path, const Color& color)
{
    auto* command = static_cast<FillPathCommand*>(m_Blocks.Allocate(sizeof(FillPathCommand)));
    if (!command || !m_Environment) {
        path->Release();
        return false;
    }
    const uint64_t index = layer.OwnPaths.Count;
    if (!layer.OwnPaths.Append(path))
        return false;
    *command = FillPathCommand{};
    command->PaintKind = FillPaintKind;
    std::memcpy(&command->Color, color.Channels, sizeof(command->Color));
    command->PathFlag = 1;
    command->FillRule = NonZeroFillRule;
    command->PathIndex = index;
    command->TessellationScale = RecordedFloat2{1.0f, 1.0f};

    File(layer, reinterpret_cast<uint8_t*>(command), sizeof(FillPathCommand));
    return true;
}

void InternalLayerBuilder::File(LayerRecord& layer, uint8_t* command, uint64_t length)
{
    PrepassEnvironment environment = *m_Environment;
    environment.Spans = &layer.Spans;
    environment.Text = nullptr;
    PrepassSource source;
    source.Data = command;
    source.Length = length;
    source.CommandCount = 1;
    source.BoundsFixed = true;
    source.CompositionBounds = layer.Bounds;
    source.Paths = layer.OwnPaths.Items;
    source.PathCount = layer.OwnPaths.Count;
    source.PathSource = layer.PathSource;
    uint64_t counts[FrameDrawCountKinds] = {};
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

void InternalLayerBuilder::ReportPaintGap()
{
    if (m_LoggedGaps && (*m_LoggedGaps & GapColorGlyphPaintEffects))
        return;
    if (m_LoggedGaps)
        *m_LoggedGaps |= GapColorGlyphPaintEffects;
    Logging::LibraryLogger::LogParts(Logging::Error, "Colour glyph clips, gradients and groups",
                                     " is not supported yet!");
}

} // namespace mirzel
