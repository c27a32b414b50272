// The engine's rendering where the rendering library is not built: views
// paint nothing, and say so once.
#include "EngineLog.h"
#include "RenderingLink.h"

#include <atomic>

namespace velmor::standin {
namespace {

// Shared by every EmptyViewPage, so the warning below is written once for all views together, not
// once per view.
std::atomic<bool> g_NothingDrawnSaid{false};

class EmptyViewPage final : public ViewPage {
public:
    explicit EmptyViewPage(const EngineLog& log)
        : m_Log(log)
    {
    }

    // The target is ignored: nothing is ever drawn into it.
    void SetRenderTarget(void*, const RenderTargetDescription&) override { }
    void Paint(uint32_t) override
    {
        // WriteOnce is given the shared flag, so later Paint calls on any view write nothing.
        m_Log.WriteOnce(g_NothingDrawnSaid, Logging::Warning,
                        "The engine stand-in draws nothing in this build: the rendering library is not part of it");
    }
    void ReleaseRenderingResources() override { }

private:
    // Held by reference, so the log must outlive every page made from it.
    const EngineLog& m_Log;
};

class NoRenderingLink final : public RenderingLink {
public:
    explicit NoRenderingLink(const EngineLog& log)
        : m_Log(log)
    {
    }

    void SetBackend(mirzel::RendererBackend*) override { }
    void ReleaseRenderingResources() override { }
    // Each view gets its own empty page, all sharing this link's log.
    std::unique_ptr<ViewPage> CreateViewPage() override { return std::make_unique<EmptyViewPage>(m_Log); }

private:
    const EngineLog& m_Log;
};

} // namespace

// The parameters and the library are ignored; the log is the only thing kept.
std::unique_ptr<RenderingLink> RenderingLink::Make(const LibraryParams&, mirzel::IRenderingLibrary*,
                                                   const EngineLog& log)
{
    return std::make_unique<NoRenderingLink>(log);
}

} // namespace velmor::standin
