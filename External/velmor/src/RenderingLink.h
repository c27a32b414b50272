#pragma once

#include "CaptureRequests.h"

#include <velmor/Settings.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mirzel {
class IRenderingLibrary;
class ISubLayerCompositor;
class RendererBackend;
} // namespace mirzel

namespace velmor::standin {

class EngineLog;

// What one view renderer draws with: its demonstration page on a scene of the
// rendering library. Render thread only.
class ViewPage {
public:
    virtual ~ViewPage() = default;
    // The target is taken up at the next paint: the back end may not be
    // attached yet.
    virtual void SetRenderTarget(void* nativeHandle, const RenderTargetDescription& description) = 0;
    // Before each paint: the view's sub-layer compositor for the scene.
    virtual void SetSubLayerCompositor(mirzel::ISubLayerCompositor* compositor, void* userData) = 0;
    // Before each paint: the page capture the view loaded, drawn in place of
    // the page (null: the page).
    virtual void SetPageCapture(std::shared_ptr<const std::vector<uint8_t>> capture) = 0;
    // `captures` are delivered at the first paint that draws; until then the
    // page keeps them.
    virtual void Paint(uint32_t frameId, const CaptureRequests& captures) = 0;
    virtual void ReleaseRenderingResources() = 0;
};

// The engine's hold on the rendering library: one it started itself, or the
// host's.
class RenderingLink {
public:
    virtual ~RenderingLink() = default;

    // `hostLibrary` null: the link starts a library of its own over the
    // host's allocator and log handler, and ends it when destroyed. Null when
    // that start fails. `log` must outlive the link.
    static std::unique_ptr<RenderingLink> Make(const LibraryParams& params, mirzel::IRenderingLibrary* hostLibrary,
                                               const EngineLog& log);

    // Render thread. Attaches the back end to a library of the link's own;
    // the host attaches its own library's back end itself.
    virtual void SetBackend(mirzel::RendererBackend* backend) = 0;
    // Render thread: the GPU resources of a library of the link's own.
    virtual void ReleaseRenderingResources() = 0;
    // Render thread. Never null.
    virtual std::unique_ptr<ViewPage> CreateViewPage() = 0;
};

} // namespace velmor::standin
