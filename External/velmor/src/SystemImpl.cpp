#include "EngineObjects.h"
#include "ReceivedInput.h"
#include "StandInState.h"

#include <string>

namespace velmor::standin {

SystemImpl::SystemImpl(LibraryImpl& library, IAsyncResourceHandler* resourceHandler)
    : m_Library(library)
    , m_ResourceHandler(resourceHandler)
{
    State::Get().CountSystem(+1);
}

void SystemImpl::AddFontFolder(const char* path)
{
    State::Get().Record(Operation::SystemAddFontFolder, 0, 0, 0.0, 0, path ? path : "");
}

void SystemImpl::AddFont(const char* path, const FontDescription* description, uint8_t sdfMode)
{
    std::string text = path ? path : "";
    text += '|';
    int64_t value = sdfMode;
    if (description) {
        text += description->Family ? description->Family : "";
        // Style and weight are packed above the SDF mode: mode 1, style 2 and weight 700 give 1 +
        // 512 + 45875200 = 45875713. The text is the path, a bar, then the family.
        value += description->Style * 256LL + description->Weight * 65536LL;
    }
    State::Get().Record(Operation::SystemAddFont, 0, 0, 0.0, value, text);
}

void SystemImpl::AddFontAtlas(const void* const* images, const unsigned* imageSizes, unsigned imageCount,
                              const FontAtlasDescription* description)
{
    std::string first;
    // Only the first image is journaled, as raw bytes. Its size goes in the frame slot and the
    // image count in the value.
    if (images && imageSizes && imageCount > 0 && images[0])
        first.assign(static_cast<const char*>(images[0]), imageSizes[0]);
    State::Get().Record(Operation::SystemAddFontAtlas, 0, static_cast<uint32_t>(first.size()), 0.0, imageCount, first);
    if (description)
        State::Get().Store(*description);
}

View* SystemImpl::CreateView(const ViewSettings& settings)
{
    // Journaled with the id the view would get; 800 x 600 packs to 800 * 65536 + 600 = 52429400.
    // The settings are stored even when creation then fails, and a failure leaves the id for the
    // next view.
    State::Get().Record(Operation::SystemCreateView, m_NextViewId, 0, 0.0, settings.Width * 65536LL + settings.Height);
    State::Get().Store(settings);
    if (State::Get().Fails(Failure::CreateView))
        return nullptr;
    ++m_LiveViews;
    return new ViewImpl(*this, m_Library, m_NextViewId++, settings);
}

SystemRenderer* SystemImpl::NewSystemRenderer(int64_t withRenderingLibrary)
{
    // The value tells the two creators apart: 0 for the plain one, 1 for the one with a rendering
    // library.
    State::Get().Record(Operation::SystemCreateSystemRenderer, 0, 0, 0.0, withRenderingLibrary);
    if (State::Get().Fails(Failure::CreateSystemRenderer))
        return nullptr;
    ++m_LiveSystemRenderers;
    m_Library.OnSystemRendererCreated();
    return new SystemRendererImpl(*this, m_Library.Rendering());
}

SystemRenderer* SystemImpl::CreateSystemRenderer(const SystemRendererSettings&)
{
    return NewSystemRenderer(0);
}

SystemRenderer* SystemImpl::CreateSystemRendererWithRenderingLibrary(const SystemRendererSettings&)
{
    return NewSystemRenderer(1);
}

void SystemImpl::Advance(double timeMs)
{
    State::Get().Record(Operation::SystemAdvance, 0, 0, timeMs);
    m_Library.Memory().Churn(Memory::MT_System);
    m_Library.QueueWork();
}

void SystemImpl::UserImagesUsed(const uint32_t* ids, uint32_t count)
{
    std::string text;
    // The null check is in the loop condition, so null ids journal an empty text while the value
    // still shows the given count.
    for (uint32_t i = 0; ids && i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += std::to_string(ids[i]);
    }
    State::Get().Record(Operation::SystemUserImagesUsed, 0, 0, 0.0, count, text);
}

void SystemImpl::ClearCaches()
{
    State::Get().Record(Operation::SystemClearCaches);
}

void SystemImpl::OnGamepadConnected(uint32_t index, const char* name, uint32_t axisCount, uint32_t buttonCount,
                                    void* reserved)
{
    if (reserved)
        State::Get().ProtocolError("System::OnGamepadConnected with a non-null last argument");
    // The gamepad index goes in the view slot and axisCount * 256 + buttonCount in the value, so 4
    // axes and 16 buttons give 1040.
    State::Get().Record(Operation::SystemGamepadConnected, index, 0, 0.0, axisCount * 256LL + buttonCount,
                        name ? name : "");
}

void SystemImpl::OnGamepadDisconnected(uint32_t index)
{
    State::Get().Record(Operation::SystemGamepadDisconnected, index);
}

void SystemImpl::OnGamepadState(const GamepadState& state)
{
    State::Get().Record(Operation::SystemGamepadState, state.Index, state.TimestampMs);
    ReceivedInput::Get().Add(state);
}

void SystemImpl::Destroy()
{
    State::Get().Record(Operation::SystemDestroy);
    // Either refusal leaves the system alive with its count intact. The host must destroy its
    // views and renderer first and then call again.
    if (m_LiveViews > 0) {
        State::Get().ProtocolError("System::Destroy with " + std::to_string(m_LiveViews) + " live views");
        return;
    }
    if (m_LiveSystemRenderers > 0) {
        State::Get().ProtocolError("System::Destroy with a live system renderer");
        return;
    }
    // The host stops its task scheduling after the system: no notification may follow.
    m_Library.FlushNotifications();
    m_Library.OnSystemDestroyed();
    State::Get().CountSystem(-1);
    delete this;
}

} // namespace velmor::standin
