#pragma once
// The narrow seam between the Direct3D 11 back end's own logic and the GPU:
// the few device and immediate-context calls it makes, in the library's terms.
// Windows implements it over ID3D11Device and ID3D11DeviceContext; tests use
// a recording implementation. Render thread only.
#include "d3d11/Dx11Formats.h"
#include "d3d11/Dx11TextureLayout.h"

#include <cstdint>

namespace mirzel::dx11 {

// A Direct3D object the seam created or was handed (on Windows any
// ID3D11DeviceChild: buffers, textures, views, states, queries, shaders).
// Owned by whoever asked for it until handed back to Release.
struct Dx11Resource;

// ReadBack: staging usage, no binding, CPU read access.
enum class BufferBinding : uint8_t { Vertex, Index, Constant, ReadBack };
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

// D3D11_TEXTURE2D_DESC with array size 1 and quality 0. Staging: no bind
// flags, CPU read access (the Bind* fields are ignored).
struct TextureDescription {
    uint32_t Width;
    uint32_t Height;
    uint32_t MipLevels;
    uint32_t SampleCount;
    DxgiFormat Format;
    bool ShaderResource;
    bool RenderTarget;
    bool UnorderedAccess;
    bool DepthStencil;
    bool Staging;
};

struct SamplerDescription {
    SamplerFilter Filter;
    AddressMode AddressU;
    AddressMode AddressV;
};

enum class QueryKind : uint8_t { TimestampDisjoint, Timestamp };
enum class QueryStatus : uint8_t { Ready, NotReady, Failed };
enum class ShaderStage : uint8_t { Vertex, Pixel, Compute };
// The four vertex input layouts of the shader set.
enum class InputLayoutKind : uint8_t { Standard, InstancedPath, Glyph, FillPathAtlas };

// D3D_FEATURE_LEVEL values the back end tells apart.
enum FeatureLevel : uint32_t {
    FeatureLevel9_3 = 0x9300,
    FeatureLevel10_0 = 0xa000,
    FeatureLevel11_0 = 0xb000,
};

struct MappedSubresource {
    const void* Data;
    uint32_t RowPitch;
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

    // Device objects; null when the device refuses. `initial` is null or one
    // entry per mip level.
    virtual Dx11Resource* CreateTexture(const TextureDescription& description, const LevelData* initial) = 0;
    // Views over every mip level (shader resource) or mip 0 (the others).
    virtual Dx11Resource* CreateShaderResourceView(Dx11Resource* texture, DxgiFormat format, bool multisampled) = 0;
    virtual Dx11Resource* CreateRenderTargetView(Dx11Resource* texture, DxgiFormat format, bool multisampled) = 0;
    virtual Dx11Resource* CreateUnorderedAccessView(Dx11Resource* texture, DxgiFormat format) = 0;
    virtual Dx11Resource* CreateDepthStencilView(Dx11Resource* texture, bool multisampled) = 0;
    virtual Dx11Resource* CreateSampler(const SamplerDescription& description) = 0;
    virtual Dx11Resource* CreateQuery(QueryKind kind) = 0;
    virtual Dx11Resource* CreateShader(ShaderStage stage, const void* bytecode, uint32_t size) = 0;
    virtual Dx11Resource* CreateInputLayout(InputLayoutKind kind, const void* bytecode, uint32_t size) = 0;
    // Solid, no culling, clockwise front, depth clip and scissor on.
    virtual Dx11Resource* CreateRasterizerState() = 0;
    // One more reference on an object handed in by the host.
    virtual void AddReference(Dx11Resource* object) = 0;
    // The texture behind a view, with a reference the caller releases.
    virtual Dx11Resource* TextureOfView(Dx11Resource* view) = 0;
    virtual uint32_t TextureMipLevels(Dx11Resource* texture) = 0;
    // Clears the object's debug name, then sets `length` bytes of `name`.
    virtual void SetDebugName(Dx11Resource* object, const char* name, uint32_t length) = 0;
    virtual uint32_t FeatureLevel() = 0;

