#include "engine/VelmorApplication.h"
#include "support/Files.h"
#include "support/PlayerTesting.h"
#include "support/RecordingLogHandler.h"

#include <algorithm>
#include <functional>

using namespace app;

namespace {

using velmor::standin::Failure;
using velmor::standin::Operation;

// Reads the whole log file on each call and looks for an exact line.
bool LogHas(const std::string& line)
{
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ApplicationLoopTest : public PlayerTest {};

TEST_F(ApplicationLoopTest, AFixedStepGivesTimes16_32_48WhateverTheClock)
{
    // The clock moves 7 ms per read, yet with a 16 ms fixed step the times are 16, 32, 48 and 64:
    // the three limited frames plus the frame that ends the loop.
    m_Desktop.ClockStep = 7'000'000;
    auto application = Start({"--layout-test-advance-timestep", "16", "--frames-to-run", "3"});
    ASSERT_TRUE(m_Started);
    application->Run();
    EXPECT_EQ(AdvanceTimes(Operation::SystemAdvance), (std::vector<double>{16.0, 32.0, 48.0, 64.0}));
    EXPECT_EQ(AdvanceTimes(Operation::ViewAdvance), (std::vector<double>{16.0, 32.0, 48.0, 64.0}));
    // With a fixed step, no monotonic-time callback is put into the view settings.
    EXPECT_EQ(velmor::standin::ViewSettingsAt(0)->OnMonotonicallyIncreasingTimeRequest, nullptr);
    // GetFrameTime reports the last advance time, 64.
    EXPECT_DOUBLE_EQ(Application::GetFrameTime(application.get()), 64.0);
}

TEST_F(ApplicationLoopTest, WithoutAFixedStepTimeFollowsTheClockFromTheStart)
{
    m_Desktop.ClockStep = 10'000'000;
    auto application = Start({"--frames-to-run", "2"});
    ASSERT_TRUE(m_Started);
    application->Run();
    const std::vector<double> times = AdvanceTimes(Operation::SystemAdvance);
    ASSERT_EQ(times.size(), 3u);
    // A clock step of 10'000'000 shows up as 10.0 between advances, the same unit the fixed-step
    // test reads as 16.0.
    EXPECT_DOUBLE_EQ(times[1] - times[0], 10.0);
    EXPECT_DOUBLE_EQ(times[2] - times[1], 10.0);
}

struct FrameLimitCase {
    const char* Name;
    std::vector<std::string> Arguments;
};

class FramesToRun : public PlayerTest, public ::testing::WithParamInterface<FrameLimitCase> {};

TEST_P(FramesToRun, ThreeEndsTheLoopAfterTheFrameThatFindsThreeStarted)
{
    auto application = Start(GetParam().Arguments);
    ASSERT_TRUE(m_Started);
    application->Run();
    // Frames started 0, 1 and 2 run on; the call that sees 3 clears the running flag and finishes its frame.
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 4u);
    // Each of the four started frames is also presented, and the loop leaves the application shut
    // down.
    EXPECT_EQ(application->FramesStarted(), 4u);
    EXPECT_FALSE(application->IsRunning());
    EXPECT_TRUE(application->IsShutDown());
    EXPECT_EQ(application->FramesPresented(), 4u);
    EXPECT_TRUE(ProtocolErrors().empty());
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    // The first-frame message is logged once, however many frames run.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Info: First frame presented"), 1);
}

// Both cases must behave alike: with the render thread, and on the main thread with --no-mtrender.
INSTANTIATE_TEST_SUITE_P(Rendering, FramesToRun,
                         ::testing::Values(FrameLimitCase{"RenderThread", {"--frames-to-run", "3"}},
                                           FrameLimitCase{"MainThread", {"--frames-to-run", "3", "--no-mtrender"}}),
                         [](const ::testing::TestParamInfo<FrameLimitCase>& testInfo) { return testInfo.param.Name; });

TEST_F(ApplicationLoopTest, TimeToRunEndsInTheFirstFrameAtTheLimit)
{
    // At 150 ms per clock read with a 1000 ms limit, the last advance is the first one at or past
    // 1000 and the one before it is still below.
    m_Desktop.ClockStep = 150'000'000;
    auto application = Start({"--time-to-run-ms", "1000"});
    ASSERT_TRUE(m_Started);
    application->Run();
    const std::vector<double> times = AdvanceTimes(Operation::SystemAdvance);
    ASSERT_GE(times.size(), 2u);
    EXPECT_GE(times.back(), 1000.0);
    EXPECT_LT(times[times.size() - 2], 1000.0);
}

TEST_F(ApplicationLoopTest, TheTitleShowsTheLastFrame)
{
    struct Case {
        const char* Renderer;
        const char* Title;
    };
    const Case cases[] = {
        // Direct3D 11 has no window renderer in this build: OpenGL draws.
        {"dx11", "Velmor OpenGL Dt (Frame): 16.0000ms; FPS: 62.5000 Memory used: 0.0000MB Alloc. count: 0 Alloc. "
                 "l.fr.: 00000 Time l.fr.a: 0.0000 ms GPU memory: 0.0000MB"},
        {"opengl", "Velmor OpenGL Dt (Frame): 16.0000ms; FPS: 62.5000 Memory used: 0.0000MB Alloc. count: 0 "
                   "Alloc. l.fr.: 00000 Time l.fr.a: 0.0000 ms GPU memory: 0.0000MB"},
    };
    for (const Case& c : cases) {
        FakeDesktop desktop;
        desktop.ClockStep = 16'000'000;
        const CommandLineOptions options = PlayerOptions({"--renderer", c.Renderer, "--frames-to-run", "2"});
        // Each case gets its own desktop and application, so titles from one case cannot reach the
        // next.
        WinDesktopApplication application(desktop, options);
        ASSERT_TRUE(application.Initialize(1, PlayerWindowClassName, PlayerWindowTitle, 1280, 720, options));
        application.Run();
        ASSERT_FALSE(desktop.MainWindow()->Titles.empty());
        // Both renderer choices end with the same OpenGL title for the last 16 ms frame, where
        // 1000 / 16 gives the 62.5 FPS shown.
        EXPECT_EQ(desktop.MainWindow()->Titles.back(), c.Title);
    }
}

TEST_F(ApplicationLoopTest, ShutdownRunsOnceHoweverOftenItIsCalled)
{
    auto application = Start({});
    ASSERT_TRUE(m_Started);
    // The second Shutdown must do nothing more: each teardown call and the COM uninitialization
    // are counted once.
    application->Shutdown();
    application->Shutdown();
    EXPECT_TRUE(application->IsShutDown());
    EXPECT_EQ(CountCalls(Operation::LibraryUninitialize), 1u);
    EXPECT_EQ(CountCalls(Operation::SystemDestroy), 1u);
    EXPECT_EQ(CountCalls(Operation::ViewDestroy), 1u);
    EXPECT_EQ(CountCalls(Operation::SystemRendererDestroy), 1u);
    EXPECT_EQ(m_Desktop.ComInitializations, 1);
    EXPECT_EQ(m_Desktop.ComUninitializations, 1);
    EXPECT_TRUE(ProtocolErrors().empty());
}

TEST_F(ApplicationLoopTest, ClosingTheWindowShutsDownAndEndsTheLoop)
{
    // The Close message is posted after three peeks, so three frames advance before shutdown ends
    // the loop.
    m_Desktop.PostToMainWindowAfterPeeks(3, desktop::MessageId::Close);
    auto application = Start({});
    ASSERT_TRUE(m_Started);
    application->Run();

    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 3u);
    EXPECT_TRUE(m_Desktop.MainWindow()->Destroyed);
    EXPECT_TRUE(application->IsShutDown());
    EXPECT_EQ(CountCalls(Operation::LibraryUninitialize), 1u);
    EXPECT_EQ(m_Desktop.ComUninitializations, 1);
    // Destroy posted the quit message; the loop had already ended on the cleared running flag.
    desktop::Message left;
    // The quit message posted during destroy is still queued, since the loop never peeked again.
    ASSERT_TRUE(m_Desktop.PeekAndRemoveMessage(left));
    EXPECT_EQ(left.Id, desktop::MessageId::Quit);
    EXPECT_TRUE(ProtocolErrors().empty());
}

