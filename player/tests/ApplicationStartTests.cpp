/*
 * Starts the player application from argument lists through PlayerTest's Start and checks what the
 * start produced: the main window's parameters and show commands, the ApplicationSettings built
 * from the options, the library, system and view records handed to the engine, the order of lines
 * in TestApp.log, and which views start or load a page capture. Three parameterized suites each
 * run a table of rows through one shared test body, and each row's Name becomes its gtest name.
 * Every test asserts m_Started before looking further and calls Shutdown itself. Engine calls are
 * read back through Calls and the record accessors after the start, so every check looks at the
 * finished sequence.
 */
#include "application/ApplicationSettingsBuilder.h"
#include "engine/VelmorApplication.h"
#include "support/Files.h"
#include "support/PlayerTesting.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <fstream>
#include <functional>

using namespace app;

namespace {

using velmor::standin::Operation;

// Plain fixture for the TEST_F cases below; all of its setup comes from PlayerTest.
class ApplicationStartTest : public PlayerTest {};

// One row of the window table: its name, which also becomes the gtest test name and so must be a
// valid identifier, the arguments for Start, and a check run on the main window after the common
// checks.
struct WindowCase {
    const char* Name;
    std::vector<std::string> Arguments;
    std::function<void(const FakeDesktop::Window&)> Check;
};

class ApplicationWindow : public PlayerTest, public ::testing::WithParamInterface<WindowCase> {};

// Common to every row: exactly one window, with a fixed class name and title, whose user data is
// the application object. The row's Check then looks at whatever its options change.
TEST_P(ApplicationWindow, OpensAsTheCommandLineAsks)
{
    auto application = Start(GetParam().Arguments);
    ASSERT_TRUE(m_Started);
    ASSERT_EQ(m_Desktop.Windows.size(), 1u);
    const FakeDesktop::Window& window = *m_Desktop.MainWindow();
    EXPECT_EQ(window.Params.ClassName, "velmor_player_window");
    EXPECT_EQ(window.Params.Title, "Velmor");
    EXPECT_EQ(m_Desktop.GetWindowUserData(m_Desktop.MainWindow()), application.get());
    GetParam().Check(window);
    application->Shutdown();
}

// Each row checks only what its options change; the Default row pins down the baseline that the
// other rows depart from.
const WindowCase WindowCases[] = {
    {"Default", {},
     [](const FakeDesktop::Window& w) {
         EXPECT_FALSE(w.Params.Popup);
         EXPECT_EQ(w.Params.X, 250);
         EXPECT_EQ(w.Params.Y, 250);
         EXPECT_EQ(w.Params.ClientWidth, 1280);
         EXPECT_EQ(w.Params.ClientHeight, 720);
         EXPECT_EQ(w.ShowCommands, std::vector<int>{desktop::ShowCommand::Normal});
         EXPECT_TRUE(w.SizingFrame);
         EXPECT_FALSE(w.InputContext); // IME is off unless asked for
     }},
    {"GivenSize", {"--width", "640", "--height", "480"},
     [](const FakeDesktop::Window& w) {
         EXPECT_EQ(w.Params.ClientWidth, 640);
         EXPECT_EQ(w.Params.ClientHeight, 480);
     }},
    {"NoFocusShowsMinimizedWithoutActivation", {"--no-focus-window"},
     [](const FakeDesktop::Window& w) {
         // --no-focus-window replaces the Normal show command rather than adding a second one.
         EXPECT_EQ(w.ShowCommands, std::vector<int>{desktop::ShowCommand::MinimizedNoActivate});
     }},
    {"FullscreenBorderlessCoversTheScreen", {"--fullscreen-borderless", "--no-resize"},
     [](const FakeDesktop::Window& w) {
         // Borderless fullscreen makes a pop-up at the origin covering the 1920x1080 screen and
         // shows it maximized. With --no-resize as well, the frame is left alone, as the comment
         // below notes.
         EXPECT_TRUE(w.Params.Popup);
         EXPECT_EQ(w.Params.X, 0);
         EXPECT_EQ(w.Params.Y, 0);
         EXPECT_EQ(w.Params.ClientWidth, 1920);
         EXPECT_EQ(w.Params.ClientHeight, 1080);
         EXPECT_EQ(w.ShowCommands, std::vector<int>{desktop::ShowCommand::Maximized});
         EXPECT_TRUE(w.SizingFrame); // a pop-up has no frame to remove
     }},
    {"NoResizeRemovesTheFrameAndShowsAgain", {"--no-resize"},
     [](const FakeDesktop::Window& w) {
         EXPECT_FALSE(w.SizingFrame);
         // Once the frame is removed the window is shown again, so two Normal show commands are
         // recorded, not one.
         EXPECT_EQ(w.ShowCommands, (std::vector<int>{desktop::ShowCommand::Normal, desktop::ShowCommand::Normal}));
     }},
    {"IMEKeepsTheInputContext", {"--enable-ime"}, [](const FakeDesktop::Window& w) { EXPECT_TRUE(w.InputContext); }},
};

// Names each instance after its row, e.g.
// Windows/ApplicationWindow.OpensAsTheCommandLineAsks/Default.
INSTANTIATE_TEST_SUITE_P(Windows, ApplicationWindow, ::testing::ValuesIn(WindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& testInfo) { return testInfo.param.Name; });

// Like WindowCase, but the check gets the application as well, so rows can compare callback
// pointers and view targets against it.
struct SettingsCase {
    const char* Name;
    std::vector<std::string> Arguments;
    std::function<void(const ApplicationSettings&, const Application&)> Check;
};

class ApplicationSettingsFromOptions : public PlayerTest, public ::testing::WithParamInterface<SettingsCase> {};

// Each row starts a full application and passes its settings, together with the application, to
// the row's check.
TEST_P(ApplicationSettingsFromOptions, FollowTheSettingsTable)
{
    auto application = Start(GetParam().Arguments);
    ASSERT_TRUE(m_Started);
    GetParam().Check(application->Settings(), *application);
    application->Shutdown();
}

// Where the build has no rendering library such a start fails, so only the
// settings are looked at.
TEST(ApplicationSettingsFromOptions, AdvancedInitAsksForTheRenderingLibrary)
{
    // Fills a default-constructed settings object straight from parsed options, without starting
    // an application.
    ApplicationSettings settings;
    CopyOptionSettings(settings, PlayerOptions({"--advanced-init"}));
    EXPECT_TRUE(settings.UseRenderingLibrary);
    // Reusing the same object shows that copying options without --advanced-init clears
    // UseRenderingLibrary instead of keeping the earlier true.
    CopyOptionSettings(settings, PlayerOptions({}));
    EXPECT_FALSE(settings.UseRenderingLibrary);
}

// Baseline row: the defaults that the later rows override, plus the engine callbacks, which point
// at Application's functions and carry the application as their user data.
const SettingsCase SettingsCases[] = {
    {"Defaults", {},
     [](const ApplicationSettings& s, const Application& a) {
         EXPECT_EQ(s.URLs, std::vector<std::string>{"tolq://uiresources/Hello/Hello.html"});
         EXPECT_EQ(s.Width, 1280u);
         EXPECT_EQ(s.Height, 720u);
         EXPECT_EQ(s.ViewCount, 1u);
         EXPECT_TRUE(s.MultithreadedRendering);
         EXPECT_FALSE(s.IMEEnabled);
         EXPECT_EQ(s.DebuggerPort, 9444);
         EXPECT_EQ(s.LogLevel, 2);
         EXPECT_FALSE(s.UseRenderingLibrary);
         EXPECT_EQ(s.LibraryPath, "./");
         EXPECT_EQ(s.DefaultFont, "Droid Sans");
         EXPECT_EQ(s.Resources3DPath, "uiresources/3Dresources");
         EXPECT_EQ(s.ExtraEngineArguments, "");
         EXPECT_FLOAT_EQ(s.LibraryFactor, 2.5f);
         EXPECT_EQ(s.ResourceThreadsCountHint, 2u);
         EXPECT_TRUE(s.EnableDebugger);
         EXPECT_TRUE(s.EnableInternalAllocator);
         EXPECT_TRUE(s.AsynchronousResourceRequestCalls);
         EXPECT_TRUE(s.UseDedicatedLayoutThread);
         EXPECT_TRUE(s.SetOnMonotonicallyIncreasingTimeRequest);
         EXPECT_FALSE(s.Randomized);
         EXPECT_FALSE(s.ProfilePerformance);
         EXPECT_EQ(s.ProfileLevel, 1);
         EXPECT_TRUE(s.PerformanceLogs);
         EXPECT_TRUE(s.AtlasTessellation);
         EXPECT_EQ(s.MinPathAtlasSize, 256u);
         EXPECT_EQ(s.MaxPathAtlasSize, 1024u);
         EXPECT_EQ(s.WindowRenderer.Kind, 2); // Direct3D 11 has no window renderer in this build
         EXPECT_EQ(s.CallbackUserData, &a);
         EXPECT_EQ(s.OnViewFrameReady, &Application::OnViewFrameReady);
         EXPECT_EQ(s.GetFrameTime, &Application::GetFrameTime);
         EXPECT_EQ(s.ClearPendingList, &Application::ClearPendingList);
         EXPECT_EQ(s.EnableIME, &Application::EnableIME);
         EXPECT_EQ(s.DisableIME, &Application::DisableIME);
         EXPECT_EQ(s.SetIMECandidateWindow, &Application::SetIMECandidateWindow);
         // No virtual keyboard callback is set at all.
         EXPECT_EQ(s.ShowVirtualKeyboard, nullptr);
     }},
    {"FixedStepLeavesOutTheFrameTimeCallback", {"--layout-test-advance-timestep", "16"},
     [](const ApplicationSettings& s, const Application&) {
         // A fixed layout timestep turns off the monotonic time request and leaves GetFrameTime
         // null.
         EXPECT_FALSE(s.SetOnMonotonicallyIncreasingTimeRequest);
         EXPECT_EQ(s.GetFrameTime, nullptr);
     }},
    {"EngineAndRendererSwitches",
     {"--log-verbosity", "error", "--debugger-port", "9000", "--no-mtrender", "--renderer", "opengl", "--enable-ime",
      "--fuzzed", "--width", "800", "--height", "600"},
     [](const ApplicationSettings& s, const Application&) {
         // --log-verbosity error gives level 4, against 2 by default.
         EXPECT_EQ(s.LogLevel, 4);
         EXPECT_EQ(s.DebuggerPort, 9000);
         EXPECT_FALSE(s.MultithreadedRendering);
         // --renderer opengl leaves the window renderer kind at 2, the same as the default.
         EXPECT_EQ(s.WindowRenderer.Kind, 2);
         EXPECT_TRUE(s.IMEEnabled);
         EXPECT_TRUE(s.Fuzzed);
         EXPECT_EQ(s.Width, 800u);
         EXPECT_EQ(s.Height, 600u);
     }},
    {"ProfilingLevel", {"--profile-performance", "l2"},
     [](const ApplicationSettings& s, const Application&) {
         // The value l2 turns profiling on and sets level 2; the default level is 1.
         EXPECT_TRUE(s.ProfilePerformance);
         EXPECT_EQ(s.ProfileLevel, 2);
     }},
    {"CopiedSwitches",
     {"--default-font=Noto Sans", "--additional-font-fallbacks=Symbola", "--no-performance-logs",
      "--surface-partitioning", "--global-simple-opacity", "--tracy", "--disable-asian-fonts",
      "--no-atlas-tessellation", "--min-path-atlas-size", "128", "--max-path-atlas-size", "2048", "--track-alloc",
      "--collect-callstack", "--debug-alloc", "stomp", "--immediate-layout", "--redraw-all", "--sim-tasksys",
      "--mt-paint", "--no-layout-thread", "--enable-complex-css", "0", "--3d-resources-path", "scenes",
      "--custom-engine-switch"},
     [](const ApplicationSettings& s, const Application&) {
         // These options each pass into a single field. --debug-alloc stomp gives DebugAllocator
         // 2, and --custom-engine-switch, which the player does not know, ends up verbatim in
         // ExtraEngineArguments.
         EXPECT_EQ(s.DefaultFont, "Noto Sans");
         EXPECT_EQ(s.AdditionalFontFallbacks, "Symbola");
         EXPECT_FALSE(s.PerformanceLogs);
         EXPECT_TRUE(s.SurfacePartitioning);
         EXPECT_TRUE(s.GlobalSimpleOpacity);
         EXPECT_TRUE(s.Tracy);
         EXPECT_TRUE(s.DisableAsianFonts);
         EXPECT_FALSE(s.AtlasTessellation);
         EXPECT_EQ(s.MinPathAtlasSize, 128u);
         EXPECT_EQ(s.MaxPathAtlasSize, 2048u);
         EXPECT_TRUE(s.TrackAllocations);
         EXPECT_TRUE(s.CollectCallstack);
         EXPECT_EQ(s.DebugAllocator, 2);
         EXPECT_TRUE(s.EnableImmediateLayout);
         EXPECT_TRUE(s.RedrawAll);
         EXPECT_TRUE(s.SimulateTaskSystem);
         EXPECT_TRUE(s.AllowMultithreadedCommandProcessing);
         EXPECT_FALSE(s.UseDedicatedLayoutThread);
         EXPECT_FALSE(s.EnableComplexCSSSelectorsStyling);
         EXPECT_EQ(s.Resources3DPath, "scenes");
         EXPECT_EQ(s.ExtraEngineArguments, "--custom-engine-switch");
         // None of these options randomizes the settings.
         EXPECT_FALSE(s.Randomized);
     }},
    {"RandomizedFromASeed", {"--randomize-options-seed", "1234", "--sim-tasksys"},
     [](const ApplicationSettings& s, const Application&) {
         // A seed turns randomization on. For seed 1234 with --sim-tasksys, the test pins the ring
         // size at 8 and the debug allocator at 1. Unlike the fixed-step row, the frame time
         // callback stays set.
         EXPECT_TRUE(s.Randomized);
         EXPECT_EQ(s.RandomizedOptionsSeed, 1234);
         EXPECT_EQ(s.VertexIndexBufferRingSize, 8u);
         EXPECT_EQ(s.DebugAllocator, 1);
         EXPECT_TRUE(s.SetOnMonotonicallyIncreasingTimeRequest);
         EXPECT_NE(s.GetFrameTime, nullptr);
     }},
    {"TwoViews", {"--view-count", "2", "--url", "a.html,b.html"},
     [](const ApplicationSettings& s, const Application& a) {
         // Two views take one URL each from the comma-separated --url list, and the application
         // keeps one view target per view.
         EXPECT_EQ(s.ViewCount, 2u);
         EXPECT_EQ(s.URLs, (std::vector<std::string>{"a.html", "b.html"}));
         EXPECT_EQ(a.ViewTargets().size(), 2u);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, ApplicationSettingsFromOptions, ::testing::ValuesIn(SettingsCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& testInfo) { return testInfo.param.Name; });

TEST_F(ApplicationStartTest, HandsTheSettingsToTheEngineInItsRecords)
{
    auto application = Start({"--view-count", "3", "--url", "a.html,b.html", "--log-verbosity", "debug",
                              "--extra-switch", "--width", "1024", "--height", "768"});
    ASSERT_TRUE(m_Started);

    // Exactly one library record and one system record, however many views are created.
    ASSERT_EQ(velmor::standin::LibraryParamsCount(), 1u);
    const velmor::LibraryParams& library = *velmor::standin::LibraryParamsAt(0);
    // Here --log-verbosity debug gives level 1 in the library record.
    EXPECT_EQ(library.LogLevel, 1);
    EXPECT_NE(library.LogHandler, nullptr);
    EXPECT_NE(library.PerformanceHandler, nullptr);
    EXPECT_NE(library.FileSystemWriter, nullptr);
    EXPECT_STREQ(library.LibraryPath, "./");
    EXPECT_STREQ(library.DefaultFont, "Droid Sans");
    EXPECT_STREQ(library.ExtraArguments, "--extra-switch");
    EXPECT_FLOAT_EQ(library.LibraryFactor, 2.5f);

    ASSERT_EQ(velmor::standin::SystemSettingsCount(), 1u);
    EXPECT_EQ(velmor::standin::SystemSettingsAt(0)->DebuggerPort, 9444);
    EXPECT_EQ(velmor::standin::SystemSettingsAt(0)->ImageCacheMaxBytes, 33554432u);

    // --view-count 3 gives three view records, each with the same size, callbacks, user data and
    // extra switch.
    ASSERT_EQ(velmor::standin::ViewSettingsCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const velmor::ViewSettings& view = *velmor::standin::ViewSettingsAt(i);
        EXPECT_EQ(view.Width, 1024u);
        EXPECT_EQ(view.Height, 768u);
        EXPECT_EQ(view.CallbackUserData, application.get());
        EXPECT_EQ(view.OnFrameReady, &Application::OnViewFrameReady);
        EXPECT_EQ(view.OnMonotonicallyIncreasingTimeRequest, &Application::GetFrameTime);
        EXPECT_STREQ(view.ExtraArguments, "--extra-switch");
    }
    std::vector<std::string> loaded;
    for (const velmor::standin::Call& call : Calls(Operation::ViewLoadURL))
        loaded.emplace_back(call.Text);
    // With three views and only two URLs the loads come in as a, b, a: the list starts over for
    // the third view.
    EXPECT_EQ(loaded, (std::vector<std::string>{"a.html", "b.html", "a.html"}));
    application->Shutdown();
    // No protocol errors were recorded during the start, the loads or the shutdown.
    EXPECT_TRUE(ProtocolErrors().empty());
}

TEST_F(ApplicationStartTest, TheStartPageIsServedFromTheRoot)
{
    TempFolder folder;
    // Writes the start page into a temporary folder so that --root can point at it.
    folder.Write("site/Hello/Hello.html", "<p>hello</p>");
    auto application = Start({"--root", folder.Slashed() + "site", "--url", "tolq://Hello/Hello.html"});
    ASSERT_TRUE(m_Started);
    // One Update runs before shutdown; afterwards at least one answered resource request is
    // expected.
    application->Update();
    application->Shutdown();
    const std::vector<velmor::standin::Call> answers = Calls(Operation::ViewResourceAnswered);
    ASSERT_FALSE(answers.empty());
    // The first answer has value 0 and carries the file's contents.
    EXPECT_EQ(answers[0].Value, 0);
    EXPECT_STREQ(answers[0].Text, "<p>hello</p>");
    ASSERT_EQ(velmor::standin::SystemSettingsCount(), 1u);
    EXPECT_NE(velmor::standin::SystemSettingsAt(0)->DataStorage, nullptr);
    // The stored root ends in a slash even though --root was given without one.
    EXPECT_EQ(application->FileResourceHandler().RootPath(), folder.Slashed() + "site/");
    EXPECT_TRUE(ProtocolErrors().empty());
}

TEST_F(ApplicationStartTest, NoExtraArgumentsReachTheLibraryAndTheViewsAlikeAsNone)
{
    auto application = Start({});
    ASSERT_TRUE(m_Started);
    ASSERT_EQ(velmor::standin::LibraryParamsCount(), 1u);
    ASSERT_EQ(velmor::standin::ViewSettingsCount(), 1u);
    // With no extra arguments both records get a null pointer, not an empty string.
    EXPECT_EQ(velmor::standin::LibraryParamsAt(0)->ExtraArguments, nullptr);
    EXPECT_EQ(velmor::standin::ViewSettingsAt(0)->ExtraArguments, nullptr);
    application->Shutdown();
}

TEST_F(ApplicationStartTest, OptionWarningsAreLoggedToTestAppLogOnceTheEngineIsUp)
{
    auto application = Start({"--renderer", "vulkan", "--vsync", "TRUE"});
    ASSERT_TRUE(m_Started);
    application->Shutdown();
    // The application is destroyed before the log is opened, so the file is read only after the
    // application is done with it.
    application.reset();

    const std::vector<std::string> lines = ReadLines("TestApp.log");
    const auto initialized = std::find(lines.begin(), lines.end(), "Info: Initialized application!");
    // The doubled "Warning:" is part of the expected text: the log's level prefix comes before a
    // message that starts with its own.
    const auto renderer = std::find(lines.begin(), lines.end(),
                                    "Warning: Warning: The --renderer parameter received an unknown value: vulkan");
    const auto vsync = std::find(lines.begin(), lines.end(),
                                 "Warning: Warning: The --vsync parameter received an unknown value: TRUE");
    ASSERT_NE(initialized, lines.end());
    ASSERT_NE(renderer, lines.end());
    ASSERT_NE(vsync, lines.end());
    // Iterators into one vector compare by position, so these check that both warnings come after
    // initialization and in the order their options were given.
    EXPECT_LT(initialized, renderer);
    EXPECT_LT(renderer, vsync);
}

// The page capture options at start, on the stand-in: which views start or
// load a capture, in the start's order, and what the log says. "{file}"
// stands for a small capture file the test writes.
struct PageCaptureRow {
    const char* Name;
    std::vector<std::string> Arguments;
    std::vector<size_t> Started; // view indexes
    // Indexes of the views that loaded the capture, in call order.
    std::vector<size_t> Loaded;
    // The one watched message the row expects in the log, or null when none of them may appear.
    const char* LogLine = nullptr;
};

class PageCaptureOptions : public PlayerTest, public ::testing::WithParamInterface<PageCaptureRow> { };

TEST_P(PageCaptureOptions, StartAndLoadAsTheOptionsSay)
{
    // Every load call must carry exactly these bytes, with their size as its Value.
    const std::string capture = "page capture\x01";
    {
        std::ofstream file("start.pcap", std::ios::binary);
        file << capture;
    }
    // A zero-byte file for the EmptyFile row; the temporary stream is closed at once.
    std::ofstream("empty.pcap", std::ios::binary).close();
    std::vector<std::string> arguments = GetParam().Arguments;
    // Rows write {file} where this capture's path goes.
    std::replace(arguments.begin(), arguments.end(), std::string("{file}"), std::string("start.pcap"));
    auto application = Start(arguments);
    ASSERT_TRUE(m_Started);
    // Maps each recorded call's ViewId to the index of the view with that id, in call order; a
    // call whose id matches no view adds nothing.
    const auto indexesOf = [&](Operation operation) {
        std::vector<size_t> indexes;
        for (const velmor::standin::Call& call : Calls(operation)) {
            for (size_t i = 0; i < application->EngineHost()->ViewCount(); ++i) {
                if (application->EngineHost()->ViewAt(i)->GetId() == call.ViewId)
                    indexes.push_back(i);
            }
        }
        return indexes;
    };
    EXPECT_EQ(indexesOf(Operation::ViewStartPageCapture), GetParam().Started);
    EXPECT_EQ(indexesOf(Operation::ViewLoadPageCapture), GetParam().Loaded);
    for (const velmor::standin::Call& load : Calls(Operation::ViewLoadPageCapture)) {
        EXPECT_EQ(load.Value, static_cast<int64_t>(capture.size()));
        EXPECT_EQ(load.Text, capture);
        // A loaded capture is expected with frame id 1.
        EXPECT_EQ(load.FrameId, 1u);
    }
    // Once the views exist, before the frame-capture object is asked for.
    size_t lastView = 0, firstCapture = 0, frameCaptureObject = 0;
    // lastView ends as the index of the last view creation; firstCapture and frameCaptureObject
    // keep their first occurrence, with 0 meaning not yet seen.
    for (size_t i = 0; i < velmor::standin::CallCount(); ++i) {
        const Operation op = velmor::standin::CallAt(i).Op;
        if (op == Operation::SystemCreateView)
            lastView = i;
        if ((op == Operation::ViewStartPageCapture || op == Operation::ViewLoadPageCapture) && !firstCapture)
            firstCapture = i;
        if (op == Operation::GetFrameCaptureObject && !frameCaptureObject)
            frameCaptureObject = i;
    }
    // The order is checked only when some capture call happened.
    if (firstCapture) {
        EXPECT_LT(lastView, firstCapture);
        EXPECT_LT(firstCapture, frameCaptureObject);
    }
    application->Shutdown();
    application.reset();

    const std::vector<std::string> lines = ReadLines("TestApp.log");
    // Each watched message must appear exactly once when the row's LogLine contains it and never
    // otherwise, so a row without a LogLine checks that none of the three shows up.
    for (const char* text : {"this method must be called", "is not loaded", "Starting with both"}) {
        const bool expected = GetParam().LogLine && std::string(GetParam().LogLine).find(text) != std::string::npos;
        const size_t found = static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
        EXPECT_EQ(found, expected ? 1u : 0u) << text;
    }
    if (GetParam().LogLine) {
        // The expected line must also match a whole log line exactly.
        EXPECT_NE(std::find(lines.begin(), lines.end(), GetParam().LogLine), lines.end()) << GetParam().LogLine;
    }
}

// clang-format off
const PageCaptureRow PageCaptureRows[] = {
    {"NoOption", {}, {}, {}},
    {"Start", {"--start-page-capture"}, {0}, {}},
    {"Load", {"--pcap", "{file}"}, {}, {0}},
    {"LoadIntoTheNamedView", {"--view-count", "3", "--pcap", "{file}", "--view-replay", "2"}, {}, {2}},
    {"BothStartAndLoad", {"--pcap", "{file}", "--start-page-capture"}, {0}, {0},
     "Warning: Starting with both full page capturing and loading of a full page capture!"},
    {"ReplayIndexPastTheViews", {"--view-count", "2", "--pcap", "{file}", "--view-replay", "2"}, {}, {},
     "Error: The page capture start.pcap is not loaded: --view-replay 2 names no view (there are 2)"},
    {"NegativeReplayIndex", {"--pcap", "{file}", "--view-replay", "-1"}, {}, {},
     "Error: The page capture start.pcap is not loaded: --view-replay -1 names no view (there are 1)"},
    {"MissingFile", {"--pcap", "missing.pcap"}, {}, {},
     "Error: The page capture missing.pcap is not loaded: it cannot be read or is empty"},
    {"EmptyFile", {"--pcap", "empty.pcap"}, {}, {},
     "Error: The page capture empty.pcap is not loaded: it cannot be read or is empty"},
    {"NoViews", {"--view-count", "0", "--pcap", "{file}"}, {}, {},
     "Error: this method must be called after the views have been initialzed!"},
    {"StartWithNoViews", {"--view-count", "0", "--start-page-capture"}, {}, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, PageCaptureOptions, ::testing::ValuesIn(PageCaptureRows),
                         [](const ::testing::TestParamInfo<PageCaptureRow>& row) { return row.param.Name; });

} // namespace
