#include "engine/WinDesktopVelmorApplication.h"

#include "logging/Log.h"

#include <utility>

namespace engine {

WinDesktopVelmorApplication::~WinDesktopVelmorApplication()
{
    Uninitialize();
    m_Audio.reset();
}

bool WinDesktopVelmorApplication::Initialize(const app::ApplicationSettings& settings)
{
    m_Http = std::make_unique<HttpResources>(settings.ResourceHandler);
    m_Audio = std::make_unique<AudioOutput>();
    app::ApplicationSettings copy = settings;
    copy.ResourceHandler = m_Http->Handler();
    copy.FileResourceHandler = settings.ResourceHandler;
    if (!VelmorApplication::Initialize(copy))
        return false;
    // Said after the base start, which sets logging up.
    if (!m_Http->HasClient())
        LogWarning("The HTTP resource handler is not supported yet");
    if (!m_Audio->HasAudio())
        LogWarning("Audio is not supported yet");
    if (SystemForFonts()) {
        SystemForFonts()->AddFontFolder("uiresources/asian_fonts/");
        SystemForFonts()->AddFontFolder("Tests/asian_fonts/");
    }
    return true;
}

void WinDesktopVelmorApplication::Update(double timeMs, app::FrameSlots* frameSlots)
{
    VelmorApplication::Update(timeMs, frameSlots);
    if (m_Audio)
        m_Audio->Update();
}

bool WinDesktopVelmorApplication::CreateViews(app::ApplicationSettings& settings)
{
    // A listener handed over by a recreation of the views goes here: every
    // new view gets a desktop listener made afresh.
    delete std::exchange(settings.ViewListenerFactory, nullptr);
    app::ApplicationSettings copy = settings;
    m_ListenerPrototype = std::make_unique<WinDesktopViewListener>(GetAudioPlayer());
    copy.ViewListenerFactory = m_ListenerPrototype.get();
    return VelmorApplication::CreateViews(copy);
}

void WinDesktopVelmorApplication::Uninitialize()
{
    if (m_Http)
        m_Http->Stop();
    VelmorApplication::Uninitialize();
    // The engine may still hold the handler and its streams while the render
    // side is up.
    if (IsUninitialized()) {
        m_Http.reset();
        if (m_Audio)
            m_Audio->Shutdown();
    }
}

} // namespace engine
