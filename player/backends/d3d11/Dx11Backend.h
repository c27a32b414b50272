#pragma once
// The Direct3D 11 implementation of RendererBackend, over the device seam:
// Windows hands it a Dx11DeviceWin32 over the host's device, tests a
// recording device. Render thread only.
#include "common/BackendAllocator.h"
#include "common/BackendIdMap.h"
#include "common/BackendStreamReader.h"
#include "common/BaseBackend.h"
#include "common/GpuMemoryTracker.h"
#include "d3d11/Dx11BufferTable.h"
#include "d3d11/Dx11Device.h"
#include "d3d11/Dx11ShaderSet.h"
#include "d3d11/Dx11StateCache.h"

#include <mirzel/BackendTypes.h>
#include <mirzel/NativeTexture.h>
#include <mirzel/PipelineStateDesc.h>
#include <mirzel/TextureDesc.h>

#include <cstdint>

namespace mirzel {

struct Dx11BackendSettings : BackendSettings {
    // The seam over the device the back end renders with; borrowed, must
    // outlive the back end.
    dx11::IDx11Device* Device = nullptr;
    // Keeps per-kind byte totals and peaks of every resource (GpuMemory()).
    bool TrackGpuMemory = false;
};

inline constexpr uint32_t Dx11ShaderTypeCount = 84;
inline constexpr uint32_t Dx11PixelTextureSlots = 5;
// Direct3D 11's slot counts: what a stream may name at most.
inline constexpr uint32_t Dx11SamplerSlots = 16;
inline constexpr uint32_t Dx11ConstantBufferSlots = 14;
inline constexpr uint32_t Dx11VertexBufferSlots = 32;

class Dx11Backend : public BaseBackend {
public:
    explicit Dx11Backend(const Dx11BackendSettings& settings);
    ~Dx11Backend() override;
    Dx11Backend(const Dx11Backend&) = delete;
    Dx11Backend& operator=(const Dx11Backend&) = delete;

    // Creates the shader set from `blobs` (the built-in set when null), the
    // input layouts, the rasterizer state and the dummy texture; false at the
    // first failure (the host then gives up).
    bool CreateShaders(const dx11::ShaderBlobSet* blobs = nullptr);

    void FillCaps(RendererCaps& caps) override;
    void BeginCommands() override;
    void EndCommands() override;
    void WrapUserRenderTarget(void* nativeRenderTarget, const TextureDesc& desc, uint32_t textureId,
                              void* nativeDepthStencil, const DepthStencilDesc* depthDesc,
                              uint32_t depthStencilId) override;
    void WrapUserTexture(const NativeTexture* native, const TextureDesc& desc, uint32_t textureId) override;
    bool CreatePipelineState(const PipelineStateDesc& desc, uint32_t id) override;
    void DestroyPipelineState(uint32_t id) override;
    bool CreateVertexBuffer(uint32_t vertexType, uint32_t vertexCount, uint32_t id, bool dynamic) override;
    void DestroyVertexBuffer(uint32_t id) override;
    void* MapVertexBuffer(uint32_t id) override;
    void UnmapVertexBuffer(uint32_t id, uint32_t elementsWritten) override;
    bool CreateIndexBuffer(uint32_t indexFormat, uint32_t indexCount, uint32_t id, bool dynamic) override;
    void DestroyIndexBuffer(uint32_t id) override;
    void* MapIndexBuffer(uint32_t id) override;
    void UnmapIndexBuffer(uint32_t id, uint32_t elementsWritten) override;
    bool CreateConstantBuffer(uint32_t stage, uint32_t id, uint32_t sizeInBytes) override;
    void DestroyConstantBuffer(uint32_t id) override;
    bool CreateTexture(uint32_t id, const TextureDesc& desc, const void* texels, uint32_t dataSize) override;
    void DestroyTexture(uint32_t id) override;
    void UpdateTexture(uint32_t id, const TextureDesc& desc, const TextureRegion* regions, const void** regionData,
                       uint32_t regionCount, bool flag) override;
    bool CreateDepthStencilTexture(uint32_t id, const DepthStencilDesc& desc) override;
    void DestroyDepthStencilTexture(uint32_t id) override;
    void CopyTexture(uint32_t sourceId, uint32_t destinationId, const TextureRegion& sourceRegion, float destinationX,
                     float destinationY) override;
    bool CreateSampler(uint32_t id, const SamplerDesc& desc) override;
    void DestroySampler(uint32_t id) override;
    void ExecuteRenderingCommands(const BackendBufferView* views, uint32_t viewCount,
                                  const ConstantBufferUpdate* updates, uint32_t updateCount) override;
    void ExecuteResourceCommands(const BackendBufferView* views, uint32_t viewCount, uint32_t phase) override;

