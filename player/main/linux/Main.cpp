/*
 * Linux entry point: starts from the default startup options, fills them from the command line,
 * then runs the player on the platform desktop in a normal window.
 */
#include "desktop/Desktop.h"
#include "main/PlayerMain.h"
#include "options/CommandLineParser.h"

int main(int argc, char** argv)
{
    CommandLineOptions options = StartupOptions();
    ParseCommandLine(options, argc, argv);
    std::unique_ptr<desktop::Desktop> desktop = desktop::CreatePlatformDesktop();
    return RunPlayer(*desktop, std::move(options), desktop::ShowCommand::Normal);
}
