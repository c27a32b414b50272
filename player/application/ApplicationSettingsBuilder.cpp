/*
 * Turns command-line options into engine settings in two passes. ApplySettingSwitches either
 * randomizes a set of engine switches from a seed or copies those switches from the options.
 * CopyOptionSettings then copies the remaining options in every case. When randomizing, the option
 * values for the switched settings are skipped, so options such as the dedicated layout thread
 * have no effect.
 */
#include "application/ApplicationSettingsBuilder.h"

#include "options/RandomizedOptions.h"

namespace app {

void RandomizeSettings(ApplicationSettings& settings, int32_t seed)
{
    // Every value comes from one sequence seeded here and drawn in a fixed order, so the same seed
    // gives the same settings. Adding or reordering a draw changes every later value.
    PortableRandom random(static_cast<uint32_t>(seed));
    const auto bit = [&random] { return (random.Next() & 1u) != 0; };

    settings.Randomized = true;
    settings.RandomizedOptionsSeed = seed;
    // One or two resource threads.
    settings.ResourceThreadsCountHint = (random.Next() & 1u) + 1;
    settings.UseDedicatedLayoutThread = bit();
    settings.AllowMultithreadedCommandProcessing = bit();
    settings.EnableInternalAllocator = bit();
    settings.AsynchronousResourceRequestCalls = bit();
    settings.DisableImageCache = bit();
    settings.DisableSVGCache = bit();
    settings.EnableDebugger = bit();
    settings.SetOnMonotonicallyIncreasingTimeRequest = bit();
    settings.InterceptResourceRequests = bit();
    // The ring size runs from 4 to 8, and the minimum buffer sizes are split across it. Size 4
    // gives 32768 and 49152, and size 5 gives 26214 and 39321 after integer division.
    const uint32_t ringSize = random.Next() % 5 + 4;
    settings.VertexIndexBufferRingSize = ringSize;
    settings.MinimumVertexBufferSize = 131072 / ringSize;
    settings.MinimumIndexBufferSize = 196608 / ringSize;
    settings.RedrawAll = bit();
    settings.SimulateTaskSystem = bit();
    settings.TrackAllocations = bit();
    // A value from 0 to 3.
    settings.DebugAllocator = static_cast<int32_t>(random.Next() % 4);
    settings.EnableImmediateLayout = bit();
}

void ApplySettingSwitches(ApplicationSettings& settings, const CommandLineOptions& options, int64_t nowSeconds)
{
    if (options.RandomizeOptions) {
        // Returns so that the option values below never overwrite the randomized ones.
        RandomizeSettings(settings, RandomizationSeed(options.RandomizeOptionsSeed, nowSeconds));
        return;
    }
    settings.UseDedicatedLayoutThread = options.UseDedicatedLayoutThread;
    settings.AllowMultithreadedCommandProcessing = options.AllowMultithreadedCommandProcessing;
    settings.SimulateTaskSystem = options.SimulateTaskSystem;
    settings.RedrawAll = options.RedrawAll;
    settings.TrackAllocations = options.TrackAllocations;
    settings.DebugAllocator = options.DebugAllocator;
    settings.EnableImmediateLayout = options.EnableImmediateLayout;
    // The engine asks for monotonic time only when there is no layout-test step. With a step, time
    // comes from the player's accumulated total.
    settings.SetOnMonotonicallyIncreasingTimeRequest = options.LayoutTestAdvanceTimestep == 0.0f;
}

void CopyOptionSettings(ApplicationSettings& settings, const CommandLineOptions& options)
{
    settings.URLs = options.URLs;
    settings.Resources3DPath = options.Resources3DPath;
    settings.ExtraEngineArguments = options.ExtraEngineArguments;
    settings.DefaultFont = options.DefaultFont;
    settings.AdditionalFontFallbacks = options.AdditionalFontFallbacks;
    settings.ViewCount = options.ViewCount;
    settings.MultithreadedRendering = options.MultithreadedRendering;
    settings.EnableComplexCSSSelectorsStyling = options.EnableComplexCSSSelectorsStyling;
    settings.Fuzzed = options.Fuzzed;
    settings.DisableAsianFonts = options.DisableAsianFonts;
    settings.IMEEnabled = options.IMEEnabled;
    settings.SurfacePartitioning = options.SurfacePartitioning;
    settings.PerformanceLogs = options.PerformanceLogs;
    settings.Tracy = options.Tracy;
    settings.GlobalSimpleOpacity = options.GlobalSimpleOpacity;
    settings.DebuggerPort = options.DebuggerPort;
    settings.LogLevel = options.LogVerbosity;
    settings.CollectCallstack = options.CollectCallstack;
    settings.UseRenderingLibrary = options.AdvancedInit;
    settings.AtlasTessellation = options.AtlasTessellation;
    settings.MinPathAtlasSize = static_cast<uint32_t>(options.MinPathAtlasSize);
    settings.MaxPathAtlasSize = static_cast<uint32_t>(options.MaxPathAtlasSize);
    // The profile level is copied only when profiling is on. Otherwise both keep the values the
    // settings already had.
    if (options.ProfilePerformance) {
        settings.ProfilePerformance = true;
        settings.ProfileLevel = options.PerformanceProfileLevel;
    }
}

} // namespace app
