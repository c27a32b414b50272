#pragma once

#include "core/LoggingScope.h"
#include "resources/BackendIds.h"
#include "resources/ConstantCopyPool.h"
#include "resources/LibraryPipelines.h"
#include "resources/LibrarySamplers.h"
#include "resources/TextureManager.h"
#include "scene/FrameGeometryPool.h"
#include "scene/FrameOutputPool.h"
#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"
#include "text/GlyphDrawerLibrary.h"
#include "stream/BackendResourceBuffer.h"
#include "threading/OwnedConditionalMutexLock.h"

#include <mirzel/RendererBackend.h>
#include <mirzel/RendererCaps.h>
#include <mirzel/EngineRenderingLibrary.h>
#include <mirzel/RenderingLibrary.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace mirzel {

class GlyphDrawer;
class GlyphBufferManager;
class FontManager;
class TextAtlasManager;
class ScratchTextureManager;
class PathsManager;
class CommandBufferPool;
class BackendBufferPool;
class FrameArenaPool;
class SceneImpl;
class SceneBackendBuffers;
class SubmissionScene;
struct FrameStatistics;
struct GeometryBufferSet;
struct SceneSettings;

// The library object. Created and initialised by IRenderingLibrary::Initialize
// on the host's thread; AttachBackend fixes the render thread.
class LibraryImpl final : public IEngineRenderingLibrary, public SceneLibrary, public GlyphDrawerLibrary {
public:
    LibraryImpl();
    ~LibraryImpl() override;

    // Start-up in its fixed order; false when the font subsystem cannot start.
    bool Initialize(const RenderingLibraryParams& params);

    void AttachBackend(RendererBackend* backend) override;
    void DestroyRenderingResources() override;
    void UnloadTypefaces(const uint32_t* ids, uint32_t count) override;
    void Uninitialize() override;
    const char* GetBuildHash() override;

    void GetTextureCacheCount(uint32_t* count, uint32_t* maximum) override;
    void GetTextureCacheSize(uint32_t* bytes, uint32_t* maximum) override;
    void SetTextureCacheMaxCount(uint32_t maximum) override;
    void SetTextureCacheMaxSize(uint32_t maximum) override;
    void ClearTextureCache() override;

    void GetScratchPool0Size(uint32_t* bytes, uint32_t* maximum) override { GetScratchPoolSize(0, bytes, maximum); }
    void SetScratchPool0MaxSize(uint32_t maximum) override { SetScratchPoolMaxSize(0, maximum); }
    void GetScratchPool0Count(uint32_t* count, uint32_t* maximum) override { GetScratchPoolCount(0, count, maximum); }
    void SetScratchPool0MaxCount(uint32_t maximum) override { SetScratchPoolMaxCount(0, maximum); }
    void GetScratchPool1Size(uint32_t* bytes, uint32_t* maximum) override { GetScratchPoolSize(1, bytes, maximum); }
    void SetScratchPool1MaxSize(uint32_t maximum) override { SetScratchPoolMaxSize(1, maximum); }
    void GetScratchPool1Count(uint32_t* count, uint32_t* maximum) override { GetScratchPoolCount(1, count, maximum); }
    void SetScratchPool1MaxCount(uint32_t maximum) override { SetScratchPoolMaxCount(1, maximum); }
    void GetScratchPool2Size(uint32_t* bytes, uint32_t* maximum) override { GetScratchPoolSize(2, bytes, maximum); }
    void SetScratchPool2MaxSize(uint32_t maximum) override { SetScratchPoolMaxSize(2, maximum); }
    void GetScratchPool2Count(uint32_t* count, uint32_t* maximum) override { GetScratchPoolCount(2, count, maximum); }
    void SetScratchPool2MaxCount(uint32_t maximum) override { SetScratchPoolMaxCount(2, maximum); }