    void SetSamplerDebugName(uint32_t id, const char* name) override;
    void SetConstantBufferDebugName(uint32_t id, const char* name) override;
    void SetIndexBufferDebugName(uint32_t id, const char* name) override;
    void SetVertexBufferDebugName(uint32_t id, const char* name) override;
    void SetDepthStencilTextureDebugName(uint32_t id, const char* name) override;
    void SetTextureDebugName(uint32_t id, const char* name) override;
    void BeginTimingQuery(uint32_t queryId) override;
    void EndTimingQuery(uint32_t queryId) override;
    uint32_t GetTimingQueryResult(uint32_t queryId, float* milliseconds) override;
    bool ReadTexture(uint32_t id, const TextureRegion& region, void* destination) override;
    bool ReadVertexBuffer(uint32_t id, void* destination) override;
    bool ReadIndexBuffer(uint32_t id, void* destination) override;
    bool GetNativeTexture(uint32_t textureId, NativeTexture& out) override;

    // Hands BC_ExecuteCustomEffect to the host's handler, then forgets the
    // bound state.
    virtual void ExecuteCustomEffect(const void* effectData);

    const GpuMemoryTracker& GpuMemory() const { return m_Memory; }
    uint64_t BlendStateCount() const { return m_States.BlendStateCount(); }
    uint64_t DepthStencilStateCount() const { return m_States.DepthStencilStateCount(); }
    // Every object the back end keeps by id: what a long run must not pile up.
    uint64_t LiveObjectCount() const
    {
        return m_PipelineStates.size() + m_Buffers.LiveBufferCount() + m_Textures.size() + m_DepthStencils.size() +
               m_Samplers.size() + m_TimingQueries.size();
    }

private:
    struct PipelineRecord {
        uint32_t Id;
        dx11::Dx11Resource* VertexShader;
        dx11::Dx11Resource* PixelShader;
        dx11::Dx11Resource* InputLayout;
        dx11::Dx11Resource* BlendState;
        dx11::Dx11Resource* DepthStencilState;
    };
    // A wrapped user render target has no Texture.
    struct TextureRecord {
        TextureDesc Desc;
        dx11::Dx11Resource* Texture;
        dx11::Dx11Resource* ShaderView;
        dx11::Dx11Resource* UnorderedView;
        dx11::Dx11Resource* RenderTargetView;
    };
    // A wrapped user depth stencil has only its View.
    struct DepthStencilRecord {
        uint32_t SampleCount;
        dx11::Dx11Resource* Texture;
        dx11::Dx11Resource* View;
        dx11::Dx11Resource* ShaderView;
    };
    struct SamplerRecord {
        uint32_t Id;
        dx11::Dx11Resource* State;
    };
    struct TimingQuery {
        dx11::Dx11Resource* Start;
        dx11::Dx11Resource* End;
        dx11::Dx11Resource* Disjoint;
    };
    struct BoundState {
        dx11::Dx11Resource* VertexShader = nullptr;
        dx11::Dx11Resource* PixelShader = nullptr;
        dx11::Dx11Resource* InputLayout = nullptr;
        dx11::Dx11Resource* BlendState = nullptr;
        dx11::Dx11Resource* RasterizerState = nullptr;
        dx11::Dx11Resource* DepthStencilState = nullptr;
        uint32_t Topology = 5; // none set
        uint8_t StencilReference = 0;
    };

    // Textures (Dx11Textures.cpp).
    dx11::Dx11Resource* BuildTexture(uint32_t id, const TextureDesc& desc, const void* texels, uint64_t dataSize);
    void ReleaseTexture(TextureRecord& record);
    void ReleaseDepthStencil(DepthStencilRecord& record);
    bool CreateDummyTexture();
    void ReleaseObject(dx11::Dx11Resource*& object);
    dx11::Dx11Resource* FindRenderTargetView(uint32_t id);
    // The texture record for binding; null when the id is not registered.
    const TextureRecord* FindBoundTexture(uint32_t id);
    dx11::Dx11Resource* FindDepthStencilView(uint32_t id);
    void ResolveRenderTarget(uint32_t sourceId, uint32_t destinationId);
    void ResolveAndCopyDepthStencil(const ResolveAndCopyDepthStencilPayload& payload);

