/*
 * Sets the player's default options and runs one whole player session. The session order is:
 * optional console, default URL, randomized engine switches seeded with the current time,
 * application start, config file, loop, then shutdown. The application lives in an inner scope, so
 * it is destroyed before the shutdown request is marked finished and the console is closed.
 */
#include "main/PlayerMain.h"

#include "application/WinDesktopApplication.h"
#include "engine/VelmorApplication.h"
#include "fonts/ConfigFile.h"
#include "options/RandomizedOptions.h"

#include <ctime>
#include <memory>

CommandLineOptions StartupOptions()
{
    CommandLineOptions options;
    options.VSync = true;
    options.MultithreadedRendering = true;
    options.TestRoot = "tolq://uiresources";
    options.TestInputDir = "tolq://Tests/LayoutTests";
    // Cleared so that only tests named on the command line run.
    options.TestList.clear();
    return options;
}

int RunPlayer(desktop::Desktop& desktop, CommandLineOptions options, int showCommand)
{
    // Outlives this run: a console event may still be waiting on it.
    auto closing = std::make_shared<desktop::ShutdownRequest>();
    std::unique_ptr<desktop::Console> console;
    // The console shares the shutdown request.
    if (options.ShowConsole)
        console = desktop.OpenConsole(closing);

    if (options.URLs.empty())
        options.URLs.push_back(DefaultStartURL);
    // Seeded with the current calendar time.
    AppendRandomizedEngineSwitches(options, static_cast<int64_t>(std::time(nullptr)));

    int exitCode = 1;
    {
        auto application = std::make_unique<app::WinDesktopApplication>(desktop, options);
        // A raw pointer: `closing` owns the request and outlives the application's scope.
        application->SetShutdownRequest(closing.get());
        // Called before Initialize.
        desktop.EnableDpiAwareness();
        if (application->Initialize(showCommand, PlayerWindowClassName, PlayerWindowTitle, options.Width,
                                    options.Height, options)) {
            ConfigFile config(application->Settings().FileSystemReader);
            // The config file is optional. When it does not load, the options from the command
            // line stand.
            if (config.LoadConfigFile("Config.json")) {
                config.ApplyGeneralOptions(application->Settings());
                config.ApplyFontOptions(application->EngineHost()->GetSystem());
            }
            application->Run();
            // Set only after Run returns; a failed Initialize leaves the code at 1.
            exitCode = 0;
        }
    }
    // The application's end wrote the logs and the local storage.
    closing->Finished();
    console.reset();
    return exitCode;
}
