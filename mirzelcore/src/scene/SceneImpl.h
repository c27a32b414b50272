#pragma once

#include "containers/UnorderedMap.h"
#include "memory/MemorySources.h"
#include "resources/DynamicBuffers.h"
#include "resources/PathBuffers.h"
#include "resources/ProcessingSlots.h"
#include "resources/ScratchBufferManager.h"
#include "resources/TextureManager.h"
#include "scene/GpuTimingQueryFifo.h"
#include "scene/SubmissionScene.h"
#include "stream/ResourceTypes.h"
#include "threading/OwnedConditionalMutexLock.h"

#include <mirzel/BackendTypes.h>
#include <mirzel/Scene.h>

#include <cstdint>
#include <mutex>

namespace mirzel {

class SceneLibrary;
class CompositorTextureManager;
class SceneShaderManager;
class ThreadScratchArena;
class RenderContext;
struct FrameBufferLists;
class SceneBackendBuffers;

// The host's render target as the scene keeps it: the description and ids the
// frame pipeline draws into, and the native handles it was wrapped from.
struct UserRenderTarget {
    RenderTextureDesc Target;
    uint64_t NativeTarget = 0;
    uint64_t NativeDepthStencil = 0;
    // Larger than the back end's textures: not wrapped, and frames into it
    // draw nothing.
    uint8_t Refused = 0;
};

// A scene: turns recorded command buffers into backend commands and keeps the
// per-view state that outlives a frame. ProcessBuffers runs on any thread;
// the execution, the destruction of GPU resources and the user target's wrap
// belong on the render thread.
class SceneImpl final : public Scene, public SubmissionScene {
public:
    static constexpr uint32_t DefaultFrameAllocatorKeepSize = 4096;
    static constexpr uint64_t FrameAllocatorBlockSize = 4096;
    static constexpr uint32_t FrameAllocatorBlockEntries = 8;

    SceneImpl(SceneLibrary* library, uint32_t id, const SceneSettings* settings);
    ~SceneImpl() override;
    SceneImpl(const SceneImpl&) = delete;
    SceneImpl& operator=(const SceneImpl&) = delete;

    // Scene.
    SceneBackendBuffers* ProcessBuffers(CommandBuffer** buffers, uint32_t count, FrameStatistics* statistics) override;
    void ExecuteBackendBuffers(SceneBackendBuffers* frame, FrameStatistics* out) override;
    void ExecuteBuffers(CommandBuffer** buffers, uint32_t count, FrameStatistics* statistics) override;
    void DestroyRenderingResources(int32_t flags) override;
    void SetUserRenderTarget(void* nativeTarget, const TextureDesc& desc, void* nativeDepthStencil,
                             const DepthStencilDesc& depthDesc) override;
    // False, with a message, for a target larger than the back end's
    // textures: nothing sized from it could be made.
    bool TargetFitsBackend(const TextureDesc& desc) const;
    void SetHostRect(const float rect[5]) override;
    void SetHostPair0(ISubLayerCompositor* compositor, uint64_t value) override;
    ISubLayerCompositor* GetHostPair0() override { return m_Compositor; }
    uint64_t CompositorValue() const { return m_CompositorValue; }
    void DeleteCompositionTexture(const char* name, int32_t compositionId) override;
    void RegisterComposition(const char* name, int32_t compositionId) override;
    void SetHostPair1(void* object, uint64_t value) override;
    void* GetHostPair1() override { return m_CustomEffectHandler; }
    uint64_t CustomEffectValue() const { return m_CustomEffectValue; }
    void* CaptureCommandBuffers(CommandBuffer** buffers, uint32_t count, int32_t obfuscation) override;
    void* ReplayCommandBuffers(const void* capture, uint64_t size) override;
    void Destroy() override;
    void RequestBackendCapture(BackendCaptureReceiver* receiver) override;
    LoadedBackendCapture* LoadBackendCapture(const void* capture, uint64_t size) override;
    bool UploadBackendCapture(LoadedBackendCapture* capture) override;
    int32_t ExecuteBackendCapture(LoadedBackendCapture* capture) override;
    int32_t GetID() override { return int32_t(m_Id); }
    int32_t* GetRenderTargetTextureId(int32_t* out) override;
    int32_t GetReservedValue() override { return 0; }
    int32_t GetIdCopy() override { return int32_t(m_Id); }
    uint32_t GetFrameAllocatorKeepSize() override { return m_FrameAllocatorKeepSize; }
    void SetFrameAllocatorKeepSize(uint32_t bytes) override { m_FrameAllocatorKeepSize = bytes; }
    int32_t ReservedMethod() override;

