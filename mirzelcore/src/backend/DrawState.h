#pragma once

#include "backend/ClearRequest.h"
#include "stream/ResourceTypes.h"

#include <mirzel/PipelineStateDesc.h>

#include <cstdint>

namespace mirzel {

// A render target as the draw state names it.
using RenderTargetDesc = RenderTextureDesc;

// Which pieces of a requested draw state changed since they were last applied.
enum DrawStateDirty : uint32_t {
    DirtyRenderTarget = 0x1, // with the pending clear
    DirtyPipeline = 0x2,
    DirtyVertexBuffers = 0x4,
    DirtyIndexBuffer = 0x8,
    DirtyViewport = 0x10,
    DirtyScissor = 0x20,
    DirtyStencilReference = 0x40,
    DirtyScissorBounds = 0x80,
    DirtyVSConstantBuffer = 0x400,
    DirtyPSConstantBuffer = 0x800,
    DirtyPSSamplers = 0x1000,
    DirtyPSTextures = 0x2000,
    DirtyEverything = 0x3fff,
};

inline constexpr uint32_t PixelSlotCount = 5;

// Scissor flags: bit 0 enables the test; bits 2 to 5 steer the half-pixel
// rounding of the snapped rectangle.
enum ScissorFlag : uint32_t {
    ScissorEnabled = 0x1,
    ScissorKeepBottom = 0x4,
    ScissorKeepTop = 0x8,
    ScissorKeepLeft = 0x10,
    ScissorKeepRight = 0x20,
};

// Everything a draw may ask of the GPU, as requested by draw code or as last
// told to the back end (the bound state). Not a wire format.
struct DrawState {
    RenderTargetDesc RenderTarget;
    ClearRequest PendingClear;
    uint32_t VertexBuffers[2];
    uint32_t IndexBuffer;
    uint32_t IndexFormat;
    PipelineStateDesc Pipeline;
    float Viewport[4];    // x, y, width, height
    float Scissor[4];     // x, y, width, height
    float SentScissor[4]; // bound state only: the snapped rectangle last sent
    uint32_t ScissorFlags;
    float ClipScale[2];
    uint8_t NotScaleTranslate;
    uint8_t StencilReference;
    float ScissorBounds[5]; // x, y, z, width, height
    uint32_t ClipMaskCount;
    uint8_t ClipRecord[16];
    uint8_t ClipTransform[64];
    uint32_t VSConstantBuffer;
    uint32_t PSConstantBuffer;
    uint32_t Samplers[PixelSlotCount];
    uint32_t Textures[PixelSlotCount];
    float Transform[16]; // rows in order; zero until set

    // The state of a fresh stack entry and of an invalidated bound state.
    static const DrawState& Initial();
};

// The render target of nothing: one sample, no textures.
RenderTargetDesc InitialRenderTargetDesc();

// Colour, depth-stencil and resolve ids all equal.
inline bool SameRenderTarget(const RenderTargetDesc& a, const RenderTargetDesc& b)
{
    return a.ColorId == b.ColorId && a.DepthStencilId == b.DepthStencilId && a.ResolveId == b.ResolveId;
}

inline bool HasAnyClear(const ClearRequest& clear)
{
    return clear.ClearColor || clear.ClearDepth || clear.ClearStencil;
}

// `base` with each part that `over` clears (colour, depth, stencil value)
// taken from `over`.
ClearRequest MergeClearRequests(const ClearRequest& base, const ClearRequest& over);

} // namespace mirzel