    // Command execution (Dx11Commands.cpp); the decoder calls the handlers.
    template <typename Backend>
    friend void DecodeRenderCommand(Backend& backend, const StreamCommand& command);
    void ExecuteView(const BackendBufferView& view);
    void ApplyConstantBufferUpdates(const ConstantBufferUpdate* updates, uint32_t updateCount);
    void ResetBoundState();
    void SetPipelineState(uint32_t id);
    void SetConstantBuffers(const StreamCommand& command, dx11::ShaderStage stage);
    void SetConstantBuffers(const StreamCommand& command, bool vertexStage);
    void DrawIndexed(const DrawIndexedPayload& draw);
    void DrawIndexedInstanced(const DrawIndexedInstancedPayload& draw);
    void SetViewport(const SetViewportPayload& viewport);
    void PopDebugGroup();
    void PerformDeferredResolve();
    void SetIndexBuffer(uint32_t id, uint32_t format);
    void SetTopology(uint32_t topology);
    void SetRenderTarget(uint32_t colorId, uint32_t depthStencilId);
    void SetRenderTargetAndClear(const SetRenderTargetAndClearPayload& payload);
    void SetRenderTargetClearDeferResolve(const SetRenderTargetClearDeferResolvePayload& payload);
    void SetScissor(const SetScissorPayload& payload);
    void SetSamplers(const StreamCommand& command);
    void SetTextures(const StreamCommand& command);
    void ResetTextureSlots();
    void SetStencilReference(uint8_t reference);
    void SetVertexBuffers(const StreamCommand& command);
    void PushDebugGroup(const StreamCommand& command);

    // Shaders (Dx11Shaders.cpp).
    void ReleaseShaders();

    dx11::IDx11Device& m_Device;
    bool m_TrackMemory;
    GpuMemoryTracker m_Memory;
    dx11::Dx11BufferTable m_Buffers;
    dx11::Dx11StateCache m_States;

    uint32_t m_PendingResolveColor = InvalidBackendId;
    uint32_t m_PendingResolveDestination = InvalidBackendId;
    TextureDesc m_RenderTargetDesc{};

    dx11::Dx11Resource* m_VertexShaders[Dx11ShaderTypeCount] = {};
    dx11::Dx11Resource* m_PixelShaders[Dx11ShaderTypeCount] = {};
    dx11::Dx11Resource* m_ShaderObjects[dx11::ShaderCount] = {};
    dx11::Dx11Resource* m_InputLayouts[4] = {};
    dx11::Dx11Resource* m_RasterizerState = nullptr;

    BoundState m_Bound;
    BackendVector<PipelineRecord> m_PipelineStates;
    BackendIdMap<TextureRecord> m_Textures;
    // The record bound last: draws bind the same few textures over and over.
    // A record replaced in place stays valid; forgotten when one is erased.
    uint32_t m_LastTextureId = 0;
    const TextureRecord* m_LastTexture = nullptr;
    BackendIdMap<DepthStencilRecord> m_DepthStencils;
    BackendVector<SamplerRecord> m_Samplers;
    dx11::Dx11Resource* m_DummyTexture = nullptr;
    dx11::Dx11Resource* m_DummyView = nullptr;
    uint32_t m_TextureSlotIds[Dx11PixelTextureSlots] = {InvalidBackendId, InvalidBackendId, InvalidBackendId,
                                                        InvalidBackendId, InvalidBackendId};
    bool m_HasAnnotation;
    BackendIdMap<TimingQuery> m_TimingQueries;
    BackendVector<TimingQuery> m_TimingQueryPool;
    // Binding scratch, kept so a steady frame allocates nothing.
    // Filled entry by entry before each bind (no clearing: a memset per
    // command costs more than the bind itself).
    dx11::Dx11Resource* m_BindScratch[Dx11VertexBufferSlots];
    uint32_t m_StrideScratch[Dx11VertexBufferSlots];
    BackendVector<uint8_t> m_ConstantScratch; // short constant-buffer updates padded to the buffer
};

} // namespace mirzel
