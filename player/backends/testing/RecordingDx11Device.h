/*
 * Implements dx11::IDx11Device in memory, steered and inspected entirely through public fields.
 * Before the calls it checks, a test sets the knobs: creation failures, the reported feature
 * level, annotation support, read-row padding and the query answers. Afterwards it reads Calls,
 * LastUpload, Uploads and the counters from LiveObjects and OverReleases. Privately the device
 * keeps the objects it has created, the two counts and a render-target and depth-stencil pair. The
 * fields can change between calls, and ClearCalls lets a test compare one stretch of calls at a
 * time.
 */
#pragma once
// A Direct3D 11 seam that records every call as a line of text and hands out
// numbered stand-in objects, so tests compare call sequences without a GPU.
#include "d3d11/Dx11Device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirzel::testing {

// Marked final, and usable anywhere code takes a dx11::IDx11Device.
class RecordingDx11Device final : public dx11::IDx11Device {
public:
    // The override keyword here compiles only because IDx11Device has a virtual destructor, so
    // deleting through the interface reaches this one.
    ~RecordingDx11Device() override;

    dx11::Dx11Resource* CreateBuffer(const dx11::BufferDescription& description) override;
    void Release(dx11::Dx11Resource* resource) override;
    void* MapWriteDiscard(dx11::Dx11Resource* buffer) override;
    void Unmap(dx11::Dx11Resource* buffer) override;
    void UpdateBuffer(dx11::Dx11Resource* buffer, const void* data, uint32_t byteCount) override;
    dx11::Dx11Resource* CreateBlendState(const dx11::BlendDescription& description) override;
    dx11::Dx11Resource* CreateDepthStencilState(const dx11::DepthStencilDescription& description) override;

    dx11::Dx11Resource* CreateTexture(const dx11::TextureDescription& description,
                                      const dx11::LevelData* initial) override;
    dx11::Dx11Resource* CreateShaderResourceView(dx11::Dx11Resource* texture, dx11::DxgiFormat format,
                                                 bool multisampled) override;
    dx11::Dx11Resource* CreateRenderTargetView(dx11::Dx11Resource* texture, dx11::DxgiFormat format,
                                               bool multisampled) override;
    dx11::Dx11Resource* CreateUnorderedAccessView(dx11::Dx11Resource* texture, dx11::DxgiFormat format) override;
    dx11::Dx11Resource* CreateDepthStencilView(dx11::Dx11Resource* texture, bool multisampled) override;
    dx11::Dx11Resource* CreateSampler(const dx11::SamplerDescription& description) override;
    dx11::Dx11Resource* CreateQuery(dx11::QueryKind kind) override;
    dx11::Dx11Resource* CreateShader(dx11::ShaderStage stage, const void* bytecode, uint32_t size) override;
    dx11::Dx11Resource* CreateInputLayout(dx11::InputLayoutKind kind, const void* bytecode, uint32_t size) override;
    dx11::Dx11Resource* CreateRasterizerState() override;
    void AddReference(dx11::Dx11Resource* object) override;
    dx11::Dx11Resource* TextureOfView(dx11::Dx11Resource* view) override;
    uint32_t TextureMipLevels(dx11::Dx11Resource* texture) override;
    void SetDebugName(dx11::Dx11Resource* object, const char* name, uint32_t length) override;
    // Reads Level on each call, so a test can change the reported feature level at any point.
    uint32_t FeatureLevel() override { return Level; }

    void UpdateTexture(dx11::Dx11Resource* texture, uint32_t level, const dx11::TexelBox& box, const void* data,
                       uint32_t rowPitch) override;
    void UpdateWholeBuffer(dx11::Dx11Resource* buffer, const void* data) override;
    void CopyTextureRegion(dx11::Dx11Resource* destination, uint32_t destinationLevel, uint32_t x, uint32_t y,
                           dx11::Dx11Resource* source, uint32_t sourceLevel, const dx11::TexelBox& box) override;
    void CopyResource(dx11::Dx11Resource* destination, dx11::Dx11Resource* source) override;
    void ResolveTexture(dx11::Dx11Resource* destination, dx11::Dx11Resource* source, dx11::DxgiFormat format) override;
    bool MapRead(dx11::Dx11Resource* resource, uint32_t subresource, dx11::MappedSubresource& mapped) override;
    void UnmapSubresource(dx11::Dx11Resource* resource, uint32_t subresource) override;
    void BeginQuery(dx11::Dx11Resource* query) override;
    void EndQuery(dx11::Dx11Resource* query) override;
    dx11::QueryStatus GetQueryData(dx11::Dx11Resource* query, void* data, uint32_t size) override;