    // SubmissionScene.
    uint32_t SceneId() const override { return m_Id; }
    GpuTimingQueryFifo& TimingQueries() override { return m_TimingQueries; }
    BackendResourceBuffer TakeTargetResourceCommands(uint64_t processing) override;
    BackendResourceBuffer TakeKeyedResourceCommands(uint64_t processing) override;
    void ReleaseTargetResourceCommands(uint64_t processing) override;
    void KeepSpentResourceCommands(BackendResourceBuffer&& target, BackendResourceBuffer&& release) override;
    GeometryBufferSet* GeometrySet(uint32_t ringIndex) override { return m_GeometryRing.Entry(ringIndex); }
    BackendCaptureReceiver* TakeBackendCaptureReceiver() override;
    void DeliverBackendCapture(BackendCaptureReceiver& receiver, const BackendBufferView* views, uint32_t viewCount,
                               const ConstantBufferUpdate* updates, uint32_t updateCount) override;

    uint32_t Id() const { return m_Id; }
    SceneLibrary* Library() const { return m_Library; }
    ScratchBufferManager& GeometryRing() { return m_GeometryRing; }
    DynamicBuffers* GetDynamicBuffers() const { return m_DynamicBuffers; }
    CompositorTextureManager* Compositor() const { return m_CompositorTextures; }
    // Null when it could not be made.
    SceneShaderManager* GetShaderManager() const { return m_ShaderManager; }
    uint64_t CurrentFrameId() const { return m_CurrentFrameId; }
    uint32_t ReservedDepthStencilId() const { return m_ReservedDepthStencilId; }

    // The user target as last set; under the user-target lock.
    UserRenderTarget UserTarget();
    // The copy the current processing draws into.
    const RenderTextureDesc& FrameTarget() const { return m_FrameTarget.Target; }
    // Whether the current processing has a host target to draw into.
    bool HasFrameUserTarget() const { return m_FrameTarget.NativeTarget != 0; }
    bool FrameTargetRefused() const { return m_FrameTarget.Refused != 0; }
    bool UserTargetWrapped() const { return m_UserTargetWrapped; }

    // The frame's render-target record of an image: the scene's own images
    // first, then the library's registry. False when neither has one.
    bool FindRenderTargetImage(int32_t imageId, RenderTextureDesc& out);
    // The texture record of an image, as FindRenderTargetImage searches.
    bool FindImage(int32_t imageId, TextureRecord& out);
    IdHashMap<TextureRecord>& ImageCollection() { return m_Images; }
    // The path buffers this scene has seen, kept current from the paths
    // manager's changelog at each buffer's resource step.
    IdHashMap<PathBuffers>& PathCollection() { return m_Paths; }
    IdHashMap<uint8_t>& ImagesAwaitingResolve() { return m_ImagesAwaitingResolve; }

    // Resource commands issued outside the frame's buffers, keyed by
    // processing number. The caller holds the matching lock (TargetLock /
    // KeyedLock through OwnedConditionalMutexLock) while locking is on.
    // -1 is the current processing, created on first use; another number is
    // only looked up.
    BackendResourceBuffer* GetTargetResourceCommands(uint64_t processing);
    BackendResourceBuffer* GetKeyedResourceCommands(uint64_t processing, bool create);
    OwnedMutex& TargetLock() { return m_TargetMapLock; }
    OwnedMutex& KeyedLock() { return m_KeyedMapLock; }
    // End of a processing's resources: ring advance, compositor releases and
    // the constant pages beyond those kept, into the keyed buffer.
    void EndFrameResources(uint64_t processing);
    // The gradient rows placed by this processing, uploaded through its
    // frame resource commands while its frame memory is current.
    void SubmitGradientRamps(uint64_t processing);

