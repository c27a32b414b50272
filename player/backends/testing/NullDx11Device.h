/*
 * Implements every method of the device seam with at most a counter increment, so a benchmark
 * driving the back end through it measures the back end's own work. Creation methods return the
 * address of one private 16-byte array, and mappings hand out one shared 64 KiB array. Reference
 * methods do nothing, so the back end's ownership logic runs with no object behind it. Queries
 * always report ready, and render-target reads report nothing bound.
 */
#pragma once
// A Direct3D 11 seam that does nothing but count its calls: what the back
// end costs on its own, for benchmarks. Every object is the same stand-in;
// nothing is released. HasAnnotation is false (debug events cost nothing).
#include "d3d11/Dx11Device.h"

#include <cstdint>

namespace mirzel::testing {

// Holds no per-object state: every handle the back end receives is the same pointer, so comparing
// or tracking handles tells nothing apart.
class NullDx11Device final : public dx11::IDx11Device {
public:
    dx11::Dx11Resource* CreateBuffer(const dx11::BufferDescription&) override
    {
        ++CallCount;
        return Object();
    }
    // Not counted, and no reference count is kept, so unbalanced releases go unnoticed here.
    void Release(dx11::Dx11Resource*) override { }
    void* MapWriteDiscard(dx11::Dx11Resource*) override
    {
        ++CallCount;
        // Every mapping returns the same storage whatever the buffer, so two buffers mapped at
        // once write into the same bytes.
        return m_Storage;
    }
    void Unmap(dx11::Dx11Resource*) override { ++CallCount; }
    void UpdateBuffer(dx11::Dx11Resource*, const void*, uint32_t) override { ++CallCount; }
    dx11::Dx11Resource* CreateBlendState(const dx11::BlendDescription&) override
    {
        ++CallCount;
        return Object();
    }
    dx11::Dx11Resource* CreateDepthStencilState(const dx11::DepthStencilDescription&) override
    {
        ++CallCount;
        return Object();
    }
    dx11::Dx11Resource* CreateTexture(const dx11::TextureDescription&, const dx11::LevelData*) override
    {
        ++CallCount;
        return Object();
    }
    dx11::Dx11Resource* CreateShaderResourceView(dx11::Dx11Resource*, dx11::DxgiFormat, bool) override
    {
        ++CallCount;
        return Object();
    }
    dx11::Dx11Resource* CreateRenderTargetView(dx11::Dx11Resource*, dx11::DxgiFormat, bool) override
    {
        ++CallCount;
        return Object();
    }
    dx11::Dx11Resource* CreateUnorderedAccessView(dx11::Dx11Resource*, dx11::DxgiFormat) override
    {
        ++CallCount;
        return Object();
    }
    dx11::Dx11Resource* CreateDepthStencilView(dx11::Dx11Resource*, bool) override
    {
        ++CallCount;
        return Object();
    }
    dx11::Dx11Resource* CreateSampler(const dx11::SamplerDescription&) override
    {
        ++CallCount;
        return Object();
    }
    dx11::Dx11Resource* CreateQuery(dx11::QueryKind) override
    {
        ++CallCount;
        return Object();
    }
    dx11::Dx11Resource* CreateShader(dx11::ShaderStage, const void*, uint32_t) override
    {
        ++CallCount;
        return Object();
    }
    dx11::Dx11Resource* CreateInputLayout(dx11::InputLayoutKind, const void*, uint32_t) override
    {
        ++CallCount;
        return Object();
    }
    dx11::Dx11Resource* CreateRasterizerState() override
    {
        ++CallCount;
        return Object();
    }
    // Not counted, like Release, which keeps reference bookkeeping out of the totals.
    void AddReference(dx11::Dx11Resource*) override { }
    dx11::Dx11Resource* TextureOfView(dx11::Dx11Resource*) override
    {
        ++CallCount;
        return Object();
    }
    // Answered as one level and not counted.
    uint32_t TextureMipLevels(dx11::Dx11Resource*) override { return 1; }
    void SetDebugName(dx11::Dx11Resource*, const char*, uint32_t) override { ++CallCount; }
    // Reports feature level 11_0, so any caller that checks the level sees 11_0 support.
    uint32_t FeatureLevel() override { return dx11::FeatureLevel11_0; }
    void UpdateTexture(dx11::Dx11Resource*, uint32_t, const dx11::TexelBox&, const void*, uint32_t) override
    {
        ++CallCount;
    }
    void UpdateWholeBuffer(dx11::Dx11Resource*, const void*) override { ++CallCount; }
    void CopyTextureRegion(dx11::Dx11Resource*, uint32_t, uint32_t, uint32_t, dx11::Dx11Resource*, uint32_t,
                           const dx11::TexelBox&) override
    {
        ++CallCount;
    }
    void CopyResource(dx11::Dx11Resource*, dx11::Dx11Resource*) override { ++CallCount; }
    void ResolveTexture(dx11::Dx11Resource*, dx11::Dx11Resource*, dx11::DxgiFormat) override { ++CallCount; }
    bool MapRead(dx11::Dx11Resource*, uint32_t, dx11::MappedSubresource& mapped) override
    {
        ++CallCount;
        // Read mappings point at the same storage that write mappings fill, with 0 as the second
        // field.
        mapped = {m_Storage, 0};
        return true;
    }
    void UnmapSubresource(dx11::Dx11Resource*, uint32_t) override { ++CallCount; }
    void BeginQuery(dx11::Dx11Resource*) override { ++CallCount; }
    void EndQuery(dx11::Dx11Resource*) override { ++CallCount; }
    dx11::QueryStatus GetQueryData(dx11::Dx11Resource*, void*, uint32_t) override
    {
        ++CallCount;
        // Always Ready on the first call, and the data buffer is left untouched.
        return dx11::QueryStatus::Ready;
    }
    void SetShader(dx11::ShaderStage, dx11::Dx11Resource*) override { ++CallCount; }
    void SetInputLayout(dx11::Dx11Resource*) override { ++CallCount; }
    void SetBlendState(dx11::Dx11Resource*) override { ++CallCount; }
    void SetRasterizerState(dx11::Dx11Resource*) override { ++CallCount; }
    void SetDepthStencilState(dx11::Dx11Resource*, uint8_t) override { ++CallCount; }
    void SetTriangleListTopology() override { ++CallCount; }
    void SetConstantBuffers(dx11::ShaderStage, uint32_t, uint32_t, dx11::Dx11Resource* const*) override { ++CallCount; }
    void SetIndexBuffer(dx11::Dx11Resource*, dx11::DxgiFormat) override { ++CallCount; }
    void SetVertexBuffers(uint32_t, dx11::Dx11Resource* const*, const uint32_t*) override { ++CallCount; }
    void SetShaderResources(dx11::ShaderStage, uint32_t, uint32_t, dx11::Dx11Resource* const*) override { ++CallCount; }
    void SetSamplers(uint32_t, uint32_t, dx11::Dx11Resource* const*) override { ++CallCount; }
    void SetUnorderedAccessView(dx11::Dx11Resource*) override { ++CallCount; }
    void SetRenderTarget(dx11::Dx11Resource*, dx11::Dx11Resource*) override { ++CallCount; }
    // Reports nothing bound, so a caller that saves and restores targets restores nulls and gets
    // no references to release.
    void GetRenderTarget(dx11::Dx11Resource*& renderTarget, dx11::Dx11Resource*& depthStencil) override
    {
        ++CallCount;
        renderTarget = nullptr;
        depthStencil = nullptr;
    }
    void ClearRenderTarget(dx11::Dx11Resource*, const float (&)[4]) override { ++CallCount; }
    void ClearDepthStencil(dx11::Dx11Resource*, bool, bool, float, uint8_t) override { ++CallCount; }
    void SetScissor(int32_t, int32_t, int32_t, int32_t) override { ++CallCount; }
    void SetViewport(float, float, float, float) override { ++CallCount; }
    void DrawIndexed(uint32_t, uint32_t, int32_t) override { ++CallCount; }
    void DrawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override { ++CallCount; }
    void Dispatch(uint32_t, uint32_t, uint32_t) override { ++CallCount; }
    bool HasAnnotation() override { return false; }
    void BeginEvent(const char*, uint32_t) override { ++CallCount; }
    void EndEvent() override { ++CallCount; }

    // Calls that reach the device or its context (queries answered for
    // free not counted).
    uint64_t CallCount = 0;

private:
    // Every handle is this one address cast to the handle type; nothing here dereferences it.
    dx11::Dx11Resource* Object() { return reinterpret_cast<dx11::Dx11Resource*>(&m_Object); }
    // Sixteen zero bytes whose only use is to give handles a stable address.
    alignas(16) uint8_t m_Object[16] = {};
    // Large enough for any mapping the benchmarks make.
    alignas(16) uint8_t m_Storage[1 << 16] = {};
};

} // namespace mirzel::testing
