// The player's window side on a real OpenGL window (SDL's offscreen driver
// on Mesa llvmpipe, or the display when there is one): the time from the
// start to the first presented frame, and frames per second without vsync.
// A frame is the engine's advance, its demonstration page recorded and
// executed through MirzelCore, the view texture's copy and draw, and the
// buffer swap.
#include "application/WinDesktopApplication.h"
#include "desktop/linux/SdlDesktop.h"
#include "main/PlayerMain.h"
#include "options/CommandLineParser.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

CommandLineOptions BenchmarkOptions()
{
    CommandLineOptions options = StartupOptions();
    const char* argv[] = {"player", "--vsync", "0"};
    ParseCommandLine(options, 3, argv);
    options.URLs.push_back(DefaultStartURL);
    return options;
}

void UseOffscreenVideoUnlessThereIsADisplay()
{
    if (!std::getenv("DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
}

void StartToFirstPresentedFrame(benchmark::State& state)
{
    UseOffscreenVideoUnlessThereIsADisplay();
    for (auto _ : state) {
        desktop::SdlDesktop sdl;
        const CommandLineOptions options = BenchmarkOptions();
        const auto start = std::chrono::steady_clock::now();
        auto application = std::make_unique<app::WinDesktopApplication>(sdl, options);
        if (!application->Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                     options.Width, options.Height, options)) {
            state.SkipWithError("the player does not start here");
            return;
        }
        while (application->FramesPresented() == 0)
            application->Update();
        const auto presented = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(presented - start).count());
        application->Shutdown();
    }
}
BENCHMARK(StartToFirstPresentedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void FramesWithoutVSync(benchmark::State& state)
{
    UseOffscreenVideoUnlessThereIsADisplay();
    desktop::SdlDesktop sdl;
    const CommandLineOptions options = BenchmarkOptions();
    app::WinDesktopApplication application(sdl, options);
    if (!application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle, options.Width,
                                options.Height, options)) {
        state.SkipWithError("the player does not start here");
        return;
    }
    for (auto _ : state)
        application.Update();
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    application.Shutdown();
}
BENCHMARK(FramesWithoutVSync)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
