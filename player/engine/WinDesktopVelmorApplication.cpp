#include "engine/WinDesktopVelmorApplication.h"

#include "logging/Log.h"

namespace engine {

bool WinDesktopVelmorApplication::Initialize(const app::ApplicationSettings& settings)
{
    if (!VelmorApplication::Initialize(settings))
        return false;
    // Said after the base start, which sets logging up.
    LogWarning("The HTTP resource handler is not supported yet");
    LogWarning("Audio is not supported yet");
    if (SystemForFonts()) {
        SystemForFonts()->AddFontFolder("uiresources/asian_fonts/");
        SystemForFonts()->AddFontFolder("Tests/asian_fonts/");
    }
    return true;
}

} // namespace engine
