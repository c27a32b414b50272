#pragma once

#include <velmor/Settings.h>

#include <cstdint>
#include <string>
#include <vector>

class IRenderer;
class WindowsViewListener;

namespace app {

// The engine, view and application settings that Application::Initialize
// builds from the command line and hands to the engine host. The engine host,
// the views and the overrides plug-in work on copies. Pointers are borrowed
// from the application, which owns what they point at.
struct ApplicationSettings {
    struct WindowRendererPair {
        IRenderer* Renderer = nullptr;
        int32_t Kind = 0; // 0 Direct3D 11, 2 OpenGL
    };

    using PendingListCallback = void (*)(void* userData);
    using EnableIMECallback = void (*)(void* userData);
    using DisableIMECallback = void (*)(void* userData);
    using SetIMECandidateWindowCallback = void (*)(void* userData, int32_t x, int32_t y);
    using VirtualKeyboardCallback = void (*)(void* userData, const char* text, bool show);

    void* LibraryExtra = nullptr;                      // overrides plug-in only
    velmor::IAllocator* CustomAllocator = nullptr;     // overrides plug-in only
    velmor::IAsyncResourceHandler* ResourceHandler = nullptr;
    velmor::IFileSystemReader* FileSystemReader = nullptr;
    void* SystemExtra = nullptr;                       // overrides plug-in only
    velmor::ITextTransformationManager* TextTransformationManager = nullptr;
    WindowsViewListener* ViewListenerFactory = nullptr;
    velmor::IInternationalizationManager* InternationalizationManager = nullptr; // null: the engine host makes one
    uint64_t Unused0 = 0;
    std::vector<std::string> URLs;
    std::string Resources3DPath;
    std::string ExtraEngineArguments;
    std::string LibraryPath = "./";
    uint64_t LibraryValue = 0;
    std::string DefaultFont = "Droid Sans";
    std::string AdditionalFontFallbacks; // empty: none
    uint32_t Width = 800;
    uint32_t Height = 600;
    uint32_t ViewCount = 1;
    uint32_t Unused1 = 1;
    float LibraryFactor = 2.5f;
    bool Unused2 = false;
    bool MultithreadedRendering = true;
    bool SimulateTaskSystem = false;
    bool EnableComplexCSSSelectorsStyling = true;
    bool Fuzzed = false;
    bool DisableAsianFonts = false;
    bool IMEEnabled = true;
    bool SurfacePartitioning = false;
    bool PerformanceLogs = true;
    bool ProfilePerformance = false;
    bool Tracy = false;
    bool GlobalSimpleOpacity = false;
    int32_t ProfileLevel = 1;
    EnableIMECallback EnableIME = nullptr;
    DisableIMECallback DisableIME = nullptr;
    SetIMECandidateWindowCallback SetIMECandidateWindow = nullptr;
    WindowRendererPair WindowRenderer;
    velmor::FrameReadyCallback OnViewFrameReady = nullptr;
    velmor::FrameTimeCallback GetFrameTime = nullptr;
    void* CallbackUserData = nullptr;
    PendingListCallback ClearPendingList = nullptr;
    VirtualKeyboardCallback ShowVirtualKeyboard = nullptr; // overrides plug-in only
    bool RedrawAll = false;
    bool EnableImmediateLayout = false;
    bool EnableDebugger = true;
    int32_t DebuggerPort = -1;
    int32_t LogLevel = 2;
    int32_t Unused3 = 0;
    int32_t Unused4 = 0;
    bool TrackAllocations = false;
    bool CollectCallstack = false;
    int32_t DebugAllocator = 0; // DAT_None
    bool UseRenderingLibrary = false;
    bool UseDedicatedLayoutThread = true;
    bool AllowMultithreadedCommandProcessing = false;
    velmor::IAsyncResourceHandler* FileResourceHandler = nullptr; // filled in the engine host's copies
    bool EnableInternalAllocator = true;
    uint32_t ResourceThreadsCountHint = 2;
    bool AsynchronousResourceRequestCalls = true;
    bool DisableImageCache = false;
    bool DisableSVGCache = false;
    bool InterceptResourceRequests = false;
    uint32_t MinimumVertexBufferSize = 0;
    uint32_t MinimumIndexBufferSize = 0;
    uint32_t VertexIndexBufferRingSize = 0;
    bool SetOnMonotonicallyIncreasingTimeRequest = true;
    bool Randomized = false;
    int32_t RandomizedOptionsSeed = 0; // as the command line gives it, so the logged seed repeats the run
    bool AtlasTessellation = true;
    uint32_t MinPathAtlasSize = 256;
    uint32_t MaxPathAtlasSize = 1024;
};

} // namespace app
