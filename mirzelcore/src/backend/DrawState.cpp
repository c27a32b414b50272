/*
 * Builds the draw state that fresh stack entries and invalidated bound states start from: every
 * resource id invalid, an unbounded scissor and a single-sample target with no textures. It also
 * merges clear requests part by part.
 */
#include "backend/DrawState.h"

#include "backend/PipelineStateKey.h"

#include <cfloat>
#include <cstring>

namespace mirzel {

RenderTargetDesc InitialRenderTargetDesc()
{
    RenderTargetDesc target{};
    target.Texture.SampleCount = 1;
    target.ColorId = InvalidBackendId;
    target.DepthStencilId = InvalidBackendId;
    target.ResolveId = InvalidBackendId;
    return target;
}

namespace {

DrawState MakeInitialState()
{
    // Value-initialization zeroes every field not set below, such as Viewport, ScissorFlags and
    // Transform.
    DrawState state{};
    state.RenderTarget = InitialRenderTargetDesc();
    state.PendingClear = ClearRequest{};
    state.VertexBuffers[0] = state.VertexBuffers[1] = InvalidBackendId;
    state.IndexBuffer = InvalidBackendId;
    state.IndexFormat = InvalidBackendId;
    state.Pipeline = DefaultPipelineStateDesc();
    // As x, y, width and height, this places the origin at -FLT_MAX with width and height FLT_MAX;
    // the bound state's SentScissor starts out the same.
    const float unbounded[4] = {-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX};
    std::memcpy(state.Scissor, unbounded, sizeof(unbounded));
    std::memcpy(state.SentScissor, unbounded, sizeof(unbounded));
    state.VSConstantBuffer = InvalidBackendId;
    state.PSConstantBuffer = InvalidBackendId;
    for (uint32_t slot = 0; slot < PixelSlotCount; ++slot) {
        state.Samplers[slot] = InvalidBackendId;
        state.Textures[slot] = InvalidBackendId;
    }
    return state;
}

} // namespace

const DrawState& DrawState::Initial()
{
    // Built once: every frame resets its state stacks to it several times.
    static const DrawState initial = MakeInitialState();
    return initial;
}

ClearRequest MergeClearRequests(const ClearRequest& base, const ClearRequest& over)
{
    ClearRequest out = base;
    // Each part is taken from over only when over clears it, e.g. base clearing depth to 1.0 with
    // over clearing colour gives both, and where both clear colour, over's colour wins.
    if (over.ClearColor) {
        out.ClearColor = 1;
        std::memcpy(out.Color, over.Color, sizeof(out.Color));
    }
    if (over.ClearDepth) {
        out.ClearDepth = 1;
        out.Depth = over.Depth;
    }
    if (over.ClearStencil) {
        out.ClearStencil = 1;
        out.StencilValue = over.StencilValue;
    }
    return out;
}

} // namespace mirzel
