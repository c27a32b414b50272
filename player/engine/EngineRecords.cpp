/*
 * Builds the engine's library, system and view records field by field from the application
 * settings. String fields point into the settings, and an empty extra-arguments string is passed
 * as null.
 */
#include "engine/EngineRecords.h"

#include "logging/Log.h"

namespace engine {

namespace {

// An empty string is passed as null, so the engine receives no extra arguments at all.
const char* TextOrNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

velmor::LibraryParams BuildLibraryParams(const app::ApplicationSettings& settings, velmor::IAllocator* allocator,
                                         velmor::IFileSystemWriter* writer, velmor::TaskNotificationCallback onTask,
                                         void* taskUserData)
{
    velmor::LibraryParams params;
    params.Allocator = allocator;
    params.Extra = settings.LibraryExtra;
    params.LogLevel = settings.LogLevel;
    params.LogHandler = GlobalLogHandler();
    params.PerformanceHandler = GlobalPerformanceHandler();
    params.FileSystemWriter = writer;
    // LibraryPath and DefaultFont point into the settings' strings. They stay valid only while
    // those strings live unchanged.
    params.LibraryPath = settings.LibraryPath.c_str();
    params.UseDedicatedLayoutThread = settings.UseDedicatedLayoutThread;
    params.EnableInternalAllocator = settings.EnableInternalAllocator;
    params.ResourceThreadsCountHint = settings.ResourceThreadsCountHint;
    params.LibraryValue = settings.LibraryValue;
    params.OnTaskNotification = onTask;
    // The user data is cleared when there is no callback, so the host pointer is handed over only
    // together with the function that receives it.
    params.TaskNotificationUserData = onTask ? taskUserData : nullptr;
    params.DefaultFont = settings.DefaultFont.c_str();
    params.AllowMultithreadedCommandProcessing = settings.AllowMultithreadedCommandProcessing;
    params.LibraryFactor = settings.LibraryFactor;
    params.AtlasTessellation = settings.AtlasTessellation;
    params.MinPathAtlasSize = settings.MinPathAtlasSize;
    params.MaxPathAtlasSize = settings.MaxPathAtlasSize;
    params.ExtraArguments = TextOrNull(settings.ExtraEngineArguments);
    params.FileSystemReader = settings.FileSystemReader;
    return params;
}

velmor::SystemSettings BuildSystemSettings(const app::ApplicationSettings& settings)
{
    velmor::SystemSettings system;
    system.ResourceHandler = settings.ResourceHandler;
    system.Extra = settings.SystemExtra;
    system.TextTransformationManager = settings.TextTransformationManager;
    system.InternationalizationManager = settings.InternationalizationManager;
    // Disabling a cache zeroes all four of its limits. Otherwise the record's own defaults stand.
    if (settings.DisableImageCache) {
        system.ImageCacheMaxCount = 0;
        system.ImageCacheMaxBytes = 0;
        system.ImageCacheSoftCount = 0;
        system.ImageCacheSoftBytes = 0;
    }
    if (settings.DisableSVGCache) {
        system.SVGCacheMaxCount = 0;
        system.SVGCacheMaxBytes = 0;
        system.SVGCacheSoftCount = 0;
        system.SVGCacheSoftBytes = 0;
    }
    // The debugger port and switch are passed through as given.
    system.DebuggerPort = settings.DebuggerPort;
    system.EnableDebugger = settings.EnableDebugger;
    system.AsynchronousResourceRequestCalls = settings.AsynchronousResourceRequestCalls;
    return system;
}

velmor::ViewSettings BuildViewSettings(const app::ApplicationSettings& settings)
{
    velmor::ViewSettings view;
    view.Width = settings.Width;
    view.Height = settings.Height;
    view.OnFrameReady = settings.OnViewFrameReady;
    view.OnMonotonicallyIncreasingTimeRequest = settings.GetFrameTime;
    view.CallbackUserData = settings.CallbackUserData;
    view.EnableComplexCSSSelectorsStyling = settings.EnableComplexCSSSelectorsStyling;
    view.InterceptResourceRequests = settings.InterceptResourceRequests;
    view.MinimumVertexBufferSize = settings.MinimumVertexBufferSize;
    view.MinimumIndexBufferSize = settings.MinimumIndexBufferSize;
    view.VertexIndexBufferRingSize = settings.VertexIndexBufferRingSize;
    // The dedicated-layout and multithreaded-command switches go into both the library record and
    // each view record, so the two stay in step.
    view.ExecuteLayoutOnDedicatedThread = settings.UseDedicatedLayoutThread;
    view.ExecuteCommandProcessingWithLayout = settings.AllowMultithreadedCommandProcessing;
    view.SurfacePartitioning = settings.SurfacePartitioning;
    view.EnableImmediateLayout = settings.EnableImmediateLayout;
    view.GlobalSimpleOpacity = settings.GlobalSimpleOpacity;
    // Views receive the same extra engine arguments as the library.
    view.ExtraArguments = TextOrNull(settings.ExtraEngineArguments);
    return view;
}

} // namespace engine
