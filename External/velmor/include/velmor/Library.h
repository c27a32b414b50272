#pragma once

#include <velmor/Bindings.h>
#include <velmor/Export.h>
#include <velmor/Fonts.h>
#include <velmor/InputEvents.h>
#include <velmor/Settings.h>

#include <cstddef>
#include <cstdint>

namespace mirzel {
class IRenderingLibrary;
class ISubLayerCompositor;
class RendererBackend;
} // namespace mirzel

namespace velmor {

class System;
class View;
class SystemRenderer;
class ViewRenderer;

// Captures the engine's drawing of one frame, between Begin and End.
class FrameCapture {
public:
    virtual void Begin() = 0;
    virtual void End(bool save) = 0;

protected:
    ~FrameCapture() = default;
};

// The capture object of kind 5: a per-view capture switch.
class ViewCaptureSwitch : public FrameCapture {
public:
    virtual void SetViewValue(View* view, uint32_t value) = 0;

protected:
    ~ViewCaptureSwitch() = default;
};

// Engine-made objects the host releases when done with them.
// A zero-terminated text.
class DebugText {
public:
    virtual void Release() = 0;
    virtual const char* GetText() = 0;

protected:
    ~DebugText() = default;
};

// Bytes, such as a page capture.
class CaptureBlob {
public:
    virtual void Release() = 0;
    virtual const void* GetData() = 0;
    virtual size_t GetSize() = 0;

protected:
    ~CaptureBlob() = default;
};

// Hands a requested capture to the host, which releases it.
using CaptureCallback = void (*)(void* flag, CaptureBlob* capture);

// Names one at a time; null after the last.
class NameList {
public:
    virtual void Release() = 0;
    virtual const char* Next() = 0;

protected:
    ~NameList() = default;
};

// A developer tool of the engine; Run shows what it shows.
class DebugTool {
public:
    virtual void Release() = 0;
    virtual const char* GetName() = 0;
    virtual void Run() = 0;

protected:
    ~DebugTool() = default;
};

// The engine library object. Created by Initialize on the host's main thread
// and freed by Uninitialize; every other operation runs on the main thread
// except ExecuteWork and HintThreadUsage, which run on the host's worker
// threads, and StopWork, which may run on any thread.
class Library {
public:
    // Returns the library object, or null when the engine cannot start.
    VELMOR_API static Library* Initialize(const LibraryParams& params);
    // The same, drawing through a rendering library that the host started and
    // still owns.
    VELMOR_API static Library* InitializeWithRenderingLibrary(const LibraryParamsWithExternalRenderingLibrary& params,
                                                              mirzel::IRenderingLibrary* renderingLibrary);
    // Decodes %XX escapes of a URL. On entry *length is the room in `out`; on
    // return the decoded length. Returns false, writing nothing, when the room
    // is too small; without `out` it only reports the length needed.
    VELMOR_API static bool DecodeURLString(const char* text, size_t textLength, char* out, size_t* length);