    // Immediate-context transfers.
    virtual void UpdateTexture(Dx11Resource* texture, uint32_t level, const TexelBox& box, const void* data,
                               uint32_t rowPitch) = 0;
    // Replaces a buffer's whole contents (no box).
    virtual void UpdateWholeBuffer(Dx11Resource* buffer, const void* data) = 0;
    virtual void CopyTextureRegion(Dx11Resource* destination, uint32_t destinationLevel, uint32_t x, uint32_t y,
                                   Dx11Resource* source, uint32_t sourceLevel, const TexelBox& box) = 0;
    virtual void CopyResource(Dx11Resource* destination, Dx11Resource* source) = 0;
    virtual void ResolveTexture(Dx11Resource* destination, Dx11Resource* source, DxgiFormat format) = 0;
    virtual bool MapRead(Dx11Resource* resource, uint32_t subresource, MappedSubresource& mapped) = 0;
    virtual void UnmapSubresource(Dx11Resource* resource, uint32_t subresource) = 0;
    virtual void BeginQuery(Dx11Resource* query) = 0;
    virtual void EndQuery(Dx11Resource* query) = 0;
    // `size` 0 only asks whether the data is there.
    virtual QueryStatus GetQueryData(Dx11Resource* query, void* data, uint32_t size) = 0;

    // Immediate-context state.
    virtual void SetShader(ShaderStage stage, Dx11Resource* shader) = 0;
    virtual void SetInputLayout(Dx11Resource* layout) = 0;
    // Blend factor all zero, sample mask all ones.
    virtual void SetBlendState(Dx11Resource* state) = 0;
    virtual void SetRasterizerState(Dx11Resource* state) = 0;
    virtual void SetDepthStencilState(Dx11Resource* state, uint8_t stencilReference) = 0;
    virtual void SetTriangleListTopology() = 0;
    virtual void SetConstantBuffers(ShaderStage stage, uint32_t first, uint32_t count,
                                    Dx11Resource* const* buffers) = 0;
    virtual void SetIndexBuffer(Dx11Resource* buffer, DxgiFormat format) = 0;
    // From input slot 0, offsets 0.
    virtual void SetVertexBuffers(uint32_t count, Dx11Resource* const* buffers, const uint32_t* strides) = 0;
    virtual void SetShaderResources(ShaderStage stage, uint32_t first, uint32_t count, Dx11Resource* const* views) = 0;
    virtual void SetSamplers(uint32_t first, uint32_t count, Dx11Resource* const* samplers) = 0;
    virtual void SetUnorderedAccessView(Dx11Resource* view) = 0; // compute slot 0
    virtual void SetRenderTarget(Dx11Resource* renderTarget, Dx11Resource* depthStencil) = 0;
    // The bound views, each with a reference the caller releases (null when none).
    virtual void GetRenderTarget(Dx11Resource*& renderTarget, Dx11Resource*& depthStencil) = 0;
    virtual void ClearRenderTarget(Dx11Resource* view, const float (&rgba)[4]) = 0;
    virtual void ClearDepthStencil(Dx11Resource* view, bool depth, bool stencil, float depthValue,
                                   uint8_t stencilValue) = 0;
    virtual void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void SetViewport(float x, float y, float width, float height) = 0;
    virtual void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) = 0;
    virtual void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t firstIndex,
                                      int32_t baseVertex, uint32_t firstInstance) = 0;
    virtual void Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) = 0;

    // Debug events; false when the context offers no annotation interface.
    virtual bool HasAnnotation() = 0;
    // `name` in the system's ANSI code page, `length` bytes; the event gets
    // its UTF-16 form, at most 255 characters.
    virtual void BeginEvent(const char* name, uint32_t length) = 0;
    virtual void EndEvent() = 0;
};

} // namespace mirzel::dx11
