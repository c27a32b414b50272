#include "EngineObjects.h"
#include "StandInState.h"

#include <string>

namespace velmor::standin {

SystemRendererImpl::SystemRendererImpl(SystemImpl& system, RenderingLink& rendering)
    : m_System(system)
    , m_Rendering(rendering)
{
    State::Get().CountSystemRenderer(+1);
}

void SystemRendererImpl::SetBackend(mirzel::RendererBackend* backend)
{
    State::Get().Record(Operation::SystemRendererSetBackend, 0, 0, 0.0, backend != nullptr);
    m_Rendering.SetBackend(backend);
}

ViewRenderer* SystemRendererImpl::CreateViewRenderer(View* view, const ViewRendererSettings&)
{
    // The cast takes it as given that each View passed in is a ViewImpl of this engine. Only null
    // is checked, and the journal then shows view id 0.
    auto* engineView = static_cast<ViewImpl*>(view);
    State::Get().Record(Operation::SystemRendererCreateViewRenderer, engineView ? engineView->GetId() : 0);
    if (!engineView) {
        State::Get().ProtocolError("SystemRenderer::CreateViewRenderer without a view");
        return nullptr;
    }
    if (State::Get().Fails(Failure::CreateViewRenderer))
        return nullptr;
    // Counted only once creation will go ahead, so a null view or an injected failure leaves the
    // count unchanged; Destroy is gated on this count.
    ++m_LiveViewRenderers;
    return new ViewRendererImpl(*this, *engineView, m_Rendering.CreateViewPage());
}

void SystemRendererImpl::ReleaseRenderingResources()
{
    State::Get().Record(Operation::SystemRendererReleaseRenderingResources);
    m_Rendering.ReleaseRenderingResources();
}

void SystemRendererImpl::Destroy()
{
    State::Get().Record(Operation::SystemRendererDestroy);
    // The refusal leaves the object alive with its live count intact, so the host can destroy the
    // view renderers and call Destroy again.
    if (m_LiveViewRenderers > 0) {
        State::Get().ProtocolError("SystemRenderer::Destroy with live view renderers");
        return;
    }
    m_System.OnSystemRendererDestroyed();
    State::Get().CountSystemRenderer(-1);
    delete this;
}

ViewRendererImpl::ViewRendererImpl(SystemRendererImpl& owner, ViewImpl& view, std::unique_ptr<ViewPage> page)
    : m_Owner(owner)
    , m_View(view)
    , m_Page(std::move(page))
{
    m_View.OnRendererCreated();
    State::Get().CountViewRenderer(+1);
}

void ViewRendererImpl::SetRenderTarget(void* nativeHandle, uint32_t flags, const RenderTargetDescription& description)
{
    // The size is packed as width * 65536 + height, so 1280 x 720 is journaled as 83886800. The
    // text only says whether a native handle was given.
    State::Get().Record(Operation::ViewRendererSetRenderTarget, m_View.GetId(), 0, 0.0,
                        description.Width * 65536LL + description.Height, nativeHandle ? "native" : "");
    (void)flags;
    m_Page->SetRenderTarget(nativeHandle, description);
}

void ViewRendererImpl::Paint(uint32_t frameId, bool present)
{
    State::Get().Record(Operation::ViewRendererPaint, m_View.GetId(), frameId, 0.0, present);
    // Both checks only record a protocol error, and the paint still goes ahead. If frame 5 is the
    // last one reported ready, painting 6 is too early. If 5 is already painted, painting 5 again
    // or 4 counts as after a later frame.
    if (frameId > m_View.LastReportedFrame())
        State::Get().ProtocolError("ViewRenderer::Paint of frame " + std::to_string(frameId) + " of view " +
                                   std::to_string(m_View.GetId()) + " before it was reported ready");
    if (frameId <= m_LastPainted)
        State::Get().ProtocolError("ViewRenderer::Paint of frame " + std::to_string(frameId) + " of view " +
                                   std::to_string(m_View.GetId()) + " after a later frame");
    m_LastPainted = frameId;
    const auto [compositor, userData] = m_View.SubLayerCompositor();
    m_Page->SetSubLayerCompositor(compositor, userData);
    m_Page->SetPageCapture(m_View.LoadedPageCapture());
    CaptureRequests captures = m_View.TakeCaptureRequests();
    // Canned captures answer each pending request at once with a fixed short payload; the frame
    // capture's payload ends with its requested mode. The requests are then cleared, so the page
    // paints without delivering any.
    if (State::Get().CannedCaptures()) {
        if (captures.Frame)
            DeliverCapture(*captures.Frame, {'R', 'E', 'N', 'D', static_cast<uint8_t>(captures.Frame->Mode)});
        if (captures.Backend)
            DeliverCapture(*captures.Backend, {'B', 'U', 'F', 'F'});
        if (captures.Page)
            DeliverCapture(*captures.Page, {'R', 'E', 'N', 'D', 0});
        captures = {};
    }
    m_Page->Paint(frameId, captures);
}

void ViewRendererImpl::ReleaseRenderingResources()
{
    State::Get().Record(Operation::ViewRendererReleaseRenderingResources, m_View.GetId());
    m_Page->ReleaseRenderingResources();
}

void ViewRendererImpl::Destroy()
{
    State::Get().Record(Operation::ViewRendererDestroy, m_View.GetId());
    m_View.OnRendererDestroyed();
    m_Owner.OnViewRendererDestroyed();
    State::Get().CountViewRenderer(-1);
    // Last step, because the members are used by the calls above.
    delete this;
}

} // namespace velmor::standin
