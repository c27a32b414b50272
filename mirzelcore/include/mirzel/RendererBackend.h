#pragma once

#include <mirzel/BackendTypes.h>
#include <mirzel/Export.h>
#include <mirzel/RendererCaps.h>

#include <cstdint>

namespace mirzel {

// The host's GPU back end. The library calls every operation on the render
// thread (the thread that attached the back end); none is called concurrently.
// Ids are backend ids chosen by the library; InvalidBackendId means none.
//
// Ownership: the host owns the back end and keeps it alive from
// IRenderingLibrary::AttachBackend until the library is uninitialized; the
// library never deletes it. Every pointer the library passes (texels, region
// data, descriptions, names, buffer views and constant updates) is borrowed
// for the call only: a back end copies what it keeps. A mapped buffer's
// pointer is valid until the matching Unmap call. Native handles given to the
// Wrap calls stay the host's; the back end refers to them until the id is
// destroyed or wrapped again.
class MIRZEL_API RendererBackend {
public:
    RendererBackend();
    RendererBackend(const RendererBackend&);
    RendererBackend& operator=(const RendererBackend&);

    virtual ~RendererBackend();

    // Overwrites the library's capability record, once, at attachment.
    virtual void FillCaps(RendererCaps& caps) = 0;
    virtual void BeginCommands() = 0;
    virtual void WrapUserRenderTarget(void* nativeRenderTarget, const TextureDesc& desc, uint32_t textureId,
                                      void* nativeDepthStencil, const DepthStencilDesc* depthDesc,
                                      uint32_t depthStencilId) = 0;
    virtual void WrapUserTexture(const NativeTexture* native, const TextureDesc& desc, uint32_t textureId) = 0;
    virtual bool CreatePipelineState(const PipelineStateDesc& desc, uint32_t id) = 0;
    virtual void DestroyPipelineState(uint32_t id) = 0;
    virtual bool CreateVertexBuffer(uint32_t vertexType, uint32_t vertexCount, uint32_t id, bool dynamic) = 0;
    virtual void DestroyVertexBuffer(uint32_t id) = 0;
    // Null on failure.
    virtual void* MapVertexBuffer(uint32_t id) = 0;
    virtual void UnmapVertexBuffer(uint32_t id, uint32_t elementsWritten) = 0;
    virtual bool CreateIndexBuffer(uint32_t indexFormat, uint32_t indexCount, uint32_t id, bool dynamic) = 0;
    virtual void DestroyIndexBuffer(uint32_t id) = 0;
    // Null on failure.
    virtual void* MapIndexBuffer(uint32_t id) = 0;
    virtual void UnmapIndexBuffer(uint32_t id, uint32_t elementsWritten) = 0;
    // stage: 0 vertex, 1 pixel.
    virtual bool CreateConstantBuffer(uint32_t stage, uint32_t id, uint32_t sizeInBytes) = 0;
    virtual void DestroyConstantBuffer(uint32_t id) = 0;
    virtual bool CreateTexture(uint32_t id, const TextureDesc& desc, const void* texels, uint32_t dataSize) = 0;
    // Destroys at once, outside a resource buffer.
    virtual void DestroyTexture(uint32_t id) = 0;
    virtual void UpdateTexture(uint32_t id, const TextureDesc& desc, const TextureRegion* regions,
                               const void** regionData, uint32_t regionCount, bool flag) = 0;
    virtual bool CreateDepthStencilTexture(uint32_t id, const DepthStencilDesc& desc) = 0;
    virtual void DestroyDepthStencilTexture(uint32_t id) = 0;
    virtual void CopyTexture(uint32_t sourceId, uint32_t destinationId, const TextureRegion& sourceRegion,
                             float destinationX, float destinationY) = 0;
    virtual bool CreateSampler(uint32_t id, const SamplerDesc& desc) = 0;
    virtual void DestroySampler(uint32_t id) = 0;
    // Applies the updates, then executes every command of every view in order.
    virtual void ExecuteRenderingCommands(const BackendBufferView* views, uint32_t viewCount,
                                          const ConstantBufferUpdate* updates, uint32_t updateCount) = 0;
    // phase: 0 before rendering, 1 after, 2 resource teardown, 4 immediate
    // text-atlas release.
    virtual void ExecuteResourceCommands(const BackendBufferView* views, uint32_t viewCount, uint32_t phase) = 0;
    virtual void EndCommands() = 0;

    virtual void SetSamplerDebugName(uint32_t id, const char* name);
    virtual void SetConstantBufferDebugName(uint32_t id, const char* name);
    virtual void SetPipelineStateDebugName(uint32_t id, const char* name);
    virtual void SetIndexBufferDebugName(uint32_t id, const char* name);
    virtual void SetVertexBufferDebugName(uint32_t id, const char* name);
    virtual void SetDepthStencilTextureDebugName(uint32_t id, const char* name);
    virtual void SetTextureDebugName(uint32_t id, const char* name);
    virtual void BeginTimingQuery(uint32_t queryId);
    virtual void EndTimingQuery(uint32_t queryId);
    virtual bool ReadTexture(uint32_t id, const TextureRegion& region, void* destination);
    virtual bool ReadVertexBuffer(uint32_t id, void* destination);
    virtual bool ReadIndexBuffer(uint32_t id, void* destination);
    virtual bool GetNativeTexture(uint32_t textureId, NativeTexture& out);

    enum TimingQueryResult : uint32_t { TimingReady = 0, TimingNotReady = 1, TimingUnavailable = 2 };
    // TimingReady writes the milliseconds.
    virtual uint32_t GetTimingQueryResult(uint32_t queryId, float* milliseconds);
};

} // namespace mirzel
