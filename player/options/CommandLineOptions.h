#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most views "--view-count" takes: each view has an engine view and two
// window-sized textures, and a count far above this is a typing slip that
// would otherwise copy the start URL billions of times.
constexpr uint32_t MaxViewCount = 64;

// Everything the player's command line can set, with the defaults that hold
// before parsing. Fields marked "for the overrides plug-in" are read by no
// player code: they travel in the record the plug-in receives.
struct CommandLineOptions {
    bool VSync = true;
    bool MultithreadedRendering = false;
    bool RedrawAll = false;
    bool UseDedicatedLayoutThread = true;
    bool AllowMultithreadedCommandProcessing = false;
    bool SimulateTaskSystem = false;
    bool EnableComplexCSSSelectorsStyling = true;
    bool DisableAsianFonts = false; // for the overrides plug-in
    bool IMEEnabled = false;
    int32_t DebuggerPort = 9444;
    int32_t Width = 1280;
    int32_t Height = 720;
    int32_t Renderer = 0; // 0 Direct3D 11, 2 OpenGL
    std::vector<std::string> URLs;
    std::string Root;
    int32_t LogVerbosity = 2;
    int32_t InputMode = 0; // 0 mouse; anything else: mouse as touch
    bool Borderless = false;
    bool Fullscreen = false;
    bool NoResize = false;
    bool StartPageCapture = false;
    bool ShowConsole = true;
    bool Indefinite = false;        // for the overrides plug-in
    bool RegenExpected = false;     // for the overrides plug-in
    bool RegenExpectedLogs = false; // for the overrides plug-in
    bool Fuzzed = false;
    bool ProfilePerformance = false;
    std::string Resources3DPath = "uiresources/3Dresources";
    std::string TestOutputDir; // for the overrides plug-in
    std::string TestRoot;
    std::string TestInputDir;     // for the overrides plug-in
    std::string TestList;         // for the overrides plug-in
    std::string TestFilter;       // for the overrides plug-in
    std::string RenderDocFilter;  // for the overrides plug-in
    std::string CmdBufSaveFilter; // for the overrides plug-in
    std::string DefaultFont = "Droid Sans";
    std::string AdditionalFontFallbacks;
    std::string LayoutTestIgnore; // for the overrides plug-in
    std::string ExtraEngineArguments;
    float LayoutTestAdvanceTimestep = 0.0f; // milliseconds; 0: the clock
    float Gamma = 2.2f;
    uint32_t ViewCount = 1; // 0 to MaxViewCount
    int32_t TimeToRunMs = 0; // 0: no limit
    int32_t FramesToRun = 0; // 0: no limit
    int32_t PerformanceProfileLevel = 1;
    bool TrackAllocations = false;
    bool CollectCallstack = false;
    int32_t DebugAllocator = 0; // 0 none, 1 OS, 2 stomp, 3 unique deterministic
    bool AdvancedInit = false;
    int32_t HDRMode = 0; // 0 none, 1 scRGB, 2 HDR10
    std::string UserBackground;
    std::string PageCaptureFile;
    int32_t FailAtLogLevel = 3; // for the overrides plug-in; never below 3
    int32_t ViewReplay = 0;
    bool RandomizeOptions = false;
    bool SurfacePartitioning = false;
    bool EnableCompositor = false;
    bool PerformanceLogs = true;
    bool FocusWindow = true;
    int32_t RandomizeOptionsSeed = 0; // 0: the current time
    std::vector<std::string> Warnings;
    bool EnableImmediateLayout = false;
    bool Tracy = false; // for the overrides plug-in
    bool GlobalSimpleOpacity = false;
    bool Linear = false;
    bool NoTimestampedFolder = false; // for the overrides plug-in
    bool AtlasTessellation = true;
    int32_t MinPathAtlasSize = 256;
    int32_t MaxPathAtlasSize = 1024;
};