    // The engine build's version, "major.minor.patch.build".
    virtual const char* GetLibraryVersion() = 0;
    // Tells the engine what the calling worker thread will run.
    virtual void HintThreadUsage(WorkType type) = 0;
    // Runs engine work of one type on the calling thread. With `loop` it
    // returns only after StopWork; without, after at most `count` items
    // (-1: all that are pending).
    virtual void ExecuteWork(WorkType type, bool loop, int32_t count) = 0;
    // Ends every ExecuteWork loop.
    virtual void StopWork() = 0;
    // Returns the system, or null. The library keeps one system at a time.
    virtual System* CreateSystem(const SystemSettings& settings) = 0;
    virtual void SetTracing(bool enabled, const char* fileName, int32_t mode) = 0;
    // Returns the library's capture object of that kind (3: frame capture;
    // 5: a ViewCaptureSwitch), or null. The library owns it.
    virtual FrameCapture* GetFrameCaptureObject(int32_t kind) = 0;
    // Developer tools of the engine, or null; the caller releases them.
    virtual DebugTool* GetDebugToolA() = 0;
    virtual DebugTool* GetDebugToolB() = 0;
    // Frees the library object; the system must be destroyed first.
    virtual void Uninitialize(bool releaseAll) = 0;

protected:
    ~Library() = default;
};

// One image of the engine's image cache.
struct CachedImageStatistics {
    uint32_t Id = 0;
    const char* Name = "";
    uint64_t SizeBytes = 0;
    int32_t State = 0;
    uint32_t ClientCount = 0;
    const uint32_t* ClientViewIds = nullptr; // ClientCount ids
};

// A snapshot of the image cache, valid until Release.
class CacheStatistics {
public:
    virtual uint32_t GetAliveImagesCount() = 0;
    virtual uint64_t GetAliveImagesTotalBytes() = 0;
    virtual const CachedImageStatistics& GetAliveImage(uint32_t index) = 0;
    virtual uint32_t GetOrphanedImagesCount() = 0;
    virtual uint64_t GetOrphanedImagesTotalBytes() = 0;
    virtual const CachedImageStatistics& GetOrphanedImage(uint32_t index) = 0;
    virtual void Release() = 0;

protected:
    ~CacheStatistics() = default;
};

// The engine system: fonts, views and the shared caches. Main thread only,
// except CreateSystemRenderer, which runs on the host's render thread.
class System {
public:
    virtual void AddFontFolder(const char* path) = 0;
    // One font file, registered under the description's family.
    virtual void AddFont(const char* path, const FontDescription* description, uint8_t sdfMode) = 0;
    // A prerendered glyph atlas: its encoded images and their byte counts.
    virtual void AddFontAtlas(const void* const* images, const unsigned* imageSizes, unsigned imageCount,
                              const FontAtlasDescription* description) = 0;
    // Returns a new view, or null. The view is freed by its Destroy.
    virtual View* CreateView(const ViewSettings& settings) = 0;
    // Returns the render-side system object, or null; render thread only.
    virtual SystemRenderer* CreateSystemRenderer(const SystemRendererSettings& settings) = 0;
    // The same when the host started the rendering library itself.
    virtual SystemRenderer* CreateSystemRendererWithRenderingLibrary(const SystemRendererSettings& settings) = 0;
    virtual void Advance(double timeMs) = 0;
    // The ids of user images that the host served since the last call.
    virtual void UserImagesUsed(const uint32_t* ids, uint32_t count) = 0;
    virtual void ClearCaches() = 0;
    // A snapshot of the image cache (never null); the caller releases it.
    virtual CacheStatistics* GetCacheStatistics() = 0;
    // Gamepads by pad index: plugged in (its name and axis and button counts;
    // `reserved` is null), unplugged, and its state (arrays copied).
    virtual void OnGamepadConnected(uint32_t index, const char* name, uint32_t axisCount, uint32_t buttonCount,
                                    void* reserved) = 0;
    virtual void OnGamepadDisconnected(uint32_t index) = 0;
    virtual void OnGamepadState(const GamepadState& state) = 0;
    // Frees the system; every view must be destroyed first.
    virtual void Destroy() = 0;

protected:
    ~System() = default;
};

// The image a view draws behind its page, as the host describes it.
struct UserBackgroundDescription {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Reserved0 = 0;
    uint32_t Reserved1 = 1;
    uint32_t Reserved2 = 0;
    bool Flag0 = false;
    bool Flag1 = false;
    uint8_t Padding[2] = {0, 0};
    uint32_t Reserved3 = 0;
    uint32_t Reserved4 = 0;
    uint32_t X = 0;
    uint32_t Y = 0;
    uint32_t RectWidth = 0;
    uint32_t RectHeight = 0;
    uint32_t Reserved5 = 0;
};
static_assert(offsetof(UserBackgroundDescription, Flag0) == 20);
static_assert(offsetof(UserBackgroundDescription, Reserved3) == 24);
static_assert(offsetof(UserBackgroundDescription, X) == 32);
static_assert(offsetof(UserBackgroundDescription, Reserved5) == 48);
static_assert(sizeof(UserBackgroundDescription) == 52);

// One page. Main thread only.
class View {
public:
    virtual void LoadURL(const char* url) = 0;
    virtual void Reload() = 0;
    virtual void ClearCache() = 0;
    virtual uint32_t GetId() = 0;
    // Advances the page to `timeMs` and returns the id of the frame it made.
    // Ids rise by one per call, starting at 1. Each id is reported once
    // through the view's frame-ready callback when the frame can be painted.
    virtual uint32_t Advance(double timeMs) = 0;
    // Returns once every advanced frame has been reported ready.
    virtual void FinishFrames(bool wait, uint32_t timeoutMs) = 0;
    virtual void SetRenderingAvailable(bool available) = 0;
    virtual void Resize(uint32_t width, uint32_t height) = 0;
    virtual void SetRenderSize(uint32_t width, uint32_t height) = 0;
    virtual void SetImmediateLayout(bool enabled) = 0;
    virtual void SetContinuousRepaint(bool enabled) = 0;
    virtual void SetFontFallbacks(const char* families) = 0;
    // The host's sub-layer compositor for the view's scene, with the value the
    // library hands back in every composition record (null: none). Main thread.
    virtual void SetSubLayerCompositor(mirzel::ISubLayerCompositor* compositor, void* userData) = 0;
    // Captures the page from its next painted frame on; CapturePage hands the
    // capture out. Main thread.
    virtual void StartPageCapture() = 0;
    // Shows a page capture (`size` bytes, copied before returning) in place of
    // the view's page from its next paint on; `immediate` is kept, the
    // stand-in shows it at once either way. Bytes that are no capture are
    // logged when painted and the view draws its own page. Main thread.
    virtual void LoadPageCapture(const void* data, size_t size, bool immediate) = 0;
    // The host's background image; `nativeHandle` is the host's texture
    // record (kept by the host), or null. The render thread may call it.
    virtual void RegisterUserBackground(void* nativeHandle, const UserBackgroundDescription& description) = 0;
    // Input for the page. The engine copies the records before returning.
    virtual void SendKeyEvent(const KeyEventData& event) = 0;
    virtual void SendMouseEvent(const MouseEventData& event) = 0;
    // One batch of touches that changed together.
    virtual void SendTouchEvents(const TouchEventData* events, uint32_t count) = 0;
    // A gesture the host recognised; the three further arguments are zero.
    virtual void SendGestureEvent(const GestureEventData& event, uint32_t reserved0, uint32_t reserved1,
                                  uint32_t reserved2) = 0;
    // A host function the page can call by name, from the view's listener's
    // OnReadyForBindings on; the view owns the handler until the next load.
    virtual void RegisterBinding(const char* name, IEventHandler* handler) = 0;
    // The same for a handler over a function object.
    virtual void RegisterFunctionBinding(const char* name, IEventHandler* handler) = 0;
    // Developer views of the page, for the host's developer keys. The caller
    // releases what they return; null when there is nothing.
    virtual DebugText* GetDebugDump(int32_t kind) = 0;
    virtual void SetDebugSwitch(bool enabled) = 0;
    virtual void SetSecondDebugSwitch(bool enabled) = 0;
    virtual NameList* GetUsedImages(int32_t kind) = 0;
    virtual DebugText* GetStackingContextsDump() = 0;
    // The next frame the view paints as a command-buffer capture (a ".rend"
    // file's bytes); `mode` masks its images: 0 pixels unchanged, 1 flat
    // colours keeping alpha, 2 flat opaque colours. The callback runs on the
    // render thread at that paint with `flag` as given and releases the
    // capture; it does not run when the capture cannot be written (logged).
    virtual void RequestFrameCapture(void* flag, CaptureCallback callback, int32_t mode) = 0;
    // The same for the next frame the view's scene executes, as a backend
    // capture (a ".buff" file's bytes).
    virtual void RequestBackendCapture(void* flag, CaptureCallback callback) = 0;
    virtual CaptureBlob* CapturePage() = 0;
    // Frees the view; its view renderer must be destroyed first.
    virtual void Destroy() = 0;

protected:
    ~View() = default;
};

// Render-side system object. Render thread only.
class SystemRenderer {
public:
    virtual void SetBackend(mirzel::RendererBackend* backend) = 0;
    // Returns the view's renderer, or null. Freed by its Destroy.
    virtual ViewRenderer* CreateViewRenderer(View* view, const ViewRendererSettings& settings) = 0;
    virtual void ReleaseRenderingResources() = 0;
    // Frees the object; every view renderer must be destroyed first.
    virtual void Destroy() = 0;

protected:
    ~SystemRenderer() = default;
};

// Paints one view's frames. Render thread only.
class ViewRenderer {
public:
    virtual void SetRenderTarget(void* nativeHandle, uint32_t flags, const RenderTargetDescription& description) = 0;
    // Paints a frame that was reported ready.
    virtual void Paint(uint32_t frameId, bool present) = 0;
    virtual void ReleaseRenderingResources() = 0;
    virtual void Destroy() = 0;

protected:
    ~ViewRenderer() = default;
};

} // namespace velmor
