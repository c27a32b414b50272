/*
 * Each view's listener finds its view through the engine host on first use. Once the view is
 * ready, it registers the page's bindings into the player. It forwards view callbacks to the host
 * and reports the host's size for the view as the viewport. Each free function is bound with its
 * own user pointer: the host for QuitApp, the listener for SetContinuousRepaint.
 */
#include "engine/BaseViewListener.h"

#include "engine/VelmorApplication.h"

#include <velmor/Bindings.h>
#include <velmor/Library.h>

#include <string>

namespace {

void QuitApp(void* host, velmor::ArgumentReader& /*arguments*/)
{
    static_cast<engine::VelmorApplication*>(host)->OnQuitApp();
}

// Reads one bool argument. If reading fails the reader holds an error and the view is left as it
// is. Complete is called either way.
void SetContinuousRepaint(void* listener, velmor::ArgumentReader& arguments)
{
    const bool enabled = arguments.ReadBool(0);
    if (!arguments.HasError()) {
        if (velmor::View* view = static_cast<BaseViewListener*>(listener)->GetView())
            view->SetContinuousRepaint(enabled);
    }
    arguments.Complete();
}

} // namespace

// When no view was set, the first call caches the host's current view. A later change of the
// host's current view does not move this listener.
velmor::View* BaseViewListener::GetView()
{
    if (!m_View && m_Host)
        m_View = m_Host->ViewAt(m_Host->CurrentViewIndex());
    return m_View;
}

// Kind and arguments are ignored. Every callback runs the host's pending list callback for this
// listener's view and is reported as handled.
bool BaseViewListener::ForwardViewCallback(uint32_t /*kind*/, void* /*arguments*/)
{
    if (m_Host)
        m_Host->RunPendingListCallback(GetView());
    return true;
}

bool BaseViewListener::OnReadyForBindings()
{
    velmor::View* view = GetView();
    if (!view || !m_Host)
        return true;
    view->RegisterBinding("QuitApp", velmor::EventHandler::Bound(m_Host, QuitApp));
    const engine::VirtualKeyboard keyboard = m_Host->GetVirtualKeyboard();
    // Only view 0 gets ShowVirtualKeyboard, and only when the host has a keyboard callback. The
    // lambda holds its own copy of the keyboard record, so the record outlives this call.
    if (keyboard.Callback && view == m_Host->ViewAt(0)) {
        view->RegisterFunctionBinding("ShowVirtualKeyboard",
                                      velmor::EventHandler::Function([keyboard](velmor::ArgumentReader& arguments) {
                                          const std::string text = arguments.ReadString(0);
                                          const bool show = arguments.ReadBool(1);
                                          if (!arguments.HasError())
                                              keyboard.Callback(keyboard.UserData, text.c_str(), show);
                                          arguments.Complete();
                                      }));
    }
    view->RegisterBinding("SetContinuousRepaint", velmor::EventHandler::Bound(this, SetContinuousRepaint));
    // The overrides plug-in is told only after the player's own bindings are registered.
    m_Host->Overrides().OnBindingsReady();
    return true;
}

void BaseViewListener::GetViewportInfo(velmor::ViewportInfo& info)
{
    // Without a host the size is zero. The available size equals the full size, and both depths
    // are fixed at 24 bits.
    const engine::ViewSize size = m_Host ? m_Host->SizeOfView(GetView()) : engine::ViewSize{};
    info.Width = static_cast<int32_t>(size.Width);
    info.Height = static_cast<int32_t>(size.Height);
    info.AvailableWidth = info.Width;
    info.AvailableHeight = info.Height;
    info.ColorDepth = 24;
    info.PixelDepth = 24;
}
