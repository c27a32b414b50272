/*
 * Places a sublayer's texture region on its target, either by sending a composition record to the
 * host compositor or by drawing it as textured rects. ComposeSublayer opens a trace scope, turns
 * the placement's region into normalised texture coordinates and branches on RequiresComposition.
 * DrawComposed flushes pending draws and writes a clamp header unless tiled. It then pushes a
 * state, lists one quad or lets PrepareTextureSampling list the tiles, and reserves geometry by
 * antialiasing and tiling before submitting. MakeCompositionInfo and SublayerRegionTexCoords are
 * also used by the blend-mode path.
 */
#include "execution/SublayerComposition.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "backend/PaintKinds.h"
#include "base/LibrarySettings.h"
#include "execution/DrawMath.h"
#include "execution/DrawRun.h"
#include "execution/ExecutorImages.h"
#include "logging/LibraryLogger.h"
#include "resources/ScratchBufferManager.h"
#include "stream/ShaderFormats.h"

#include <mirzel/Tracing.h>

#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr uint32_t TraceComposeSublayer = 36;

// The trace payload: the command's tracing value followed by three zeroed words.
struct ComposeTrace {
    uint32_t TracingValue;
    uint32_t Zero[3];
};

// Begin on construction, the matching end on every exit.
class ComposeTraceScope {
public:
    // The tracer is fetched only while tracing is enabled. Otherwise m_Tracer stays null and
    // neither the begin nor the end is sent, so the two always come as a pair with the same
    // payload and flags.
    ComposeTraceScope(uint32_t sceneId, uint32_t tracingValue)
        : m_SceneId(sceneId)
        , m_Payload{tracingValue, {}}
    {
        if (TracingEnabled().load(std::memory_order_relaxed))
            m_Tracer = LibraryTracer().load(std::memory_order_acquire);
        if (m_Tracer)
            m_Tracer->BeginEvent(TraceComposeSublayer, m_SceneId, &m_Payload, 0x40040);
    }
    ~ComposeTraceScope()
    {
        if (m_Tracer)
            m_Tracer->EndEvent(TraceComposeSublayer, m_SceneId, &m_Payload, 0x40040);
    }
    // Copying is deleted because a copy would send a second end event.
    ComposeTraceScope(const ComposeTraceScope&) = delete;
    ComposeTraceScope& operator=(const ComposeTraceScope&) = delete;

private:
    ITracer* m_Tracer = nullptr;
    uint32_t m_SceneId;
    ComposeTrace m_Payload;
};

// Returns false, logged and with nothing sent, when there is no compositor or the composition name
// is 0.
bool SendToCompositor(uint32_t sceneId, const SublayerCompositorHost& host, const DrawSublayerCommand& command,
                      const SublayerPlacement& placement, const RegionTexCoords& coords)
{
    if (!host.Compositor) {
        LibraryLogger::LogAssert("Cannot draw sublayer that requires composition without compositor!");
        return false;
    }
    if (command.CompositionName == 0) {
        LibraryLogger::LogAssert("Cannot draw sublayer that requires composition without composition ID!");
        return false;
    }
    const SubLayerCompositionInfo info = MakeCompositionInfo(sceneId, host, command, placement.TextureId,
                                                             placement.Texture, coords, placement.Content);
    host.Compositor->UpdateSubLayer(info);
    return true;
}