TEST_F(ApplicationLoopTest, AQuitMessageEndsTheLoop)
{
    // A Quit posted after two peeks ends the loop after two advances.
    m_Desktop.PostAfterPeeks(2, {nullptr, desktop::MessageId::Quit, 0, 0});
    auto application = Start({"--no-mtrender"});
    ASSERT_TRUE(m_Started);
    application->Run();
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 2u);
    EXPECT_TRUE(application->IsShutDown());
}

TEST_F(ApplicationLoopTest, APageAskingToQuitEndsTheLoopAfterThatFrame)
{
    auto application = Start({});
    ASSERT_TRUE(m_Started);
    application->Update();
    application->Update();
    // The page asks to quit after two updated frames, so Run advances one more frame and then
    // stops: three in all.
    application->EngineHost()->OnQuitApp();
    application->Run();
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 3u);
    EXPECT_TRUE(application->IsShutDown());
}

struct StartFailureCase {
    const char* Name;
    Failure Injected;
    const char* Version;
    std::vector<std::string> Arguments;
    std::vector<std::string> LogLines;
};

class StartFailure : public PlayerTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(StartFailure, InitializeFailsAndSaysWhy)
{
    velmor::standin::InjectFailure(GetParam().Injected);
    velmor::standin::SetVersion(GetParam().Version);
    auto application = Start(GetParam().Arguments);
    EXPECT_FALSE(m_Started);
    // No frame advances after a failed start.
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 0u);
    application.reset();
    for (const std::string& line : GetParam().LogLines)
        EXPECT_TRUE(LogHas(line)) << line;
}

