/*
 * Writes a randomized run's settings to the log: a warning header and the seed, then one line per
 * setting under its engine or application name. Flags print as 1 or 0 through LogFlag, while
 * counts and buffer sizes print as numbers. Nothing is logged when the run is not randomized.
 */
#include "application/RandomizedOptionsLog.h"

#include "logging/Log.h"
#include "options/ApplicationSettings.h"

namespace app {

namespace {

constexpr int Info = velmor::Logging::Info;

void LogFlag(const char* label, bool value)
{
    // Logs the label followed by '1' for true or '0' for false, at info level.
    Log(Info, label, value ? "1" : "0");
}

} // namespace

void LogRandomizedOptions(const ApplicationSettings& settings)
{
    if (!settings.Randomized)
        return;
    // The header and the seed are logged as warnings; the settings themselves are logged at info
    // level.
    LogWarning("Randomized Options:");
    LogWarning("RandomizedOptionsSeed: ", settings.RandomizedOptionsSeed);
    Log(Info, "LibraryParams.ResourceThreadsCountHint: ", settings.ResourceThreadsCountHint);
    LogFlag("LibraryParams.UseDedicatedLayoutThread: ", settings.UseDedicatedLayoutThread);
    LogFlag("LibraryParams.AllowMultithreadedCommandProcessing: ", settings.AllowMultithreadedCommandProcessing);
    LogFlag("LibraryParams.EnableInternalAllocator: ", settings.EnableInternalAllocator);
    LogFlag("SystemSettings.AsynchronousResourceRequestCalls: ", settings.AsynchronousResourceRequestCalls);
    LogFlag("SystemSettings.DisableImageCache: ", settings.DisableImageCache);
    LogFlag("SystemSettings.DisableSVGCache: ", settings.DisableSVGCache);
    LogFlag("SystemSettings.EnableDebugger: ", settings.EnableDebugger);
    LogFlag("ViewSettings.EnableComplexCSSSelectorsStyling: ", settings.EnableComplexCSSSelectorsStyling);
    // The view-side layout and command-processing lines print the same fields as the library-side
    // lines above: one setting feeds both names.
    LogFlag("ViewSettings.ExecuteLayoutOnDedicatedThread: ", settings.UseDedicatedLayoutThread);
    LogFlag("ViewSettings.ExecuteCommandProcessingWithLayout: ", settings.AllowMultithreadedCommandProcessing);
    LogFlag("ViewSettings.SetOnMonotonicallyIncreasingTimeRequest: ", settings.SetOnMonotonicallyIncreasingTimeRequest);
    LogFlag("ViewSettings.InterceptResourceRequests: ", settings.InterceptResourceRequests);
    Log(Info, "ViewSettings.MinimumVertexBufferSize: ", settings.MinimumVertexBufferSize);
    Log(Info, "ViewSettings.MinimumIndexBufferSize: ", settings.MinimumIndexBufferSize);
    Log(Info, "ViewSettings.VertexIndexBufferRingSize: ", settings.VertexIndexBufferRingSize);
    LogFlag("ViewSettings.RedrawAll: ", settings.RedrawAll);
    LogFlag("ViewSettings.EnableImmediateLayout: ", settings.EnableImmediateLayout);
    LogFlag("AppSettings.MultithreadedRendering: ", settings.MultithreadedRendering);
    LogFlag("AppSettings.SimulateTaskSystem: ", settings.SimulateTaskSystem);
    LogFlag("AppSettings.TrackAllocations: ", settings.TrackAllocations);
    // Values 0 to 3 print their allocator name, 4 is logged as an error, and any other value
    // prints no line.
    switch (settings.DebugAllocator) {
    case 0:
        Log(Info, "AppSettings.DebugAllocator: DAT_None");
        break;
    case 1:
        Log(Info, "AppSettings.DebugAllocator: DAT_OS");
        break;
    case 2:
        Log(Info, "AppSettings.DebugAllocator: DAT_Stomp");
        break;
    case 3:
        Log(Info, "AppSettings.DebugAllocator: DAT_UniqueDeterministic");
        break;
    case 4:
        LogError("AppSettings.DebugAllocator: DAT_Count, which is an invalid value");
        break;
    default:
        break;
    }
}

} // namespace app
