#pragma once
// The narrow seam between the Direct3D 11 back end's own logic and the GPU:
// the few device and immediate-context calls it makes, in the library's terms.
// Windows implements it over ID3D11Device and ID3D11DeviceContext; tests use
// a recording implementation. Render thread only.
#include <cstdint>

namespace mirzel::dx11 {

// A Direct3D object the seam created (on Windows an ID3D11Buffer,
// ID3D11BlendState or ID3D11DepthStencilState).
// Owned by whoever asked for it until handed back to Release.
struct Dx11Resource;

enum class BufferBinding : uint8_t { Vertex, Index, Constant };
// GpuOnly: default usage, written by UpdateBuffer. WriteDiscard: dynamic
// usage, written through MapWriteDiscard.
enum class BufferAccess : uint8_t { GpuOnly, WriteDiscard };

struct BufferDescription {
    uint32_t ByteSize;
    BufferBinding Binding;
    BufferAccess Access;
};

// D3D11_BLEND_DESC with alpha-to-coverage and independent blend off: render
// target 0 only. Factors and operations are D3D11_BLEND and D3D11_BLEND_OP
// values (the library writes those).
struct BlendDescription {
    bool Enable;
    uint32_t SourceColor;
    uint32_t DestinationColor;
    uint32_t ColorOperation;
    uint32_t SourceAlpha;
    uint32_t DestinationAlpha;
    uint32_t AlphaOperation;
    uint8_t WriteMask;
};

// D3D11_DEPTH_STENCILOP_DESC: D3D11_STENCIL_OP and D3D11_COMPARISON_FUNC values.
struct StencilFaceDescription {
    uint32_t FailOperation;
    uint32_t DepthFailOperation;
    uint32_t PassOperation;
    uint32_t Comparison;
};

// D3D11_DEPTH_STENCIL_DESC.
struct DepthStencilDescription {
    bool DepthEnable;
    bool DepthWrite; // all bits, else none
    uint32_t DepthComparison;
    bool StencilEnable;
    uint8_t StencilReadMask;
    uint8_t StencilWriteMask;
    StencilFaceDescription Front;
    StencilFaceDescription Back;
};

class IDx11Device {
public:
    virtual ~IDx11Device() = default;

    // Null when the device refuses (the caller reports it).
    virtual Dx11Resource* CreateBuffer(const BufferDescription& description) = 0;
    virtual void Release(Dx11Resource* resource) = 0;

    // A WriteDiscard buffer's storage until Unmap; null on failure.
    virtual void* MapWriteDiscard(Dx11Resource* buffer) = 0;
    virtual void Unmap(Dx11Resource* buffer) = 0;
    // Replaces bytes 0 to `byteCount` of a GpuOnly buffer.
    virtual void UpdateBuffer(Dx11Resource* buffer, const void* data, uint32_t byteCount) = 0;

    // Pipeline state objects; null when the device refuses.
    virtual Dx11Resource* CreateBlendState(const BlendDescription& description) = 0;
    virtual Dx11Resource* CreateDepthStencilState(const DepthStencilDescription& description) = 0;
};

} // namespace mirzel::dx11