    void GetCommandBufferPoolSize(uint32_t* bytes, uint32_t* maximum) override;
    void SetCommandBufferPoolMaxSize(uint32_t maximum) override;
    void GetCommandBufferPoolCount(uint32_t* count, uint32_t* maximum) override;
    void SetCommandBufferPoolMaxCount(uint32_t maximum) override;
    void GetBackendBufferPoolSize(uint32_t* bytes, uint32_t* maximum) override;
    void SetBackendBufferPoolMaxSize(uint32_t maximum) override;
    void GetBackendBufferPoolCount(uint32_t* count, uint32_t* maximum) override;
    void SetBackendBufferPoolMaxCount(uint32_t maximum) override;

    void ClearScratchPool0() override { ClearScratchPool(0); }
    void ClearScratchPool1() override { ClearScratchPool(1); }
    void ClearScratchPool2() override { ClearScratchPool(2); }
    void ClearCommandBufferPool() override;
    void ClearBackendBufferPool() override;
    void ClearTextAtlases() override;
    void ClearTextAtlasesImmediate() override;

    int32_t ReservedMethod(int32_t kind, void* data) override;
    void EnableTracing() override;
    void DisableTracing() override;

    // Operations of the library object beyond the host interface.
    void ReservedNoOperation() override;
    SceneImpl* CreateScene(const SceneSettings* settings) override;
    FontManager* GetFontManager() const override { return m_FontManager; }
    CommandBufferPool* GetCommandBufferPool() const override { return m_CommandBufferPool; }
    RendererBackend* GetBackend() const override { return m_Backend; }
    uint32_t ReservedZero0() override { return 0; }
    uint32_t ReservedZero1() override { return 0; }
    uint32_t ReservedZero2() override { return 0; }
    uint32_t ReservedZero3() override { return 0; }
    void* ReservedPlaceholder0() override { return Placeholder(); }
    void* ReservedPlaceholder1() override { return Placeholder(); }
    void ReservedNoOperation1() override {}
    void ReservedNoOperation2() override {}
    CommandBuffer* ObtainCommandBuffer(uint64_t streamCapacity, uint64_t secondCapacity, uint32_t options) override;
    CommandBuffer* ObtainCommandBufferForSurface(Surface surface, uint64_t streamCapacity, uint64_t secondCapacity,
                                                 uint32_t options) override;
    CommandBuffer* ObtainCommandBufferForImage(Image image, uint64_t streamCapacity, uint64_t secondCapacity,
                                               uint32_t options) override;

    void NotifySceneCreated(uint32_t sceneId) override;
    void NotifySceneDestroyed(uint32_t sceneId) override;
    // Hands every pending event, in order, to consume(const SceneEvent*,
    // uint32_t count) under the library mutex, then empties the list.
    // `consume` must not take the resource mutex (lock order: resource, then
    // library).
    template <class Consume>
    void TakeSceneEvents(Consume&& consume)
    {
        std::lock_guard lock(m_LibraryMutex);
        consume(static_cast<const SceneEvent*>(m_SceneEvents), m_SceneEventCount);
        m_SceneEventCount = 0;
    }
    void TakeSceneEventList(SceneEventConsumer consume, void* user) override
    {
        TakeSceneEvents([&](const SceneEvent* events, uint32_t count) { consume(user, events, count); });
    }

    ProcessingCallback GetProcessingCallback() const override { return m_ProcessingCallback; }
    void* GetProcessingCallbackUser() const override { return m_ProcessingCallbackUser; }

    static RendererCaps DefaultCaps();
    static bool IsTracingEnabled();

