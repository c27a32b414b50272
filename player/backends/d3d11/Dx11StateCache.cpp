/*
 * Caches blend and depth-stencil state objects keyed by the whole pipeline description. Each
 * lookup compares the description with every stored key in turn and creates a device object only
 * when none matches. Only the fields of the relevant part are compared, the arrays and depth range
 * bytewise. The cache owns each state and releases all of them in its destructor; callers only
 * borrow them.
 */
#include "d3d11/Dx11StateCache.h"

#include "common/BackendLog.h"
#include "d3d11/Dx11Formats.h"

#include <cstring>

namespace mirzel::dx11 {
namespace {

// BlendConstants take part in the key although ToBlendDescription does not pass them on.
// Descriptions that differ only there therefore get separate but identical device states.
bool SameBlend(const PipelineStateDesc& a, const PipelineStateDesc& b)
{
    // Bitwise on the constants: the key is the description's bytes.
    return a.BlendEnable == b.BlendEnable && a.SrcColorBlend == b.SrcColorBlend &&
           a.DestColorBlend == b.DestColorBlend && a.ColorBlendOp == b.ColorBlendOp &&
           a.SrcAlphaBlend == b.SrcAlphaBlend && a.DestAlphaBlend == b.DestAlphaBlend &&
           a.AlphaBlendOp == b.AlphaBlendOp &&
           std::memcmp(a.BlendConstants, b.BlendConstants, sizeof(a.BlendConstants)) == 0 &&
           a.ColorWriteMask == b.ColorWriteMask;
}

bool SameDepthStencil(const PipelineStateDesc& a, const PipelineStateDesc& b)
{
    // Near and far depth are compared as bytes, so 0.0 and -0.0 are different keys and a NaN
    // matches itself. Neither value reaches the device description.
    return a.DepthComparison == b.DepthComparison &&
           std::memcmp(&a.DepthRangeNear, &b.DepthRangeNear, sizeof(float)) == 0 &&
           std::memcmp(&a.DepthRangeFar, &b.DepthRangeFar, sizeof(float)) == 0 &&
           std::memcmp(a.FrontStencil, b.FrontStencil, sizeof(a.FrontStencil)) == 0 &&
           std::memcmp(a.BackStencil, b.BackStencil, sizeof(a.BackStencil)) == 0 &&
           a.StencilWriteMask == b.StencilWriteMask && a.StencilReadMask == b.StencilReadMask &&
           a.DepthEnable == b.DepthEnable && a.DepthWrite == b.DepthWrite && a.StencilEnable == b.StencilEnable;
}

StencilFaceDescription ToStencilFace(const uint32_t (&face)[4])
{
    // Entries 0 to 2 are stencil operations and entry 3 is the comparison. An unknown operation is
    // logged and becomes keep; an unknown comparison becomes always.
    return {ToStencilOperation(face[0]), ToStencilOperation(face[1]), ToStencilOperation(face[2]),
            ToComparison(face[3])};
}

} // namespace

BlendDescription ToBlendDescription(const PipelineStateDesc& desc)
{
    // Blend factors and operations pass through unchanged; the write mask keeps only its low eight
    // bits.
    return {desc.BlendEnable != 0, desc.SrcColorBlend,  desc.DestColorBlend, desc.ColorBlendOp,
            desc.SrcAlphaBlend,    desc.DestAlphaBlend, desc.AlphaBlendOp,   uint8_t(desc.ColorWriteMask)};
}

DepthStencilDescription ToDepthStencilDescription(const PipelineStateDesc& desc)
{
    // The depth comparison goes through ToComparison, so an unknown value gives a test that always
    // passes.
    return {desc.DepthEnable != 0,
            desc.DepthWrite != 0,
            ToComparison(desc.DepthComparison),
            desc.StencilEnable != 0,
            desc.StencilReadMask,
            desc.StencilWriteMask,
            ToStencilFace(desc.FrontStencil),
            ToStencilFace(desc.BackStencil)};
}

Dx11StateCache::Dx11StateCache(IDx11Device& device)
    : m_Device(device)
{
}

Dx11StateCache::~Dx11StateCache()
{
    // Every state created is stored in exactly one entry, so each is released once.
    for (DepthStencilEntry& entry : m_DepthStencil)
        m_Device.Release(entry.State);
    for (BlendEntry& entry : m_Blend)
        m_Device.Release(entry.State);
}

Dx11Resource* Dx11StateCache::BlendState(const PipelineStateDesc& desc)
{
    // A linear search whose cost grows with the number of distinct descriptions, since entries are
    // never removed.
    for (const BlendEntry& entry : m_Blend) {
        if (SameBlend(entry.Key, desc))
            return entry.State;
    }
    Dx11Resource* state = m_Device.CreateBlendState(ToBlendDescription(desc));
    if (!state) {
        BackendLog(BackendLogCritical, "Unable to create blend state!");
        // Nothing is stored on failure, so the next call with the same description tries again.
        return nullptr;
    }
    // The entry holds its own copy of the description, so later changes to the caller's
    // description leave the key as it is.
    m_Blend.push_back({desc, state});
    return state;
}

Dx11Resource* Dx11StateCache::DepthStencilState(const PipelineStateDesc& desc)
{
    for (const DepthStencilEntry& entry : m_DepthStencil) {
        if (SameDepthStencil(entry.Key, desc))
            return entry.State;
    }
    Dx11Resource* state = m_Device.CreateDepthStencilState(ToDepthStencilDescription(desc));
    if (!state) {
        BackendLog(BackendLogCritical, "Unable to create depth stencil state!");
        return nullptr;
    }
    m_DepthStencil.push_back({desc, state});
    return state;
}

} // namespace mirzel::dx11
