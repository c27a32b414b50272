#pragma once

#include "containers/UnorderedMap.h"
#include "resources/BackendIds.h"
#include "resources/ConstantCopyPool.h"
#include "resources/DynamicBuffers.h"
#include "resources/LibraryPipelines.h"
#include "resources/LibrarySamplers.h"
#include "resources/TextureManager.h"
#include "scene/FrameGeometryPool.h"
#include "stream/BackendResourceBuffer.h"
#include "threading/OwnedConditionalMutexLock.h"

#include <mirzel/RendererBackend.h>
#include <pyq/DynArrayVector.h>
#include <mirzel/RendererCaps.h>

#include <cstdint>
#include <mutex>

namespace mirzel {

class BackendBufferPool;
class BackendCommandContext;
class FrameArenaPool;
class FrameOutputPool;
class GlyphDrawer;
class FontManager;
class PathsManager;
class ScratchTextureManager;
class SceneBackendBuffers;
class SubmissionScene;
class TextAtlasManager;
struct FrameStatistics;

// The shader types of one pipeline record: the back end's implementation of
// the library's shader type, for the vertex and the pixel stage.
struct ShaderMappingRecord {
    uint32_t VertexShaderType = 0;
    uint32_t PixelShaderType = 0;
};

// What scenes and their frames use of the library object: its tables, pools,
// settings and the steps it runs for them. The library object implements it
// and outlives its scenes; scenes never see the library object itself.
class SceneLibrary {
public:
    // Scene events {scene id, kind: 0 created, 1 destroyed}, kept under the
    // library mutex until frame processing takes them all.
    struct SceneEvent {
        uint32_t SceneId;
        uint32_t Kind;
    };
    static constexpr uint32_t SceneCreated = 0;
    static constexpr uint32_t SceneDestroyed = 1;
    using SceneEventConsumer = void (*)(void* user, const SceneEvent* events, uint32_t count);

    // The host callback of ReservedMethod kinds 3 and 4, called by scene
    // processing after each top-level buffer with its render context.
    using ProcessingCallback = void (*)(void* processing, void* user);

    virtual void NotifySceneCreated(uint32_t sceneId) = 0;
    virtual void NotifySceneDestroyed(uint32_t sceneId) = 0;
    // Hands every pending event, in order, to `consume` under the library
    // mutex, then empties the list. `consume` must not take the resource
    // mutex (lock order: resource, then library).
    virtual void TakeSceneEventList(SceneEventConsumer consume, void* user) = 0;
    virtual ProcessingCallback GetProcessingCallback() const = 0;
    virtual void* GetProcessingCallbackUser() const = 0;

    virtual RendererBackend* GetBackend() const = 0;
    virtual const RendererCaps& Caps() const = 0;
    virtual TextureManager& GetTextureManager() = 0;
    virtual PathsManager* GetPathsManager() const = 0;
    virtual const ShaderMappingRecord* ShaderMapping() const = 0;
    virtual ScratchTextureManager* GetScratchTextureManager() const = 0;
    virtual GlyphDrawer* GetGlyphDrawer() const = 0;
    virtual TextAtlasManager* GetTextAtlasManager() const = 0;
    virtual FontManager* GetFontManager() const = 0;
    virtual BackendBufferPool* GetBackendBufferPool() const = 0;
    virtual FrameArenaPool* GetFrameArenaPool() const = 0;
    virtual ConstantCopyPool& ConstantCopies() = 0;
    virtual FrameGeometryPool& FrameGeometries() = 0;
    virtual FrameOutputPool& FrameOutputs() = 0;
    virtual uint64_t NextFrameId() = 0;
    virtual bool ThreadSafeBufferPools() const = 0;
    virtual int32_t TraceLevel() const = 0;
    virtual BackendIdCounters& BackendIds() = 0;
    virtual void CreateLibrarySamplers() = 0;
    virtual uint32_t LibrarySamplerId(uint32_t index) const = 0;
    virtual const LibrarySamplers& Samplers() const = 0;
    virtual LibraryPipelines& Pipelines() = 0;
    virtual BackendResourceBuffer& ResourceBuffer() = 0;
    virtual std::mutex& LibraryMutex() = 0;
    virtual OwnedMutex& ResourceMutex() = 0;

    // The library's steps of a frame's submission, render thread
    // (scene/FrameSubmission.cpp runs them in their fixed order).
    // Texture id -> last state when the back end wants transitions, else null.
    virtual IdHashMap<TextureState>* TrackedTextureStates() = 0;
    // The glyph drawer's work for this frame's rendering, its GPU resources
    // prepared: its command context (null without a glyph drawer; destroyed
    // with GlyphDrawer::DestroyHandedOverContext), its constant pages (the
    // caller returns their copies) and its destructions.
    virtual BackendCommandContext* PrepareGlyphRendering(pyq::dyn_array_vector<ConstantPage, LibraryMemory>& constants,
                                                         BackendResourceBuffer& releases) = 0;
    // The resource commands of frames released unexecuted, and the library's
    // own, each moved out under the library mutex.
    virtual BackendResourceBuffer TakeCarriedResources() = 0;
    virtual BackendResourceBuffer TakeLibraryResources() = 0;
    virtual void CopyPathDataToGpu(uint64_t processing) = 0;
    // Held while ring entries are filled and frames of the caches end.
    virtual std::mutex& FrameEndMutex() = 0;
    virtual uint32_t NextTimingQueryId() = 0;
    // After rendering: the glyph buffers used are released, the scene's
    // texture-cache frame ends and, for a frame that drew, its scratch frame
    // (with the back end's EndCommands and the pools trimmed).
    virtual void EndSubmittedFrame(uint32_t sceneId, uint64_t processing, bool drew) = 0;
    // Ends the texture-cache and scratch frames a processing began and no
    // execution ended; any thread.
    virtual void EndOpenSceneFrames(uint32_t sceneId, uint64_t processing, bool textures, bool scratch) = 0;
    // Keeps the resource commands of a frame released unexecuted for the
    // next execution, which runs them before any other, so that what the
    // frame created still reaches the back end; any thread.
    virtual void CarryUnexecutedResources(const BackendResourceBuffer& dropped) = 0;
    // A frame of scene `sceneId` released unexecuted left resource commands
    // in its scene too (keyed by `processing`): noted here, any thread, for
    // the scene's next execution to carry. Take hands out the oldest noted
    // processing of the scene made before processing `before` (false when
    // none is left): a later one waits for an execution that follows it.
    virtual void NoteUnexecutedFrame(uint32_t sceneId, uint64_t processing) = 0;
    virtual bool TakeUnexecutedFrame(uint32_t sceneId, uint64_t before, uint64_t& processing) = 0;

protected:
    ~SceneLibrary() = default;
};

} // namespace mirzel