    const RendererCaps& Caps() const override { return m_Caps; }
    TextureManager& GetTextureManager() override { return m_TextureManager; }
    const ShaderMappingRecord* ShaderMapping() const override { return m_ShaderMapping; }
    TextAtlasManager* GetTextAtlasManager() const override { return m_TextAtlasManager; }
    TextureDesc AtlasTextureDesc(uint32_t kind) const override;
    ScratchTextureManager* GetScratchTextureManager() const override { return m_ScratchTextureManager; }
    PathsManager* GetPathsManager() const override { return m_PathsManager; }
    GlyphDrawer* GetGlyphDrawer() const override { return m_GlyphDrawer; }
    BackendBufferPool* GetBackendBufferPool() const override { return m_BackendBufferPool; }
    // Frame scratch memory that processed frames carry until released.
    FrameArenaPool* GetFrameArenaPool() const override { return m_FrameArenaPool; }
    // The CPU copies of constant pages, kept between the scenes' frames.
    ConstantCopyPool& ConstantCopies() override { return m_ConstantCopies; }
    // Released frames' geometry lists, kept within the backend-buffer pool's budget.
    FrameGeometryPool& FrameGeometries() override { return m_FrameGeometries; }
    FrameOutputPool& FrameOutputs() override { return m_FrameOutputs; }
    // Each processing call's frame id, unique across scenes and threads.
    uint64_t NextFrameId() override { return m_FrameCounter.fetch_add(1, std::memory_order_relaxed); }
    IFileManipulator* GetFileManipulator() const { return m_FileManipulator; }
    bool ThreadSafeBufferPools() const override { return m_ThreadSafeBufferPools; }
    int32_t TraceLevel() const override { return m_TraceLevel; }

    // The backend-id counters of every kind; any thread.
    BackendIdCounters& BackendIds() override { return m_BackendIds; }
    // Creates the twelve library samplers in the library's resource buffer,
    // once until the GPU resources are destroyed; under the library mutex
    // while locking is on.
    void CreateLibrarySamplers() override;
    // The backend id of library sampler `index` (in LibrarySamplerDescs
    // order); -1 before creation.
    uint32_t LibrarySamplerId(uint32_t index) const override { return m_Samplers.Id(index); }
    const LibrarySamplers& Samplers() const override { return m_Samplers; }
    // The library's steps of a frame's submission (scene/FrameSubmission.cpp).
    IdHashMap<TextureState>* TrackedTextureStates() override
    {
        return m_Caps.TracksResourceStates ? &m_TextureStates : nullptr;
    }
    BackendCommandContext* PrepareGlyphRendering(pyq::dyn_array_vector<ConstantPage, LibraryMemory>& constants,
                                                 BackendResourceBuffer& releases) override;
    BackendResourceBuffer TakeCarriedResources() override;
    BackendResourceBuffer TakeLibraryResources() override;
    void CopyPathDataToGpu(uint64_t processing) override;
    std::mutex& FrameEndMutex() override { return m_FrameEndMutex; }
    uint32_t NextTimingQueryId() override { return ++m_TimingQueryCounter; }
    void EndSubmittedFrame(uint32_t sceneId, uint64_t processing, bool drew) override;
    // Ends the texture-cache and scratch frames a processing began and no
    // execution ended (its frame released unexecuted, or never made); any
    // thread. Nothing when the scene is gone: its frames went with it.
    void EndOpenSceneFrames(uint32_t sceneId, uint64_t processing, bool textures, bool scratch) override;
    // Keeps the resource commands of a frame released unexecuted for the
    // next execution, which runs them before any other, so that what the
    // frame created still reaches the back end; any thread.
    void CarryUnexecutedResources(const BackendResourceBuffer& dropped) override;
    void NoteUnexecutedFrame(uint32_t sceneId, uint64_t processing) override;
    bool TakeUnexecutedFrame(uint32_t sceneId, uint64_t before, uint64_t& processing) override;

