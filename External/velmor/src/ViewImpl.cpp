/*
 * Puts together a view that mostly journals each call in the shared State, while keeping the
 * little state the other calls depend on. Advance numbers frames from 1 per view, requests the
 * start page from the system's resource handler on frame 1, and reports each frame ready either at
 * once or through the library's deliverer. FinishFrames and Destroy flush that deliverer so queued
 * reports run before they return. LoadURL drops the page's bindings and asks the listener to bind
 * again. Input records are copied into ReceivedInput, and Destroy deletes the view only once no
 * view renderer is live.
 */
#include "EngineObjects.h"
#include "LiveViews.h"
#include "ReceivedInput.h"
#include "StandInState.h"

#include <cstring>
#include <string>

namespace velmor::standin {

// Allocates a 128-byte block tagged MT_DOM, counts the view and registers it by id in LiveViews.
// Destroy undoes all three.
ViewImpl::ViewImpl(SystemImpl& system, LibraryImpl& library, uint32_t id, const ViewSettings& settings)
    : m_System(system)
    , m_Listener(settings.Listener)
    , m_Library(library)
    , m_Id(id)
    , m_OnFrameReady(settings.OnFrameReady)
    , m_UserData(settings.CallbackUserData)
{
    m_Document = m_Library.Memory().Allocate(128, Memory::MT_DOM);
    State::Get().CountView(+1);
    LiveViews::Get().Add(m_Id, this);
}

void ViewImpl::LoadURL(const char* url)
{
    State::Get().Record(Operation::ViewLoadURL, m_Id, 0, 0.0, 0, url ? url : "");
    // A null URL is stored as empty, which makes Advance skip the start page request.
    m_URL = url ? url : "";
    // Each load starts a new page: the previous page's bindings go, and the
    // listener binds again for the new one.
    m_Bindings.clear();
    if (m_Listener)
        m_Listener->OnReadyForBindings();
}

void ViewImpl::Reload()
{
    State::Get().Record(Operation::ViewReload, m_Id);
}

void ViewImpl::ClearCache()
{
    State::Get().Record(Operation::ViewClearCache, m_Id);
}

uint32_t ViewImpl::GetId()
{
    return m_Id;
}

// Frame ids count per view from 1: the first Advance returns 1 and the next returns 2. The start
// page is requested only when the result is 1, so a LoadURL after the first Advance triggers no
// request here.
uint32_t ViewImpl::Advance(double timeMs)
{
    const uint32_t frameId = ++m_LastFrame;
    State::Get().Record(Operation::ViewAdvance, m_Id, frameId, timeMs);
    if (frameId == 1 && !m_URL.empty() && m_System.ResourceHandler())
        RequestStartPage(*m_System.ResourceHandler(), m_Id, m_URL);
    m_Library.Memory().Churn(Memory::MT_Layout);
    // With a deliverer, the report may run on its thread after Advance has returned. Without one,
    // the report and the frame-ready callback run before Advance returns.
    if (FrameReadyDeliverer* deliverer = m_Library.Deliverer())
        deliverer->Post([this, frameId] { ReportReady(frameId); });
    else
        ReportReady(frameId);
    return frameId;
}

void ViewImpl::ReportReady(uint32_t frameId)
{
    State::Get().Record(Operation::ViewFrameReady, m_Id, frameId);
    m_Library.Memory().Churn(Memory::MT_Display);
    // Stored with release ordering because ReportReady may run on the deliverer's thread instead
    // of the one that called Advance.
    m_LastReported.store(frameId, std::memory_order_release);
    if (m_OnFrameReady)
        m_OnFrameReady(m_UserData, m_Id, frameId);
}

// Waits only when wait is true and a deliverer exists. timeoutMs only goes into the journal.
void ViewImpl::FinishFrames(bool wait, uint32_t timeoutMs)
{
    State::Get().Record(Operation::ViewFinishFrames, m_Id, m_LastFrame, 0.0, timeoutMs);
    if (FrameReadyDeliverer* deliverer = m_Library.Deliverer(); deliverer && wait)
        deliverer->Flush();
}

void ViewImpl::SetRenderingAvailable(bool available)
{
    State::Get().Record(Operation::ViewSetRenderingAvailable, m_Id, 0, 0.0, available);
}

void ViewImpl::Resize(uint32_t width, uint32_t height)
{
    // Width and height are packed into one integer as width*65536+height, so 800 by 600 is
    // journaled as 52429400. The 64-bit arithmetic keeps widths above 65535 from wrapping.
    State::Get().Record(Operation::ViewResize, m_Id, 0, 0.0, width * 65536LL + height);
}

void ViewImpl::SetRenderSize(uint32_t width, uint32_t height)
{
    State::Get().Record(Operation::ViewSetRenderSize, m_Id, 0, 0.0, width * 65536LL + height);
}

void ViewImpl::SetImmediateLayout(bool enabled)
{
    State::Get().Record(Operation::ViewSetImmediateLayout, m_Id, 0, 0.0, enabled);
}

void ViewImpl::SetContinuousRepaint(bool enabled)
{
    State::Get().Record(Operation::ViewSetContinuousRepaint, m_Id, 0, 0.0, enabled);
}

void ViewImpl::SetFontFallbacks(const char* families)
{
    State::Get().Record(Operation::ViewSetFontFallbacks, m_Id, 0, 0.0, 0, families ? families : "");
}

void ViewImpl::SetSubLayerCompositor(mirzel::ISubLayerCompositor* compositor, void* userData)
{
    {
        // The compositor and its user data change under one lock, so SubLayerCompositor always
        // returns a pair that was set together.
        std::lock_guard lock(m_CompositorMutex);
        m_Compositor = compositor;
        m_CompositorValue = userData;
    }
    State::Get().Record(Operation::ViewSetSubLayerCompositor, m_Id, 0, 0.0, compositor ? 1 : 0);
}

std::pair<mirzel::ISubLayerCompositor*, void*> ViewImpl::SubLayerCompositor() const
{
    std::lock_guard lock(m_CompositorMutex);
    return {m_Compositor, m_CompositorValue};
}

void ViewImpl::RegisterUserBackground(void* nativeHandle, const UserBackgroundDescription& description)
{
    // Journals the first four bytes the native handle points at, not the pointer itself; a null
    // handle journals 0. The size is packed as in Resize.
    uint32_t handleWord = 0;
    if (nativeHandle)
        std::memcpy(&handleWord, nativeHandle, sizeof handleWord);
    State::Get().Record(Operation::ViewRegisterUserBackground, m_Id, handleWord, 0.0,
                        description.Width * 65536LL + description.Height);
}

void ViewImpl::SendKeyEvent(const KeyEventData& event)
{
    State::Get().Record(Operation::ViewSendKeyEvent, m_Id, 0, 0.0, event.KeyCode);
    ReceivedInput::Get().Add(m_Id, event);
}

void ViewImpl::SendMouseEvent(const MouseEventData& event)
{
    State::Get().Record(Operation::ViewSendMouseEvent, m_Id, 0, 0.0, event.Type);
    ReceivedInput::Get().Add(m_Id, event);
}

void ViewImpl::SendTouchEvents(const TouchEventData* events, uint32_t count)
{
    State::Get().Record(Operation::ViewSendTouchEvents, m_Id, 0, 0.0, count);
    // A null array with a nonzero count is a protocol error, and nothing is stored. A null array
    // with count 0 passes and is stored as an empty batch.
    if (count > 0 && !events) {
        State::Get().ProtocolError("View::SendTouchEvents of view " + std::to_string(m_Id) + " without records");
        return;
    }
    ReceivedInput::Get().AddTouches(m_Id, events, count);
}

void ViewImpl::SendGestureEvent(const GestureEventData& event, uint32_t reserved0, uint32_t reserved1,
                                uint32_t reserved2)
{
    // Nonzero reserved arguments are reported, but the gesture is still journaled and stored.
    if (reserved0 != 0 || reserved1 != 0 || reserved2 != 0)
        State::Get().ProtocolError("View::SendGestureEvent with non-zero further arguments");
    State::Get().Record(Operation::ViewSendGestureEvent, m_Id, 0, 0.0, event.Type);
    ReceivedInput::Get().Add(m_Id, event);
}

void ViewImpl::Destroy()
{
    State::Get().Record(Operation::ViewDestroy, m_Id);
    // With a renderer still live, the view is left alive and usable. It must be destroyed again
    // once its renderers are gone.
    if (m_LiveRenderers.load() > 0) {
        State::Get().ProtocolError("View::Destroy of view " + std::to_string(m_Id) + " with a live view renderer");
        return;
    }
    // Reports still queued for this view must not outlive it.
    if (FrameReadyDeliverer* deliverer = m_Library.Deliverer())
        deliverer->Flush();
    m_Library.Memory().Free(m_Document, Memory::MT_DOM);
    m_System.OnViewDestroyed();
    LiveViews::Get().Remove(m_Id);
    State::Get().CountView(-1);
    // Nothing may touch a member after this, and the caller's pointer no longer refers to a view.
    delete this;
}

} // namespace velmor::standin
