/*
 * Implements IDx11Device over a Direct3D 11 device that the host supplies. The create methods hand
 * back opaque Dx11Resource handles. The set, copy, map, query and draw methods act through the
 * immediate context kept in m_Context. Debug event markers go through m_Annotation, which can be
 * null; HasAnnotation reports which case applies. Copying is deleted, so no two objects hold the
 * same context and annotation pointers.
 */
#pragma once
// The Direct3D 11 seam over a host's ID3D11Device and its immediate context.
#include "d3d11/Dx11Device.h"

// Forward declarations keep the Windows headers out of this header; the class stores only pointers
// to these interfaces.
struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3DUserDefinedAnnotation;

namespace mirzel::dx11 {

// Final implementation of the device seam; callers work through IDx11Device and never see the
// Direct3D types.
class Dx11DeviceWin32 final : public IDx11Device {
public:
    // Borrows `device` (it must outlive this object) and holds a reference on
    // its immediate context and the context's annotation interface.
    explicit Dx11DeviceWin32(ID3D11Device* device);
    // Runs when the seam is torn down; `device` itself is borrowed and is not owned here.
    ~Dx11DeviceWin32() override;
    Dx11DeviceWin32(const Dx11DeviceWin32&) = delete;
    Dx11DeviceWin32& operator=(const Dx11DeviceWin32&) = delete;

    // Resources come back as Dx11Resource pointers and are given up through Release, not deleted
    // by the caller.
    Dx11Resource* CreateBuffer(const BufferDescription& description) override;
    void Release(Dx11Resource* resource) override;
    // A write-discard mapping must be closed with Unmap on the same buffer before the buffer is
    // used by the context.
    void* MapWriteDiscard(Dx11Resource* buffer) override;
    void Unmap(Dx11Resource* buffer) override;
    void UpdateBuffer(Dx11Resource* buffer, const void* data, uint32_t byteCount) override;
    Dx11Resource* CreateBlendState(const BlendDescription& description) override;
    Dx11Resource* CreateDepthStencilState(const DepthStencilDescription& description) override;

    // `initial` supplies the starting data for the texture's levels when given.
    Dx11Resource* CreateTexture(const TextureDescription& description, const LevelData* initial) override;
    Dx11Resource* CreateShaderResourceView(Dx11Resource* texture, DxgiFormat format, bool multisampled) override;
    Dx11Resource* CreateRenderTargetView(Dx11Resource* texture, DxgiFormat format, bool multisampled) override;
    Dx11Resource* CreateUnorderedAccessView(Dx11Resource* texture, DxgiFormat format) override;
    Dx11Resource* CreateDepthStencilView(Dx11Resource* texture, bool multisampled) override;
    Dx11Resource* CreateSampler(const SamplerDescription& description) override;
    Dx11Resource* CreateQuery(QueryKind kind) override;
    Dx11Resource* CreateShader(ShaderStage stage, const void* bytecode, uint32_t size) override;
    Dx11Resource* CreateInputLayout(InputLayoutKind kind, const void* bytecode, uint32_t size) override;
    Dx11Resource* CreateRasterizerState() override;
    // AddReference adds a hold on an existing object, so each extra hold needs its own Release.
    void AddReference(Dx11Resource* object) override;
    Dx11Resource* TextureOfView(Dx11Resource* view) override;
    uint32_t TextureMipLevels(Dx11Resource* texture) override;
    void SetDebugName(Dx11Resource* object, const char* name, uint32_t length) override;
    uint32_t FeatureLevel() override;

    void UpdateTexture(Dx11Resource* texture, uint32_t level, const TexelBox& box, const void* data,
                       uint32_t rowPitch) override;
    void UpdateWholeBuffer(Dx11Resource* buffer, const void* data) override;
    void CopyTextureRegion(Dx11Resource* destination, uint32_t destinationLevel, uint32_t x, uint32_t y,
                           Dx11Resource* source, uint32_t sourceLevel, const TexelBox& box) override;
    void CopyResource(Dx11Resource* destination, Dx11Resource* source) override;
    void ResolveTexture(Dx11Resource* destination, Dx11Resource* source, DxgiFormat format) override;
    // On success `mapped` is filled, and the subresource stays mapped until UnmapSubresource is
    // called with the same index.
    bool MapRead(Dx11Resource* resource, uint32_t subresource, MappedSubresource& mapped) override;
    void UnmapSubresource(Dx11Resource* resource, uint32_t subresource) override;
    void BeginQuery(Dx11Resource* query) override;
    void EndQuery(Dx11Resource* query) override;
    // QueryStatus tells the caller whether `data` was filled or the query's result is not ready
    // yet.
    QueryStatus GetQueryData(Dx11Resource* query, void* data, uint32_t size) override;

    void SetShader(ShaderStage stage, Dx11Resource* shader) override;
    void SetInputLayout(Dx11Resource* layout) override;
    void SetBlendState(Dx11Resource* state) override;
    void SetRasterizerState(Dx11Resource* state) override;
    // The stencil reference is a byte, matching the 8-bit stencil part of the D24UnormS8Uint
    // format.
    void SetDepthStencilState(Dx11Resource* state, uint8_t stencilReference) override;
    void SetTriangleListTopology() override;
    void SetConstantBuffers(ShaderStage stage, uint32_t first, uint32_t count, Dx11Resource* const* buffers) override;
    void SetIndexBuffer(Dx11Resource* buffer, DxgiFormat format) override;
    void SetVertexBuffers(uint32_t count, Dx11Resource* const* buffers, const uint32_t* strides) override;
    void SetShaderResources(ShaderStage stage, uint32_t first, uint32_t count, Dx11Resource* const* views) override;
    void SetSamplers(uint32_t first, uint32_t count, Dx11Resource* const* samplers) override;
    void SetUnorderedAccessView(Dx11Resource* view) override;
    void SetRenderTarget(Dx11Resource* renderTarget, Dx11Resource* depthStencil) override;
    // Fills both out-parameters from the context's current output binding.
    void GetRenderTarget(Dx11Resource*& renderTarget, Dx11Resource*& depthStencil) override;
    void ClearRenderTarget(Dx11Resource* view, const float (&rgba)[4]) override;
    void ClearDepthStencil(Dx11Resource* view, bool depth, bool stencil, float depthValue,
                           uint8_t stencilValue) override;
    void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void SetViewport(float x, float y, float width, float height) override;
    void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) override;
    void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t firstIndex,
                              int32_t baseVertex, uint32_t firstInstance) override;
    void Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) override;
    // Callers can test this before BeginEvent and EndEvent, since the annotation pointer stays
    // null when the constructor found no annotation interface.
    bool HasAnnotation() override { return m_Annotation != nullptr; }
    void BeginEvent(const char* name, uint32_t length) override;
    void EndEvent() override;

private:
    // Borrowed from the host; the constructor's contract requires it to outlive this object.
    ID3D11Device* m_Device;
    // Null until the constructor fetches the immediate context; every context method works through
    // this pointer.
    ID3D11DeviceContext* m_Context = nullptr;
    // Stays null when no annotation interface is available, which makes HasAnnotation return
    // false.
    ID3DUserDefinedAnnotation* m_Annotation = nullptr;
};

} // namespace mirzel::dx11