    // The pipeline cache and description table.
    LibraryPipelines& Pipelines() override { return m_Pipelines; }
    // The library's resource buffer, written under LibraryMutex() while
    // locking is on.
    BackendResourceBuffer& ResourceBuffer() override { return m_ResourceBuffer; }
    std::mutex& LibraryMutex() override { return m_LibraryMutex; }
    OwnedMutex& ResourceMutex() override { return m_ResourceMutex; }
    // Texture id -> last state, for back ends that want transitions; render
    // thread only.
    IdHashMap<TextureState>& TextureStates() { return m_TextureStates; }

private:
    // The frame geometry pool follows the backend-buffer pool's budget.
    void UpdateFrameGeometryBudget();
    void CreateTextManagers(const RenderingLibraryParams& params, bool legacyFontLoading);
    void WarnAboutMissingCapabilities();
    void ApplyShaderMapping();
    void GetScratchPoolSize(uint32_t pool, uint32_t* bytes, uint32_t* maximum);
    void SetScratchPoolMaxSize(uint32_t pool, uint32_t maximum);
    void GetScratchPoolCount(uint32_t pool, uint32_t* count, uint32_t* maximum);
    void SetScratchPoolMaxCount(uint32_t pool, uint32_t maximum);
    void ClearScratchPool(uint32_t pool);
    void* Placeholder();
    void EndScratchFrame(uint32_t sceneId, uint64_t processing);
    // Under the library mutex.
    bool TakeUnexecutedFrameLocked(uint32_t sceneId, uint64_t before, uint64_t& processing);
    // What the texture managers need of the library.
    TextureManagerOwner ResourceOwner();
    void AppendSceneEvent(uint32_t sceneId, uint32_t kind);

    LoggingScope m_LoggingScope;
    ProfilerScope m_ProfilerScope;
    GlyphDrawer* m_GlyphDrawer = nullptr;
    GlyphBufferManager* m_GlyphBufferManager = nullptr;
    FontManager* m_FontManager = nullptr;
    TextAtlasManager* m_TextAtlasManager = nullptr;
    ScratchTextureManager* m_ScratchTextureManager = nullptr;
    PathsManager* m_PathsManager = nullptr;
    CommandBufferPool* m_CommandBufferPool = nullptr;
    BackendBufferPool* m_BackendBufferPool = nullptr;
    FrameArenaPool* m_FrameArenaPool = nullptr;
    ConstantCopyPool m_ConstantCopies;
    FrameGeometryPool m_FrameGeometries;
    FrameOutputPool m_FrameOutputs;
    std::atomic<uint64_t> m_FrameCounter{ 0 };
    TextureManager m_TextureManager;
    IFileManipulator* m_FileManipulator = nullptr;
    RendererBackend* m_Backend = nullptr;
    RendererCaps m_Caps = DefaultCaps();
    ShaderMappingRecord m_ShaderMapping[ShaderTypeCount];
    std::mutex m_FrameEndMutex;
    std::mutex m_LibraryMutex;
    OwnedMutex m_ResourceMutex;
    bool m_ThreadSafeBufferPools = false;
    BackendResourceBuffer m_ResourceBuffer;
    // Under the library mutex while locking is on.
    BackendResourceBuffer m_CarriedResources;
    struct UnexecutedFrame {
        uint32_t SceneId;
        uint64_t Processing;
    };
    // Under the library mutex, whatever the locking switch: scenes are made
    // and destroyed, and frames released, on any thread. Oldest first.
    pyq::dyn_array_vector<UnexecutedFrame, LibraryMemory> m_UnexecutedFrames;
    // The scenes not destroyed yet, under the library mutex: a frame noted
    // for a scene that is gone would stay noted for the library's life.
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_LiveScenes;
    BackendIdCounters m_BackendIds;
    LibraryPipelines m_Pipelines{m_LibraryMutex, m_ResourceBuffer, m_BackendIds};
    IdHashMap<TextureState> m_TextureStates;
    uint32_t m_TimingQueryCounter = 0;
    LibrarySamplers m_Samplers;
    int32_t m_TraceLevel = 1;
    std::atomic<uint32_t> m_NextSceneId{0};
    SceneEvent* m_SceneEvents = nullptr;
    uint32_t m_SceneEventCount = 0;
    uint32_t m_SceneEventCapacity = 0;
    ProcessingCallback m_ProcessingCallback = nullptr;
    void* m_ProcessingCallbackUser = nullptr;
    uint8_t* m_Placeholder = nullptr;
};

} // namespace mirzel
