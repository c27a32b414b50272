#include "engine/WinDesktopVelmorApplication.h"

#include "logging/Log.h"

namespace engine {

WinDesktopVelmorApplication::~WinDesktopVelmorApplication()
{
    Uninitialize();
}

bool WinDesktopVelmorApplication::Initialize(const app::ApplicationSettings& settings)
{
    m_Http = std::make_unique<HttpResources>(settings.ResourceHandler);
    app::ApplicationSettings copy = settings;
    copy.ResourceHandler = m_Http->Handler();
    copy.FileResourceHandler = settings.ResourceHandler;
    if (!VelmorApplication::Initialize(copy))
        return false;
    // Said after the base start, which sets logging up.
    if (!m_Http->HasClient())
        LogWarning("The HTTP resource handler is not supported yet");
    LogWarning("Audio is not supported yet");
    if (SystemForFonts()) {
        SystemForFonts()->AddFontFolder("uiresources/asian_fonts/");
        SystemForFonts()->AddFontFolder("Tests/asian_fonts/");
    }
    return true;
}

bool WinDesktopVelmorApplication::CreateViews(const app::ApplicationSettings& settings)
{
    app::ApplicationSettings copy = settings;
    copy.ViewListenerFactory = &m_ListenerPrototype;
    return VelmorApplication::CreateViews(copy);
}

void WinDesktopVelmorApplication::Uninitialize()
{
    if (m_Http)
        m_Http->Stop();
    VelmorApplication::Uninitialize();
    // The engine may still hold the handler while the render side is up.
    if (IsUninitialized())
        m_Http.reset();
}

} // namespace engine
