#pragma once
// Blend and depth-stencil states shared by every pipeline state with the same
// description: created once per distinct description, kept (never shrunk)
// until the cache is destroyed. Render thread only.
#include "common/BackendAllocator.h"
#include "d3d11/Dx11Device.h"

#include <mirzel/PipelineStateDesc.h>

#include <cstdint>

namespace mirzel::dx11 {

class Dx11StateCache {
public:
    // `device` must outlive the cache.
    explicit Dx11StateCache(IDx11Device& device);
    ~Dx11StateCache();
    Dx11StateCache(const Dx11StateCache&) = delete;
    Dx11StateCache& operator=(const Dx11StateCache&) = delete;

    // The state for the description's blend part and colour write mask (or
    // its depth-stencil part), borrowed from the cache; null, reported
    // ("Unable to create blend state!", "Unable to create depth stencil
    // state!"), when the device refuses.
    Dx11Resource* BlendState(const PipelineStateDesc& desc);
    Dx11Resource* DepthStencilState(const PipelineStateDesc& desc);

    uint64_t BlendStateCount() const { return m_Blend.size(); }
    uint64_t DepthStencilStateCount() const { return m_DepthStencil.size(); }

private:
    struct BlendEntry {
        PipelineStateDesc Key;
        Dx11Resource* State;
    };
    struct DepthStencilEntry {
        PipelineStateDesc Key;
        Dx11Resource* State;
    };

    IDx11Device& m_Device;
    BackendVector<BlendEntry> m_Blend;
    BackendVector<DepthStencilEntry> m_DepthStencil;
};

// The device descriptions of a pipeline description's parts.
BlendDescription ToBlendDescription(const PipelineStateDesc& desc);
DepthStencilDescription ToDepthStencilDescription(const PipelineStateDesc& desc);

} // namespace mirzel::dx11
