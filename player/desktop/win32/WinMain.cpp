/*
 * Splits the wide command line into arguments and folds them into the start-up options. It then
 * builds the platform desktop and runs the player with the window show mode, returning the
 * player's exit code.
 */
#include "desktop/win32/WideCommandLine.h"
#include "desktop/win32/Win32Desktop.h"
#include "main/PlayerMain.h"

#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand)
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    CommandLineOptions options = StartupOptions();
    // If the split fails, argv is null and parsing sees no arguments. The array is freed right
    // after parsing.
    ParseCommandLine(options, argv ? argc : 0, argv);
    ::LocalFree(argv);
    std::unique_ptr<desktop::Desktop> desktop = desktop::CreatePlatformDesktop();
    return RunPlayer(*desktop, std::move(options), showCommand);
}