bool DrawComposed(ExecutorTarget& target, const DrawSublayerCommand& command, const SublayerPlacement& placement,
                  const RegionTexCoords& coords)
{
    BackendCommandContext& context = target.Context;
    StateHandler& state = context.State();
    // Deferred items belong before this draw.
    FlushPendingDraw(context, target.Pending);
    TextureRecord source{};
    source.TextureId = placement.TextureId;
    source.Desc = placement.Texture;
    const uint32_t width = placement.Texture.Width;
    const uint32_t height = placement.Texture.Height;
    // A zero-sized texture returns false before the run begins, although pending draws have
    // already been flushed.
    if (width == 0 || height == 0)
        return false;

    DrawRun run(target, false);
    const ExecutorImages* images = target.Images;
    const bool mirrorV = (images && images->FlipsTextureY) || placement.Texture.OriginKind == 1;
    const bool repeated = placement.Tiling.Tiled != 0;
    // Tiled draws keep all four header values at -1. Untiled ones send the region inset by half a
    // texel as the clamp rect.
    float header[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    if (!repeated) {
        const Rect clamp =
            InsetRectHalfTexel(Rect{coords.U, coords.V, 0.0f, coords.SizeU, coords.SizeV}, width, height, false, mirrorV);
        header[0] = clamp.X;
        header[1] = clamp.Y;
        header[2] = clamp.Width;
        header[3] = clamp.Height;
    }
    // Begin precedes PushState, so a failure here leaves no state to pop.
    if (!run.Begin(header, sizeof(header), ImageBlockValue(target, source)))
        return false;
    if (!state.PushState())
        return false;
    state.SetTexture(0, placement.TextureId);
    const DrawState* top = state.Top();
    // The third channel is 0 for luminance paint and 1 otherwise. Alpha is the command's alpha
    // over 255, so 255 gives 1.0.
    const float value[4] = {1.0f, 1.0f, command.PaintKind == PaintKindLuminance ? 0.0f : 1.0f,
                            float(command.Alpha) / 255.0f};
    uint32_t indices = 0;
    // Sizes are recorded first, so the item count and the geometry offsets can be derived after
    // the rects are added.
    const uint32_t firstItem = target.Lists.Rects.Size();
    const uint32_t firstFlag = target.Lists.EdgeFlags.Size();
    bool ready = run.Entry(value, 0.0f, PS_Image, indices, [](uint32_t, uint32_t) { return false; });
    // PrepareTextureSampling appends the tiles; each rect added since firstItem then gets this
    // entry's constant indices.
    if (ready && repeated) {
        ready = PrepareTextureSampling(target, source, placement.Region, placement.Tiling, placement.Sampling,
                                       placement.Content);
        for (uint32_t i = firstItem; i < target.Lists.Rects.Size(); ++i)
            target.Lists.Rects[i].CBIndices = indices;
    } else if (ready) {
        // Untiled, one quad covers the content rect with the region's texture coordinates.
        const Rect& c = placement.Content;
        ready = target.Lists.Rects.PushBack(TexturedQuad{c.X, c.Y, c.Z, c.Width, c.Height, coords.U, coords.V,
                                                         coords.SizeU, coords.SizeV, 1.0f, indices});
        if (!ready)
            LibraryLogger::LogAllocationFailure();
    }
    const uint32_t items = target.Lists.Rects.Size() - firstItem;
    bool drawn = false;
    // When no items were added, nothing is reserved and the result is false.
    if (ready && items > 0) {
        const bool antialiased =
            UsesAntialiasedEdges(command.PaintKind, top->NotScaleTranslate, false, command.PaintValue60 == 0);
        const float scaleX = top->ClipScale[0];
        const float scaleY = top->ClipScale[1];
        const ScissorScope scope(state, command.PaintValue60 == 0);
        DrawCallRecord record;
        bool reserved;
        // Tiled antialiased rects pass their per-rect edge flags from firstFlag. Other antialiased
        // rects use whole AA rects, and the rest use plain rect geometry.
        if (antialiased && repeated)
            reserved = target.Geometry.AllocateEdgeAARects(target.Lists.EdgeFlags.Data() + firstFlag, items, record,
                                                           context.Resources());
        else if (antialiased)
            reserved = target.Geometry.AllocateAARects(items, record, context.Resources());
        else
            reserved = target.Geometry.AllocateRectGeometry(items, record, context.Resources());
        if (!reserved) {
            LibraryLogger::LogAssert("Couldn't prepare geometry for the drawcall!");
        } else {
            GeometryDrawRecord geometry = MakeGeometryDrawRecord(firstItem, scaleX, scaleY, mirrorV ? 1 : 0);
            // Tiled geometry also gets the first edge flag index in Second.
            if (repeated)
                geometry.Second = firstFlag;
            drawn = run.Submit(record, geometry, true);
        }
    }
    // The pushed state is popped on each path that reaches this point, drawn or not.
    state.PopState();
    return drawn;
}

} // namespace

// Adds the texture's content origin and divides by its size. For a 512-wide texture with origin 0,
// region x 128 and width 256 give U 0.25 and SizeU 0.5. A zero-sized texture yields all zeros.
RegionTexCoords SublayerRegionTexCoords(const TextureDesc& texture, const Rect& region)
{
    const float w = float(texture.Width);
    const float h = float(texture.Height);
    if (w <= 0.0f || h <= 0.0f)
        return RegionTexCoords{0.0f, 0.0f, 0.0f, 0.0f};
    return RegionTexCoords{(float(ContentOriginX(texture)) + region.X) / w,
                           (float(ContentOriginY(texture)) + region.Y) / h, region.Width / w, region.Height / h};
}

SubLayerCompositionInfo MakeCompositionInfo(uint32_t sceneId, const SublayerCompositorHost& host,
                                            const DrawSublayerCommand& command, uint32_t textureId,
                                            const TextureDesc& texture, const RegionTexCoords& coords,
                                            const Rect& content)
{
    SubLayerCompositionInfo info{};
    info.ViewId = sceneId;
    // The composition name value is reinterpreted as a character pointer.
    info.Name = reinterpret_cast<const char*>(uintptr_t(command.CompositionName));
    info.HostValue = host.HostValue;
    info.TextureId = textureId;
    info.Texture = texture;
    info.SizeU = coords.SizeU;
    info.SizeV = coords.SizeV;
    info.OriginU = coords.U;
    info.OriginV = coords.V;
    // The command's composition matrix is copied bytewise, sized by the info's matrix.
    std::memcpy(info.Matrix, &command.CompositionMatrix, sizeof(info.Matrix));
    info.X = content.X;
    info.Y = content.Y;
    info.Z = content.Z;
    info.Width = content.Width;
    info.Height = content.Height;
    // Always 0 here; the blend-mode path overwrites it afterwards.
    info.BlendMode = 0;
    return info;
}

bool ComposeSublayer(ExecutorTarget& target, const SublayerCompositorHost& host, const DrawSublayerCommand& command,
                     const SublayerPlacement& placement)
{
    // The trace scope spans both branches, including their failure returns.
    const ComposeTraceScope trace(target.SceneId, uint32_t(command.DescriptionValue64));
    const RegionTexCoords coords = SublayerRegionTexCoords(placement.Texture, placement.Region);
    if (placement.RequiresComposition)
        return SendToCompositor(target.SceneId, host, command, placement, coords);
    return DrawComposed(target, command, placement, coords);
}

} // namespace mirzel
