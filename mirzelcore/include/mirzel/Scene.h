#pragma once

#include <mirzel/BackendCapture.h>
#include <mirzel/TextureDesc.h>

#include <cstdint>

namespace mirzel {

class CommandBuffer;
class SceneBackendBuffers;
class ISubLayerCompositor;
struct FrameStatistics;
struct DepthStencilDesc;

// Optional creation record of a scene; a zero field takes its default.
struct SceneSettings {
    uint64_t MinVertexCount = 0; // 0: 32768
    uint64_t MinIndexCount = 0;  // 0: 49152; at most 16777216
    uint16_t RingSize = 0;       // 0: 4; 1 to 8
};

// A scene renders one view: it turns recorded command buffers into backend
// commands (any thread) and executes them on the render thread. Created by
// the library object (IEngineRenderingLibrary::CreateScene), which keeps it
// until Destroy; the host must not delete it.
//
// Command buffers passed to a call are borrowed for that call: the scene
// neither keeps nor releases them, and adjusts their recordings in place.
// Native handles given to SetUserRenderTarget stay the host's and must stay
// valid until another target is set or the scene's resources are destroyed.
class Scene {
public:
    virtual ~Scene() = default;

    // Any thread; one thread at a time per scene until locking is on. The
    // result belongs to the caller until it is executed by
    // ExecuteBackendBuffers and freed by its Release; null when nothing can
    // be processed.
    virtual SceneBackendBuffers* ProcessBuffers(CommandBuffer** buffers, uint32_t count,
                                                FrameStatistics* statistics) = 0;
    // Render thread. `out` (may be null) receives the frame's statistics.
    virtual void ExecuteBackendBuffers(SceneBackendBuffers* frame, FrameStatistics* out) = 0;
    // Render thread: process, execute and release in one call.
    virtual void ExecuteBuffers(CommandBuffer** buffers, uint32_t count, FrameStatistics* statistics) = 0;
    // Render thread: flags 4 geometry ring, 8 gradient cache, 0x10
    // composition textures, 0x20 the user target's wrap, 1 constant buffers.
    virtual void DestroyRenderingResources(int32_t flags) = 0;
    // Wraps the host's render target (and its depth-stencil, may be null).
    virtual void SetUserRenderTarget(void* nativeTarget, const TextureDesc& desc, void* nativeDepthStencil,
                                     const DepthStencilDesc& depthDesc) = 0;
    // Stored only.
    virtual void SetHostRect(const float rect[5]) = 0;
    virtual void SetHostPair0(ISubLayerCompositor* compositor, uint64_t value) = 0;
    virtual ISubLayerCompositor* GetHostPair0() = 0;
    virtual void DeleteCompositionTexture(const char* name, int32_t compositionId) = 0;
    virtual void RegisterComposition(const char* name, int32_t compositionId) = 0;
    virtual void SetHostPair1(void* object, uint64_t value) = 0;
    virtual void* GetHostPair1() = 0;
    virtual void* CaptureCommandBuffers(CommandBuffer** buffers, uint32_t count, int32_t obfuscation) = 0;
    virtual void* ReplayCommandBuffers(const void* capture, uint64_t size) = 0;
    // Ends the scene and frees it.
    virtual void Destroy() = 0;
    // The next frame this scene executes (with something to draw) is written
    // as a backend capture and delivered to `receiver`, which is then
    // forgotten. The receiver must stay alive until then.
    virtual void RequestBackendCapture(BackendCaptureReceiver* receiver) = 0;
    // Any thread: reads a ".buff" capture; null (logged) when it is not one
    // this library can run. Freed by the object's Release.
    virtual LoadedBackendCapture* LoadBackendCapture(const void* capture, uint64_t size) = 0;
    // Render thread: re-creates the capture's resources on the back end,
    // drawing into this scene's current target. False for an object that is
    // not a loaded capture.
    virtual bool UploadBackendCapture(LoadedBackendCapture* capture) = 0;
    // Render thread: runs the captured frame; 1 when it ran, 0 for an object
    // that is not a loaded capture.
    virtual int32_t ExecuteBackendCapture(LoadedBackendCapture* capture) = 0;
    virtual int32_t GetID() = 0;
    // Writes the colour texture id of the frame target and returns `out`.
    virtual int32_t* GetRenderTargetTextureId(int32_t* out) = 0;
    virtual int32_t GetReservedValue() = 0;
    virtual int32_t GetIdCopy() = 0;
    virtual uint32_t GetFrameAllocatorKeepSize() = 0;
    virtual void SetFrameAllocatorKeepSize(uint32_t bytes) = 0;
    virtual int32_t ReservedMethod() = 0;
};

} // namespace mirzel
