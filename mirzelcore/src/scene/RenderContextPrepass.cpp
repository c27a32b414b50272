#include "base/LibrarySettings.h"
#include "prepass/CommandPrepass.h"
#include "prepass/DrawLookups.h"
#include "recording/CommandBufferImpl.h"
#include "resources/PathTessellationLookup.h"
#include "resources/SceneTracing.h"
#include "scene/FrameDrawLists.h"
#include "scene/RenderContext.h"
#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"
#include "scene/SceneShaderManager.h"

#include <cmath>

// The pre-pass of one layer as the frame pipeline runs it: what the pass
// reads of the library, the scene and the other layers, and where its batch
// items go.

namespace mirzel {

namespace {

// Bit of a texture record's flags: the texels carry premultiplied alpha.
constexpr uint32_t PremultipliedAlphaFlag = 4;

struct PrepassLookups {
    SceneImpl* Scene;
    const LibrarySamplers* Samplers;
    PathsManager* Paths;
    BackendResourceBuffer* Resources;
};

// Texture records carry no tag of their own, so every image reports tag 0
// and batches join only over equal texture ids.
bool FindPrepassImage(void* user, int32_t imageId, PrepassImage& out)
{
    TextureRecord record{};
    if (!static_cast<PrepassLookups*>(user)->Scene->FindImage(imageId, record))
        return false;
    out.TextureId = int32_t(record.TextureId != InvalidBackendId ? record.TextureId : record.Render.ColorId);
    out.Tag = 0;
    out.Premultiplied = (record.Desc.Flags & PremultipliedAlphaFlag) != 0;
    return true;
}

int32_t GetPrepassSampler(void* user, uint32_t filter, uint32_t addressU, uint32_t addressV)
{
    if (filter > 1)
        return -1;
    SamplingRequest request;
    request.FilterFlag = uint8_t(filter);
    request.AddressU = int32_t(addressU);
    request.AddressV = int32_t(addressV);
    return GetSampler(*static_cast<PrepassLookups*>(user)->Samplers, request);
}

bool TessellatePrepassPath(void* user, SharedPathData& path, const TessellationRequest& request, PathBuffers& out,
                           uint32_t& tessellationId)
{
    auto& lookups = *static_cast<PrepassLookups*>(user);
    if (!lookups.Paths)
        return false;
    return GetPathTessellation(*lookups.Paths, &lookups.Scene->PathCollection(), path, request, *lookups.Resources,
                               lookups.Scene->Id(), out, tessellationId);
}

// The scale the pre-pass rescales a buffer's content by: a nested buffer's
// active content scale once it holds a draw.
float PrepassContentScale(CommandBufferImpl& buffer)
{
    if (buffer.GetNestingDepth() == 0 || !buffer.IsScaled() || buffer.DrawCount() == 0)
        return 1.0f;
    return buffer.ContentScale();
}

} // namespace

void RenderContext::PrepassCommands(LayerRecord& layer, FrameDrawCounts& counts, const PrepassSublayer* sublayers,
                                    uint32_t sublayerCount)
{
    CommandBufferImpl* buffer = layer.Buffer;
    if (!buffer)
        return;
    SceneTraceScope trace(TracePrepassCommands, m_Scene->Id(),
                          SceneTracePayload{{uint32_t(buffer->TraceId()), uint32_t(buffer->GetCommandCount()), 0, 0}},
                          0x20040);

    PrepassLookups lookups{m_Scene, &m_Library->Samplers(), m_Library->GetPathsManager(), &m_Context.Resources()};
    PrepassEnvironment environment;
    environment.Keys = PipelineKeyTables{m_VertexShaderTypes, m_Library->Caps().ShaderMapping};
    environment.AaClipping = GetLibrarySettings().EnableAAClipping;
    environment.LinearColors = m_LinearColorTarget != 0;
    environment.User = &lookups;
    environment.FindImage = FindPrepassImage;
    environment.GetSampler = GetPrepassSampler;
    environment.LinearClampSampler = int32_t(m_Library->LibrarySamplerId(LinearClampSamplerIndex));
    environment.PointClampSampler = int32_t(m_Library->LibrarySamplerId(PointClampSamplerIndex));
    environment.Sublayers = sublayers;
    environment.SublayerCount = sublayerCount;
    if (sublayers && m_LayerIndex.Covers(m_Layers, sublayerCount))
        environment.SublayerIndex = &m_LayerIndex;
    environment.ReportedTypes = &m_ReportedTypes;
    environment.TessellatePath = TessellatePrepassPath;
    environment.Spans = &layer.Spans;
    environment.AheadOfTime = &layer.AheadOfTime;
    environment.AllowGpuHeavyFills = GetLibrarySettings().AllowGPUHeavyFillPathAlgorithm;
    environment.UsePathAtlas = GetLibrarySettings().UsePathAtlas;
    // Atlas pages are rendered with four samples.
    if (environment.UsePathAtlas && m_Library->Caps().SupportsMultisampling)
        environment.PathAtlas = &m_PathAtlas;
    environment.LayerBufferId = layer.BufferId;
    environment.PathAtlasCellSize = float(GetLibrarySettings().PathAtlasCellSize);
    PrepassText text;
    text.Fonts = m_Library->GetFontManager();
    text.Typefaces = &m_Typefaces;
    text.Lists = m_FrameDrawLists ? &m_FrameDrawLists->Geometry : nullptr;
    text.UploadOwner = m_FrameId;
    text.SceneId = m_Scene->Id();
    if (text.Fonts)
        environment.Text = &text;
    m_InternalLayers.Begin(&environment, counts.Counts);
    m_InternalLayers.SetShaders(m_Scene->GetShaderManager());
    text.ColorGlyphs = &m_InternalLayers;

    PrepassSource source = MakePrepassSource(*buffer, PrepassContentScale(*buffer));
    // The record keeps twice the margin of each side.
    source.ParentMargin = Vec2{0.5f * layer.ShaderMargin.X, 0.5f * layer.ShaderMargin.Y};

    uint64_t layerCounts[FrameDrawCountKinds] = {};
    const PrepassResult result = mirzel::PrepassCommands(environment, source, layer.Batches, layerCounts, layer.Bounds);
    m_InternalLayers.Begin(nullptr, nullptr);
    for (uint32_t i = 0; i < FrameDrawCountKinds; ++i)
        counts.Counts[i] += layerCounts[i];
    // An aborted walk keeps what it grew the bounds by; only the settling
    // step is skipped.
    layer.Bounds = result.LayerBounds;
    if (result.WindsStencil)
        layer.UsesStencilClipping = 1;
}

void RenderContext::ReleaseLayerBatches()
{
    for (uint32_t i = 0; i < m_LayerCount; ++i) {
        m_Layers[i].Batches.Clear();
        m_Layers[i].Spans.Clear();
        m_Layers[i].AheadOfTime.Clear();
    }
    // Also when the draw was abandoned: the layers' paths go back.
    m_InternalLayers.ForgetLayers();
}

} // namespace mirzel