// When a renderer fails on the render thread, the failure of the render thread is logged as well.
// On the main thread only the renderer line appears.
const StartFailureCase StartFailureCases[] = {
    {"Library", Failure::LibraryInitialize, "1.65.2.1", {}, {"Error: Unable to initialize VELMOR Library!"}},
    {"Version", Failure::None, "1.65.2.0", {},
     {"Error: Using header files for different Velmor version than the version of the DLL!"}},
    {"System", Failure::CreateSystem, "1.65.2.1", {}, {"Error: Unable to initialize VELMOR System!"}},
    {"View", Failure::CreateView, "1.65.2.1", {}, {"Error: Unable to create VELMOR View!"}},
    {"SystemRendererOnTheRenderThread", Failure::CreateSystemRenderer, "1.65.2.1", {},
     {"Error: Unable to create VELMOR System renderer!", "Error: Unable to initialize the Render Thread!"}},
    {"ViewRendererOnTheRenderThread", Failure::CreateViewRenderer, "1.65.2.1", {"--view-count", "2"},
     {"Error: Unable to create VELMOR View renderer!", "Error: Unable to initialize the Render Thread!"}},
    {"SystemRendererOnTheMainThread", Failure::CreateSystemRenderer, "1.65.2.1", {"--no-mtrender"},
     {"Error: Unable to create VELMOR System renderer!"}},
};

INSTANTIATE_TEST_SUITE_P(
    Engine, StartFailure, ::testing::ValuesIn(StartFailureCases),
    [](const ::testing::TestParamInfo<StartFailureCase>& testInfo) { return testInfo.param.Name; });

TEST_F(ApplicationLoopTest, AWindowThatCannotBeMadeStopsTheStartBeforeTheEngine)
{
    // A window that cannot be made stops the start before any engine call is recorded.
    m_Desktop.FailWindowCreation = true;
    auto application = Start({});
    EXPECT_FALSE(m_Started);
    EXPECT_EQ(velmor::standin::CallCount(), 0u);
}

TEST_F(ApplicationLoopTest, AFailedCOMStartIsLoggedAndTheStartGoesOn)
{
    // The recorder is created before Start so that it captures the COM message logged during the
    // start.
    RecordingLogHandler recorder;
    m_Desktop.FailCom = true;
    auto application = Start({});
    EXPECT_TRUE(m_Started);
    EXPECT_TRUE(recorder.Contains(3, "Unable to initialize COM! Unexpected COM warnings may appear."));
    application->Shutdown();
    // A COM start that failed is not balanced by an uninitialization at shutdown.
    EXPECT_EQ(m_Desktop.ComUninitializations, 0);
}

struct DeliveryCase {
    const char* Name;
    velmor::standin::FrameReadyDelivery Delivery;
};

class RenderThreadPainting : public PlayerTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(RenderThreadPainting, PaintsEveryAdvancedFrameOfEveryViewOnce)
{
    velmor::standin::SetFrameReadyDelivery(GetParam().Delivery);
    // 40 limited frames plus the frame that ends the loop give 41 advances per view.
    auto application = Start({"--view-count", "2", "--url", "a.html,b.html", "--frames-to-run", "40"});
    ASSERT_TRUE(m_Started);
    application->Run();

