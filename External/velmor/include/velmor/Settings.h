#pragma once

#include <velmor/Interfaces.h>

#include <cstdint>

// Plain records that the host fills for the engine. The engine reads them
// during the call that receives them and keeps copies of what it needs: text
// and pointers the host passes stay the host's.
namespace velmor {

// Called by the engine, from any of its threads, once for every frame id that
// View::Advance returned, when that frame can be painted.
using FrameReadyCallback = void (*)(void* userData, uint32_t viewId, uint32_t frameId);
// Asked by the engine, from any of its threads, for the current time in
// milliseconds.
using FrameTimeCallback = double (*)(void* userData);
// Asks the host to schedule engine work: kind 0 work of type 0, kind 1 work
// of type 1 with `value` as the item count.
using TaskNotificationCallback = void (*)(void* userData, int32_t kind, int32_t value);

enum WorkType : int32_t {
    WT_Background = 0,
    WT_Layout = 1,
};

struct LibraryParams {
    IAllocator* Allocator = nullptr;
    void* Extra = nullptr;
    int32_t LogLevel = Logging::Info;
    Logging::ILogHandler* LogHandler = nullptr;
    Profile::IPerformanceHandler* PerformanceHandler = nullptr;
    void* Reserved0 = nullptr;
    IFileSystemWriter* FileSystemWriter = nullptr;
    const char* LibraryPath = nullptr;
    bool UseDedicatedLayoutThread = true;
    bool EnableInternalAllocator = true;
    bool Reserved1 = false;
    void* Reserved2 = nullptr;
    uint32_t ResourceThreadsCountHint = 2;
    uint64_t LibraryValue = 0;
    TaskNotificationCallback OnTaskNotification = nullptr;
    void* TaskNotificationUserData = nullptr;
    uint64_t Reserved3 = 0;
    const char* DefaultFont = nullptr;
    uint16_t Reserved4 = 0;
    bool AllowMultithreadedCommandProcessing = false;
    float LibraryFactor = 2.5f;
    void* Reserved5 = nullptr;
    bool Reserved6 = false;
    bool AtlasTessellation = true;
    uint32_t MinPathAtlasSize = 256;
    uint32_t MaxPathAtlasSize = 1024;
    const char* ExtraArguments = nullptr; // blank-separated switches, null for none
    IFileSystemReader* FileSystemReader = nullptr;
};

// The same record, for a start with a rendering library the host started.
struct LibraryParamsWithExternalRenderingLibrary : LibraryParams {};

struct SystemSettings {
    uint64_t Reserved0 = 0;
    uint32_t Reserved1 = 0;
    IAsyncResourceHandler* ResourceHandler = nullptr;
    IDataStorageHandler* DataStorage = nullptr;
    void* Extra = nullptr;
    ITextTransformationManager* TextTransformationManager = nullptr;
    IInternationalizationManager* InternationalizationManager = nullptr;
    uint32_t ImageCacheMaxCount = 1024;
    uint32_t ImageCacheMaxBytes = 33554432;
    uint32_t ImageCacheSoftCount = 256;
    uint32_t ImageCacheSoftBytes = 8388608;
    uint32_t SVGCacheMaxCount = 40;
    uint32_t SVGCacheMaxBytes = 2097152;
    uint32_t SVGCacheSoftCount = 10;
    uint32_t SVGCacheSoftBytes = 524288;
    uint64_t Reserved2 = 0;
    uint64_t Reserved3 = 0;
    int32_t DebuggerPort = -1;
    bool EnableDebugger = false;
    bool AsynchronousResourceRequestCalls = true;
    uint64_t Reserved4 = 0;
    uint32_t Reserved5 = 2;
};

struct ViewSettings {
    IViewListener* Listener = nullptr;
    void* Reserved0 = nullptr;
    uint32_t Width = 0;
    uint32_t Height = 0;
    FrameReadyCallback OnFrameReady = nullptr;
    FrameTimeCallback OnMonotonicallyIncreasingTimeRequest = nullptr; // null: the engine's own clock
    void* CallbackUserData = nullptr;
    bool EnableComplexCSSSelectorsStyling = true;
    bool InterceptResourceRequests = false;
    uint32_t Reserved1 = 1;
    uint32_t MinimumVertexBufferSize = 0;
    uint32_t MinimumIndexBufferSize = 0;
    uint32_t VertexIndexBufferRingSize = 0;
    uint32_t Reserved2 = 200;
    uint64_t Reserved3 = 0;
    float Reserved4 = 8.0f;
    bool ExecuteLayoutOnDedicatedThread = true;
    bool ExecuteCommandProcessingWithLayout = false;
    bool Reserved5 = false;
    bool SurfacePartitioning = false;
    bool EnableImmediateLayout = false;
    bool Reserved6 = false;
    bool GlobalSimpleOpacity = false;
    const char* ExtraArguments = nullptr; // blank-separated switches, null for none
};

struct SystemRendererSettings {
    bool Enabled = true;
};

struct ViewRendererSettings {
    bool Reserved0 = false;
};

// Where a view renderer paints: a native render target of the host's back end
// (none: the engine renders into targets of its own).
struct RenderTargetDescription {
    void* NativeHandle = nullptr;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t SampleCount = 1;
    uint32_t Format = 0;
};

} // namespace velmor