    void SetShader(dx11::ShaderStage stage, dx11::Dx11Resource* shader) override;
    void SetInputLayout(dx11::Dx11Resource* layout) override;
    void SetBlendState(dx11::Dx11Resource* state) override;
    void SetRasterizerState(dx11::Dx11Resource* state) override;
    void SetDepthStencilState(dx11::Dx11Resource* state, uint8_t stencilReference) override;
    void SetTriangleListTopology() override;
    void SetConstantBuffers(dx11::ShaderStage stage, uint32_t first, uint32_t count,
                            dx11::Dx11Resource* const* buffers) override;
    void SetIndexBuffer(dx11::Dx11Resource* buffer, dx11::DxgiFormat format) override;
    void SetVertexBuffers(uint32_t count, dx11::Dx11Resource* const* buffers, const uint32_t* strides) override;
    void SetShaderResources(dx11::ShaderStage stage, uint32_t first, uint32_t count,
                            dx11::Dx11Resource* const* views) override;
    void SetSamplers(uint32_t first, uint32_t count, dx11::Dx11Resource* const* samplers) override;
    void SetUnorderedAccessView(dx11::Dx11Resource* view) override;
    void SetRenderTarget(dx11::Dx11Resource* renderTarget, dx11::Dx11Resource* depthStencil) override;
    // Both out-parameters are references to pointers, so the caller's two variables are
    // overwritten rather than filled through.
    void GetRenderTarget(dx11::Dx11Resource*& renderTarget, dx11::Dx11Resource*& depthStencil) override;
    void ClearRenderTarget(dx11::Dx11Resource* view, const float (&rgba)[4]) override;
    void ClearDepthStencil(dx11::Dx11Resource* view, bool depth, bool stencil, float depthValue,
                           uint8_t stencilValue) override;
    void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void SetViewport(float x, float y, float width, float height) override;
    void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) override;
    void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t firstIndex,
                              int32_t baseVertex, uint32_t firstInstance) override;
    void Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) override;
    // Answers from Annotation on each call; a test sets it to false to see how callers behave
    // without event annotation.
    bool HasAnnotation() override { return Annotation; }
    void BeginEvent(const char* name, uint32_t length) override;
    void EndEvent() override;

    // "#<n>" for the n-th object created (from 1).
    static std::string Name(const dx11::Dx11Resource* resource);
    // Objects created and not yet released (a reference each).
    uint32_t LiveObjects() const { return m_Live; }
    // Releases of objects that had no reference left.
    uint32_t OverReleases() const { return m_OverReleases; }
    // Forgets the calls so far (the objects stay).
    void ClearCalls() { Calls.clear(); }

    // One string per recorded call, in call order; a test compares it against an expected vector
    // of strings.
    std::vector<std::string> Calls;
    // The next this many creations fail, after SucceedFirst more succeed.
    uint32_t FailCreations = 0;
    // A worked case from the rule above: with SucceedFirst = 2 and FailCreations = 1, the first
    // two creations succeed and the third fails.
    uint32_t SucceedFirst = 0;
    // The bytes of the last UpdateBuffer or UpdateWholeBuffer.
    std::vector<uint8_t> LastUpload;
    // Every texture and buffer update's bytes, in order.
    std::vector<std::vector<uint8_t>> Uploads;
    // Default reported by FeatureLevel(); tests lower it to exercise code for older levels.
    uint32_t Level = dx11::FeatureLevel11_0;
    bool Annotation = true;
    // Bytes added to each mapped read row (a driver's row alignment).
    uint32_t ReadPitchPadding = 0;
    // Query data: GetQueryData answers NotReady this many times first.
    uint32_t QueryNotReadyCount = 0;
    // With this default, a difference of 1000 between two timestamps is 1000 / 1000000 seconds,
    // one millisecond.
    uint64_t QueryFrequency = 1000000;
    bool QueryDisjoint = false;
    // The timestamp value the query data starts from.
    uint64_t NextTimestamp = 1000;
    // False: calls are not kept (fuzzing, benchmarks).
    bool RecordCalls = true;

private:
    // Only declared here, so the per-object bookkeeping stays out of the header.
    struct Object;
    // Takes the call text by value together with a byte count, and returns the new object as a
    // Dx11Resource.
    dx11::Dx11Resource* Create(std::string call, uint32_t storageBytes);
    // Maps a resource handed to an override back to its bookkeeping entry; declared const.
    Object* Of(dx11::Dx11Resource* resource) const;
    void Record(std::string call);
    // Raw pointers, one entry per created object; Name numbers objects from 1 in creation order.
    std::vector<Object*> m_Objects;
    // Value returned by LiveObjects().
    uint32_t m_Live = 0;
    // Value returned by OverReleases().
    uint32_t m_OverReleases = 0;
    // Both start as null, so nothing counts as bound until a render target is set.
    dx11::Dx11Resource* m_RenderTarget = nullptr;
    dx11::Dx11Resource* m_DepthStencil = nullptr;
};

} // namespace mirzel::testing