    for (uint32_t view = 0; view < 2; ++view) {
        std::vector<uint32_t> advanced;
        std::vector<uint32_t> painted;
        for (const velmor::standin::Call& call : Calls(Operation::ViewAdvance))
            if (call.ViewId == view)
                advanced.push_back(call.FrameId);
        for (const velmor::standin::Call& call : Calls(Operation::ViewRendererPaint))
            if (call.ViewId == view)
                painted.push_back(call.FrameId);
        EXPECT_EQ(advanced.size(), 41u);
        // Each view's painted frame ids equal its advanced ids, in order, with none dropped or
        // repeated.
        EXPECT_EQ(painted, advanced) << "view " << view;
    }
    EXPECT_EQ(application->FramesPresented(), application->FramesStarted());
    // The streamed message is evaluated only when the expectation fails, so front() is read only
    // when errors exist.
    EXPECT_TRUE(ProtocolErrors().empty()) << ProtocolErrors().front();
}

INSTANTIATE_TEST_SUITE_P(
    Delivery, RenderThreadPainting,
    ::testing::Values(DeliveryCase{"DuringAdvance", velmor::standin::FrameReadyDelivery::DuringAdvance},
                      DeliveryCase{"EngineThread", velmor::standin::FrameReadyDelivery::EngineThread}),
    [](const ::testing::TestParamInfo<DeliveryCase>& testInfo) { return testInfo.param.Name; });

TEST_F(ApplicationLoopTest, WithoutARenderThreadPaintingRunsOneFrameBehind)
{
    auto application = Start({"--no-mtrender"});
    ASSERT_TRUE(m_Started);
    // Without a render thread, each Update paints the frame queued by the one before. The first
    // Update paints nothing, and three Updates paint frame ids 1 and 2.
    application->Update();
    EXPECT_EQ(CountCalls(Operation::ViewRendererPaint), 0u);
    application->Update();
    application->Update();
    std::vector<uint32_t> painted;
    for (const velmor::standin::Call& call : Calls(Operation::ViewRendererPaint))
        painted.push_back(call.FrameId);
    EXPECT_EQ(painted, (std::vector<uint32_t>{1, 2}));
    // All three frames count as presented, even though only two have been painted.
    EXPECT_EQ(application->FramesPresented(), 3u);
    application->Shutdown();
    EXPECT_TRUE(ProtocolErrors().empty());
}

// Without a render thread the engine reports during Advance even when it
// would report from its own thread otherwise: every queued frame is then
// ready by the time the next frame paints it.
TEST_F(ApplicationLoopTest, WithoutARenderThreadEveryQueuedFrameIsReadyWhenPainted)
{
    velmor::standin::SetFrameReadyDelivery(velmor::standin::FrameReadyDelivery::EngineThread);
    auto application = Start({"--no-mtrender", "--view-count", "2", "--url", "a.html,b.html", "--frames-to-run", "60"});
    ASSERT_TRUE(m_Started);
    application->Run();
    // Painting runs one frame behind, so each view's 61 advances give 60 paints, and every one of
    // them must find its frame ready.
    EXPECT_EQ(CountCalls(Operation::ViewRendererPaint), 2u * 60u);
    EXPECT_TRUE(ProtocolErrors().empty()) << ProtocolErrors().front();
}

TEST_F(ApplicationLoopTest, VSyncSleepsAMillisecondWhenFramesComeWithin2ms)
{
    // At 0.5 ms per clock read, frames come within 2 ms of each other.
    m_Desktop.ClockStep = 500'000;
    auto application = Start({"--frames-to-run", "3"});
    ASSERT_TRUE(m_Started);
    application->Run();
    // The first frame follows no earlier one; the other three come too soon.
    EXPECT_EQ(m_Desktop.SleepDeadlines.size(), 3u);

    FakeDesktop quick;
    quick.ClockStep = 500'000;
    // --vsync 0 turns the sleep off whatever the spacing of the frames.
    const CommandLineOptions options = PlayerOptions({"--frames-to-run", "3", "--vsync", "0"});
    WinDesktopApplication noVSync(quick, options);
    ASSERT_TRUE(noVSync.Initialize(1, PlayerWindowClassName, PlayerWindowTitle, 1280, 720, options));
    noVSync.Run();
    EXPECT_TRUE(quick.SleepDeadlines.empty());
}