    // The body of ProcessBuffers (SceneFrameProcessing.cpp).
    SceneBackendBuffers* ProcessBuffersBody(CommandBuffer** buffers, uint32_t count, uint32_t callNumber,
                                            FrameStatistics* statistics);

private:
    // Owned buffers; an entry that leaves keeps its (emptied) buffer for the
    // next frame's.
    using ResourceCommandMap = ProcessingSlots<BackendResourceBuffer*>;
    // The steps of ProcessBuffersBody, in order (SceneFrameProcessing.cpp).
    struct FrameProcessingCall;
    void TakeGivenBuffers(FrameProcessingCall& call, CommandBuffer** given, uint32_t count);
    void BeginFrame(FrameProcessingCall& call);
    void BeginFrameResources(FrameProcessingCall& call);
    void ProcessTopLevelBuffers(FrameProcessingCall& call, SceneBackendBuffers& result);
    void ApplyBufferResourceRequests(FrameProcessingCall& call, FrameBufferLists& lists, RenderContext& context);
    void CompleteResult(FrameProcessingCall& call, SceneBackendBuffers& result);
    void HandOverConstantPages(const FrameProcessingCall& call, SceneBackendBuffers& result);

    void SnapshotUserRenderTarget();
    void DestroyUserRenderTarget(const UserRenderTarget& record, BackendResourceBuffer& resources);
    void ExecuteNow(BackendResourceBuffer& resources);
    static BackendResourceBuffer TakeFrom(ResourceCommandMap& map, OwnedMutex& lock, uint64_t processing);
    static void FreeAll(ResourceCommandMap& map);
    void TrimFrameAllocator();

    SceneLibrary* m_Library;
    ScratchBufferManager m_GeometryRing;
    SceneShaderManager* m_ShaderManager = nullptr;
    CompositorTextureManager* m_CompositorTextures = nullptr;
    DynamicBuffers* m_DynamicBuffers = nullptr;
    uint64_t m_CurrentFrameId = 0;
    uint32_t m_Id;
    uint32_t m_CallCount = 0;
    bool m_UserTargetWrapped = false;
    UserRenderTarget m_UserTarget;
    UserRenderTarget m_FrameTarget;
    uint32_t m_ReservedDepthStencilId = InvalidBackendId;
    std::mutex m_UserTargetLock;
    std::mutex m_SceneLock;
    OwnedMutex m_TargetMapLock;
    OwnedMutex m_KeyedMapLock;
    BackendResourceBuffer* m_CurrentTargetCommands = nullptr;
    ResourceCommandMap m_TargetCommands;
    ResourceCommandMap m_KeyedCommands;
    // What the last end-of-frame step wrote, so that the next frame's release
    // commands start with room for as much.
    uint64_t m_ReleaseCommandBytes = 0;
    uint32_t m_ReleaseCommandCount = 0;
    // Likewise, with headroom, for the commands run before the frame
    // (gradient uploads above all), which the execution takes away with
    // their storage.
    uint64_t m_TargetCommandBytes = 0;
    uint32_t m_TargetCommandCount = 0;
    // Run streams given back by the execution (under the map locks): the
    // next entry of each map takes its storage.
    BackendResourceBuffer m_SpareTargetCommands;
    BackendResourceBuffer m_SpareReleaseCommands;
    IdHashMap<uint8_t> m_ImagesAwaitingResolve;
    float m_HostRect[5] = {};
    ISubLayerCompositor* m_Compositor = nullptr;
    uint64_t m_CompositorValue = 0;
    void* m_CustomEffectHandler = nullptr;
    uint64_t m_CustomEffectValue = 0;
    IdHashMap<TextureRecord> m_Images;
    IdHashMap<PathBuffers> m_Paths;
    uint32_t m_ProcessedFrames = 0;
    GpuTimingQueryFifo m_TimingQueries;
    BackendCaptureReceiver* m_CaptureReceiver = nullptr;
    uint32_t m_FrameAllocatorKeepSize = DefaultFrameAllocatorKeepSize;
    ThreadScratchArena* m_FrameAllocator = nullptr;
};

} // namespace mirzel
