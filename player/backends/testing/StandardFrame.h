#pragma once

#include "gl/OpenGLBackend.h"

#include "testing/RenderingStream.h"

namespace mirzel::testing {

// Resources and a frame of `draws` typical draws for a back end: two
// pipelines, textures, samplers, constant buffers, geometry; each draw sets
// what a library frame sets. With `varying` every draw changes every state,
// otherwise the states repeat and the caches filter them.
inline void CreateFrameResources(RendererBackend& backend)
{
    PipelineStateDesc desc{};
    desc.VertexShader = desc.PixelShader = 0;
    desc.ColorWriteMask = 15;
    desc.DepthWrite = 1;
    backend.CreatePipelineState(desc, 1);
    desc.BlendEnable = 1;
    desc.SrcColorBlend = desc.SrcAlphaBlend = 2;
    desc.DestColorBlend = desc.DestAlphaBlend = 6;
    desc.ColorBlendOp = desc.AlphaBlendOp = 1;
    backend.CreatePipelineState(desc, 2);
    TextureDesc texture{};
    texture.Width = texture.Height = 16;
    texture.MipLevels = texture.SampleCount = 1;
    backend.CreateTexture(10, texture, nullptr, 0);
    backend.CreateTexture(11, texture, nullptr, 0);
    backend.CreateTexture(12, texture, nullptr, 0);
    backend.CreateSampler(20, SamplerDesc{ 1, 2, 2 });
    backend.CreateSampler(21, SamplerDesc{ 0, 0, 0 });
    backend.CreateConstantBuffer(0, 30, 8192);
    backend.CreateConstantBuffer(1, 31, 32768);
    backend.CreateVertexBuffer(0, 1024, 40, true);
    backend.CreateVertexBuffer(0, 1024, 41, true);
    backend.CreateIndexBuffer(1, 4096, 50, true);
}

inline void WriteFrame(RenderingStream& stream, uint32_t draws, bool varying)
{
    stream.RenderTarget(12);
    stream.Viewport(16, 16);
    stream.Slots(BC_SetVSConstantBuffers, 0, { 30 });
    stream.Slots(BC_SetPSConstantBuffers, 0, { 31 });
    stream.Add<BC_SetIndexBuffer>({ 50, 1 });
    for (uint32_t i = 0; i < draws; ++i) {
        const uint32_t odd = varying ? i & 1 : 0;
        stream.PipelineState(1 + odd);
        stream.Slots(BC_SetVertexBuffers, 0, { 40 + odd });
        stream.Slots(BC_SetPSTextures, 0, { 10 + odd });
        stream.Slots(BC_SetPSSamplers, 0, { 20 + odd });
        stream.Scissor(true, 0, float(odd), 8, 8);
        stream.Draw(6, 6 * (i % 8), int32_t(odd * 4));
    }
}

} // namespace mirzel::testing