TEST_F(ApplicationLoopTest, AFrameCaptureSpansOneFrame)
{
    auto application = Start({"--no-mtrender"});
    ASSERT_TRUE(m_Started);
    // A capture requested before the first Update wraps only that frame's advance.
    application->RequestFrameCapture();
    application->Update();
    application->Update();
    application->Update();
    application->Shutdown();

    std::vector<Operation> sequence;
    for (size_t i = 0; i < velmor::standin::CallCount(); ++i) {
        const Operation op = velmor::standin::CallAt(i).Op;
        if (op == Operation::SystemAdvance || op == Operation::FrameCaptureBegin || op == Operation::FrameCaptureEnd)
            sequence.push_back(op);
    }
    EXPECT_EQ(sequence, (std::vector<Operation>{Operation::FrameCaptureBegin, Operation::SystemAdvance,
                                                Operation::FrameCaptureEnd, Operation::SystemAdvance,
                                                Operation::SystemAdvance}));
}

struct AfterShutdownCase {
    const char* Name;
    std::vector<std::string> Arguments;
};

class AfterShutdown : public PlayerTest, public ::testing::WithParamInterface<AfterShutdownCase> {};

TEST_P(AfterShutdown, RunUpdateAndAdvanceReturnAtOnce)
{
    auto application = Start(GetParam().Arguments);
    ASSERT_TRUE(m_Started);
    application->Update();
    application->Update();
    application->Shutdown();

    // After Shutdown, Run, Update and Advance change nothing: the two earlier advances and two
    // started frames remain.
    application->Run();
    application->Update();
    application->Advance(100.0f);
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 2u);
    EXPECT_EQ(application->FramesStarted(), 2u);
    EXPECT_FALSE(application->IsRunning());
    EXPECT_TRUE(ProtocolErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rendering, AfterShutdown,
    ::testing::Values(AfterShutdownCase{"RenderThread", {}}, AfterShutdownCase{"MainThread", {"--no-mtrender"}}),
    [](const ::testing::TestParamInfo<AfterShutdownCase>& testInfo) { return testInfo.param.Name; });

TEST_F(ApplicationLoopTest, AFrameReadyAfterTheRenderThreadStoppedIsLoggedAndNotPainted)
{
    RecordingLogHandler recorder;
    auto application = Start({});
    ASSERT_TRUE(m_Started);
    application->Update();
    application->Shutdown();
    // The paint count is taken after shutdown so that it can be compared after the late frame
    // arrives.
    const size_t painted = CountCalls(Operation::ViewRendererPaint);

    // Frame 99 arrives after the render thread has stopped, so it is logged and not painted.
    Application::OnViewFrameReady(application.get(), 0, 99);
    EXPECT_TRUE(recorder.Contains(3, "Frame 99 of view 0 is not painted: the render thread has stopped"));
    EXPECT_EQ(CountCalls(Operation::ViewRendererPaint), painted);
}

TEST_F(ApplicationLoopTest, CallbacksWithoutUserDataDoNothing)
{
    // Each static callback takes the application as its user data and does nothing when that is
    // null.
    EXPECT_EQ(Application::GetFrameTime(nullptr), 0.0);
    Application::OnViewFrameReady(nullptr, 0, 1);
    Application::ClearPendingList(nullptr);
    Application::DisableIME(nullptr);
    Application::SetIMECandidateWindow(nullptr, 1, 2);
    EXPECT_TRUE(m_Desktop.CandidatePositions.empty());
}

TEST_F(ApplicationLoopTest, IMECallbacksReachTheDesktop)
{
    auto application = Start({});
    ASSERT_TRUE(m_Started);
    Application::EnableIME(application.get());
    EXPECT_TRUE(m_Desktop.MainWindow()->InputContext);
    Application::DisableIME(application.get());
    EXPECT_FALSE(m_Desktop.MainWindow()->InputContext);
    Application::EnableIME(nullptr);
    Application::SetIMECandidateWindow(application.get(), 12, 34);
    // The candidate position reaches the desktop unchanged, once.
    EXPECT_EQ(m_Desktop.CandidatePositions, (std::vector<std::pair<int, int>>{{12, 34}}));
    application->Shutdown();
}

} // namespace
