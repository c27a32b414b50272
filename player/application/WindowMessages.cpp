// What the application does with its window's messages.
#include "application/Application.h"

#include "engine/VelmorApplication.h"
#include "input/InputTranslation.h"

#include <velmor/Interfaces.h>

#include <algorithm>

namespace app {

namespace {
using desktop::Message;
namespace Id = desktop::MessageId;
namespace Key = desktop::VirtualKey;

// True for the numpad keys ChangeViewScale handles; Numpad5 has no case of its own there and
// resets both factors to 1 through the default branch.
bool IsViewScaleKey(uint64_t key)
{
    return key == Key::Numpad2 || key == Key::Numpad4 || key == Key::Numpad5 || key == Key::Numpad6 ||
           key == Key::Numpad8;
}
} // namespace

// Most cases act and then still pass the message to the desktop's default handler; Destroy and the
// IME cases return 0 without it, except for the early outs of ImeEndComposition.
int64_t Application::WindowProc(const Message& message)
{
    switch (message.Id) {
    case Id::Destroy:
        m_Desktop.PostQuitMessage(0);
        return 0;
    case Id::Size: {
        // LParam packs the client size as width in the low 16 bits and height in the next 16; e.g.
        // 0x02580320 gives 800 by 600.
        const auto width = static_cast<uint32_t>(message.LParam & 0xFFFF);
        const auto height = static_cast<uint32_t>((message.LParam >> 16) & 0xFFFF);
        // A minimized window keeps its client size.
        if (width != 0 && height != 0) {
            m_ClientWidth = width;
            m_ClientHeight = height;
        }
        // Views are resized and a frame drawn only while an engine host exists and Shutdown has
        // not run.
        if (m_EngineHost && !m_ShutDown) {
            UpdateViewSizes();
            Update();
        }
        return m_Desktop.DefaultWindowProc(message);
    }
    case Id::Close:
        Shutdown();
        return m_Desktop.DefaultWindowProc(message);
    case Id::GetMinMaxInfo:
        // Keeps the window from being tracked smaller than MinimumTrackingSize in either
        // direction.
        m_Desktop.RaiseMinimumTrackingSize(message, MinimumTrackingSize, MinimumTrackingSize);
        return m_Desktop.DefaultWindowProc(message);
    case Id::KeyDown:
    case Id::KeyUp:
        return OnKeyMessage(message);
    case Id::Char:
    // These reach the engine through ForwardKeyMessage directly, skipping the F5 and numpad-scale
    // handling of OnKeyMessage.
    case Id::SysKeyDown:
    case Id::SysKeyUp:
    case Id::SysChar:
        ForwardKeyMessage(message);
        return m_Desktop.DefaultWindowProc(message);
    case Id::Touch:
        if (AcceptsInput())
            SendTouchEvents(input::TranslateTouchMessage(m_Desktop, message));
        return m_Desktop.DefaultWindowProc(message);
    case Id::InputLanguageChange:
        m_KeyboardLayout.Refresh();
        return m_Desktop.DefaultWindowProc(message);
    case Id::ImeComposition: {
        std::string text;
        // The composition is read before the host check, so the message is consumed even with no
        // engine host.
        const bool result = m_Desktop.ReadImeComposition(message, text);
        if (!m_EngineHost)
            return 0;
        // A true read with non-empty text is passed and ended at once; otherwise the text,
        // possibly empty, is passed with no end call.
        if (result) {
            if (!text.empty()) {
                m_EngineHost->Overrides().OnIMEComposition(text.c_str());
                m_EngineHost->Overrides().OnIMECompositionEnd();
            }
        } else {
            m_EngineHost->Overrides().OnIMEComposition(text.c_str());
        }
        return 0;
    }
    case Id::ImeEndComposition:
        if (m_ShutDown || !m_Settings.IMEEnabled || !m_EngineHost)
            return m_Desktop.DefaultWindowProc(message);
        // An empty composition is sent before the end, so the engine is left holding no composed
        // text.
        m_EngineHost->Overrides().OnIMEComposition("");
        m_EngineHost->Overrides().OnIMECompositionEnd();
        return 0;
    case Id::ImeSetContext: {
        if (!m_Settings.IMEEnabled)
            return 0;
        // With IME enabled the default handler gets a copy with LParam zeroed; with it disabled
        // the message is swallowed and 0 returned.
        Message withoutWindows = message;
        withoutWindows.LParam = 0;
        return m_Desktop.DefaultWindowProc(withoutWindows);
    }
    case Id::Timer:
        // While the window is dragged or resized the timer draws frames, but only once the render
        // size has caught up with the client size.
        if (message.WParam == SizeMoveTimerId && m_ClientWidth == m_RenderWidth && m_ClientHeight == m_RenderHeight)
            Update();
        return m_Desktop.DefaultWindowProc(message);
    case Id::DeviceChange:
        if (m_EngineHost)
            m_EngineHost->SetDeviceChanged();
        return m_Desktop.DefaultWindowProc(message);
    case Id::EnterSizeMove:
        // VSync is off for the whole size-move and restored to m_VSync at ExitSizeMove; the timer
        // keeps frames coming in between.
        if (m_Renderer)
            m_Renderer->SetVSync(false);
        m_Desktop.StartTimer(m_Window, SizeMoveTimerId, SizeMoveTimerMilliseconds);
        return m_Desktop.DefaultWindowProc(message);
    case Id::ExitSizeMove:
        m_Desktop.StopTimer(m_Window, SizeMoveTimerId);
        if (m_Renderer)
            m_Renderer->SetVSync(m_VSync);
        return m_Desktop.DefaultWindowProc(message);
    default:
        // Any other mouse message is translated; everything left goes straight to the default
        // handler.
        if (input::IsMouseMessage(message.Id))
            return OnMouseMessage(message);
        return m_Desktop.DefaultWindowProc(message);
    }
}

int64_t Application::OnMouseMessage(const Message& message)
{
    if (AcceptsInput()) {
        // Input mode 0 sends mouse events; any other mode turns the message into one touch event,
        // dropped when the translation fails.
        if (m_InputMode == 0) {
            SendMouseEvent(input::TranslateMouseMessage(m_Desktop, message));
        } else {
            velmor::TouchEventData touch;
            if (input::TranslateMouseToTouch(m_Desktop, message, touch))
                SendTouchEvents({touch});
        }
    }
    return m_Desktop.DefaultWindowProc(message);
}

void Application::ForwardKeyMessage(const Message& message)
{
    if (AcceptsInput())
        SendKeyEvent(input::TranslateKeyMessage(m_Desktop, message, m_KeyLocation, m_KeyboardLayout));
}

void Application::SendKeyEvent(const velmor::KeyEventData& event)
{
    // Key and mouse events go only to the current view; with no host, or no view at that index,
    // they are dropped.
    if (velmor::View* view = m_EngineHost ? m_EngineHost->ViewAt(m_EngineHost->CurrentViewIndex()) : nullptr)
        view->SendKeyEvent(event);
}

void Application::SendMouseEvent(const velmor::MouseEventData& event)
{
    if (velmor::View* view = m_EngineHost ? m_EngineHost->ViewAt(m_EngineHost->CurrentViewIndex()) : nullptr)
        view->SendMouseEvent(event);
}

void Application::SendTouchEvents(const std::vector<velmor::TouchEventData>& events)
{
    // Touch events go to the host as a whole, not to one view.
    if (m_EngineHost)
        m_EngineHost->SendTouchEvents(events.data(), static_cast<uint32_t>(events.size()));
}

int64_t Application::OnKeyMessage(const Message& message)
{
    const bool control = m_Desktop.IsKeyHeld(Key::Control);
    // F5 without Shift reloads the current view and, with Control held too, first clears its cache
    // and the system caches; the host's reload override runs even when there is no view.
    if (message.Id == Id::KeyDown && message.WParam == static_cast<uint64_t>(Key::F5)) {
        if (!m_Desktop.IsKeyHeld(Key::Shift) && m_EngineHost) {
            velmor::View* view = m_EngineHost->ViewAt(m_EngineHost->CurrentViewIndex());
            if (control && view) {
                view->ClearCache();
                m_EngineHost->ClearSystemCaches();
            }
            if (view)
                view->Reload();
            m_EngineHost->Overrides().OnReload();
            // The reloaded page makes its sub-layers anew.
            if (m_CompositorEnabled)
                m_Compositor.Clear();
        }
    } else if (control && IsViewScaleKey(message.WParam)) {
        // The scale change does not consume the key: it is still forwarded to the engine below.
        ChangeViewScale(static_cast<uint32_t>(message.WParam));
    }
    ForwardKeyMessage(message);
    return m_Desktop.DefaultWindowProc(message);
}

void Application::ChangeViewScale(uint32_t key)
{
    // m_ViewScales is kept one entry per view, but only the first view's factors change here.
    if (m_Settings.ViewCount == 0)
        return;
    m_ViewScales.resize(m_Settings.ViewCount);
    ViewScale& first = m_ViewScales.front();
    // Each step moves a factor by 0.1 within 0.1 to 2.0; e.g. X at 1.95 stepped up clamps to 2.0.
    const auto step = [](float factor, float change) { return std::clamp(factor + change, 0.1f, 2.0f); };
    switch (key) {
    case Key::Numpad4:
        first.X = step(first.X, -0.1f);
        break;
    case Key::Numpad6:
        first.X = step(first.X, 0.1f);
        break;
    case Key::Numpad2:
        first.Y = step(first.Y, -0.1f);
        break;
    case Key::Numpad8:
        first.Y = step(first.Y, 0.1f);
        break;
    default:
        first.X = 1.0f;
        first.Y = 1.0f;
        break;
    }
    // The window size is the render size times m_ScaleFactor; the first view's size further scales
    // that by its factors and truncates, e.g. width 1280, scale factor 1.0 and X 0.5 give a
    // 640-wide view.
    const auto width = static_cast<uint32_t>(static_cast<float>(m_RenderWidth) * m_ScaleFactor);
    const auto height = static_cast<uint32_t>(static_cast<float>(m_RenderHeight) * m_ScaleFactor);
    if (m_EngineHost) {
        const auto viewWidth = static_cast<uint32_t>(static_cast<float>(width) * first.X);
        const auto viewHeight = static_cast<uint32_t>(static_cast<float>(height) * first.Y);
        if (velmor::View* view = m_EngineHost->ViewAt(0))
            view->SetRenderSize(viewWidth, viewHeight);
        m_EngineHost->Overrides().OnViewResized(viewWidth, viewHeight);
    }
    // The resize request uses the scaled render size, not the view size, so the window itself
    // keeps its size.
    RequestResize(width, height);
}

} // namespace app
