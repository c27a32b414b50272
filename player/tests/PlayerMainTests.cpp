/*
 * Drives whole player runs through RunPlayer and checks what they leave behind: the exit code, the
 * fake desktop's console and DPI counters, the call log of velmor::standin, and the lines of
 * TestApp.log. Parsed layers an argument list over StartupOptions, so each test names only the
 * flags it changes. The start-failure table injects one fault per row and expects exit code 1 with
 * no frame advanced. The console test runs a second thread that asks the running main loop to end.
 */
#include "support/Files.h"
#include "support/PlayerTesting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

using velmor::standin::Operation;

// Parses as the program's entry point would: argv[0] holds the program name and the given
// arguments follow from index 1, so {"--frames-to-run", "2"} gives an argc of 3.
CommandLineOptions Parsed(const std::vector<std::string>& arguments)
{
    CommandLineOptions options = StartupOptions();
    std::vector<const char*> argv{"player"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    ParseCommandLine(options, static_cast<int>(argv.size()), argv.data());
    return options;
}

class PlayerMainTest : public PlayerTest {};

TEST_F(PlayerMainTest, StartupDefaultsTurnOnVSyncAndTheRenderThread)
{
    const CommandLineOptions options = StartupOptions();
    EXPECT_TRUE(options.VSync);
    EXPECT_TRUE(options.MultithreadedRendering);
    EXPECT_EQ(options.TestRoot, "tolq://uiresources");
    EXPECT_EQ(options.TestInputDir, "tolq://Tests/LayoutTests");
    EXPECT_EQ(options.TestList, "");
}

TEST_F(PlayerMainTest, ANormalRunExitsWithZeroAndStopsInOrder)
{
    EXPECT_EQ(RunPlayer(m_Desktop, Parsed({"--frames-to-run", "2"}), desktop::ShowCommand::Normal), 0);

    EXPECT_EQ(m_Desktop.ConsolesOpened, 1);
    EXPECT_EQ(m_Desktop.ConsolesClosed, 1);
    EXPECT_EQ(m_Desktop.DpiAwarenessCalls, 1);
    const std::vector<velmor::standin::Call> loads = Calls(Operation::ViewLoadURL);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_STREQ(loads[0].Text, "tolq://uiresources/Hello/Hello.html");
    // Two frames were asked for, yet three SystemAdvance calls are logged, so this count is not
    // the frame count itself.
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 3u);
    EXPECT_TRUE(ProtocolErrors().empty());

    // The engine stops in the reverse order of its start.
    std::vector<Operation> stops;
    // Only the five teardown operations are kept from the full call log, so any calls logged
    // between them do not affect the order compared below.
    for (size_t i = 0; i < velmor::standin::CallCount(); ++i) {
        const Operation op = velmor::standin::CallAt(i).Op;
        if (op == Operation::ViewRendererDestroy || op == Operation::SystemRendererDestroy ||
            op == Operation::ViewDestroy || op == Operation::SystemDestroy || op == Operation::LibraryUninitialize)
            stops.push_back(op);
    }
    EXPECT_EQ(stops, (std::vector<Operation>{Operation::ViewRendererDestroy, Operation::SystemRendererDestroy,
                                             Operation::ViewDestroy, Operation::SystemDestroy,
                                             Operation::LibraryUninitialize}));
}

// Every way the start can fail: exit code 1, no frame run, the reason in the
// log, and only what was made released (the fixture checks that no engine
// object is left alive).
struct StartFailureCase {
    const char* Name;
    std::vector<std::string> Arguments;
    velmor::standin::Failure Injected = velmor::standin::Failure::None;
    // The version the engine reports; the Version row shows that a value other than EngineVersion
    // stops the start with the version mismatch error.
    const char* Version = velmor::standin::EngineVersion;
    bool FailWindow = false;
    const char* LogLine = nullptr; // null: none expected
};

class PlayerStartFailure : public PlayerTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(PlayerStartFailure, ExitsWithOneAfterReleasingWhatWasMade)
{
    const StartFailureCase& failure = GetParam();
    velmor::standin::InjectFailure(failure.Injected);
    velmor::standin::SetVersion(failure.Version);
    m_Desktop.FailWindowCreation = failure.FailWindow;

    EXPECT_EQ(RunPlayer(m_Desktop, Parsed(failure.Arguments), desktop::ShowCommand::Normal), 1);

    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 0u);
    EXPECT_EQ(m_Desktop.ConsolesClosed, 1);
    // gtest streams the message only when the expectation fails, that is when the list is not
    // empty, so front() is not called on an empty list.
    EXPECT_TRUE(ProtocolErrors().empty()) << ProtocolErrors().front();
    // One view is destroyed for each view created, less the one whose creation failed: the bool
    // converts to 1 only for Failure::CreateView and to 0 otherwise.
    EXPECT_EQ(CountCalls(Operation::ViewDestroy),
              CountCalls(Operation::SystemCreateView) - (failure.Injected == velmor::standin::Failure::CreateView));
    if (failure.LogLine) {
        const std::vector<std::string> lines = ReadLines("TestApp.log");
        EXPECT_NE(std::find(lines.begin(), lines.end(), failure.LogLine), lines.end()) << failure.LogLine;
    }
}

using velmor::standin::Failure;

// Rows give name, arguments, injected fault, reported version, window failure and expected log
// line. The three a,,b rows vary argument order and render-thread mode; the renderer rows show a
// system renderer fault is logged differently on the render thread and on the main thread, and a
// view renderer fault alike on both.
constexpr const char* Engine = velmor::standin::EngineVersion;

// clang-format off
const StartFailureCase StartFailureCases[] = {
    {"Window", {}, Failure::None, Engine, true, nullptr},
    {"Library", {}, Failure::LibraryInitialize, Engine, false, "Error: Unable to initialize VELMOR Library!"},
    {"Version", {}, Failure::None, "1.66.0.0", false,
     "Error: Using header files for different Velmor version than the version of the DLL!"},
    {"System", {}, Failure::CreateSystem, Engine, false, "Error: Unable to initialize VELMOR System!"},
    {"FirstView", {"--view-count", "3"}, Failure::CreateView, Engine, false, "Error: Unable to create VELMOR View!"},
    {"EmptyMiddleURL", {"--url", "a,,b", "--view-count", "3"}, Failure::None, Engine, false,
     "Error: Initial URL is not set!"},
    {"EmptyMiddleURLCountFirst", {"--view-count", "3", "--url", "a,,b"}, Failure::None, Engine, false,
     "Error: Initial URL is not set!"},
    {"EmptyMiddleURLWithoutRenderThread", {"--no-mtrender", "--url", "a,,b", "--view-count", "3"}, Failure::None,
     Engine, false, "Error: Initial URL is not set!"},
    {"EmptyFirstURL", {"--url", ",b", "--view-count", "2"}, Failure::None, Engine, false,
     "Error: Initial URL is not set!"},
    {"SystemRendererOnTheRenderThread", {"--view-count", "2"}, Failure::CreateSystemRenderer, Engine, false,
     "Error: Unable to initialize the Render Thread!"},
    {"ViewRendererOnTheRenderThread", {"--view-count", "3"}, Failure::CreateViewRenderer, Engine, false,
     "Error: Unable to create VELMOR View renderer!"},
    {"SystemRendererOnTheMainThread", {"--no-mtrender"}, Failure::CreateSystemRenderer, Engine, false,
     "Error: Unable to create VELMOR System renderer!"},
    {"ViewRendererOnTheMainThread", {"--no-mtrender", "--view-count", "2"}, Failure::CreateViewRenderer, Engine,
     false, "Error: Unable to create VELMOR View renderer!"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Start, PlayerStartFailure, ::testing::ValuesIn(StartFailureCases),
                         [](const ::testing::TestParamInfo<StartFailureCase>& testInfo) {
                             return testInfo.param.Name;
                         });

TEST_F(PlayerMainTest, ClosingTheWindowExitsWithZero)
{
    // The close message arrives on the fifth peek of the queue; the five advances checked below
    // are the frames run before it ended the loop.
    m_Desktop.PostToMainWindowAfterPeeks(5, desktop::MessageId::Close);
    EXPECT_EQ(RunPlayer(m_Desktop, Parsed({}), desktop::ShowCommand::Normal), 0);
    EXPECT_TRUE(m_Desktop.MainWindow()->Destroyed);
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 5u);
}

// Closing the console asks the running player to end: the wait of the
// console's event ends only once the player has shut down as after a normal
// run, engine released and logs closed.
TEST_F(PlayerMainTest, ClosingTheConsoleEndsTheRunThroughTheNormalShutdown)
{
    // -1 means the console thread never reached RequestAndWait because ConsoleClosing gave null; 0
    // means the 30-second wait timed out; 1 means the wait ended in time.
    std::atomic<int> waited{-1};
    velmor::standin::LiveObjects liveAfterWait{};
    size_t uninitializedAfterWait = 0;
    // From the third frame on the loop waits for the request, so it runs into
    // the frame limit only when it misses the request.
    m_Desktop.BeforePeek = [this] {
        if (CountCalls(Operation::SystemAdvance) < 3)
            return;
        // At most 20000 polls of 1 ms, so a request that never comes holds the frame about 20
        // seconds instead of hanging the test.
        for (int i = 0; i < 20000; ++i) {
            const std::shared_ptr<desktop::ShutdownRequest> closing = m_Desktop.ConsoleClosing();
            if (closing && closing->Requested())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::thread console([&] {
        // Waits, at most about 20 seconds, for the third advance so the request lands while the
        // main loop is running, not before it has started.
        for (int i = 0; i < 20000 && CountCalls(Operation::SystemAdvance) < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::shared_ptr<desktop::ShutdownRequest> closing = m_Desktop.ConsoleClosing();
        if (!closing)
            return;
        // Blocks until the player has shut down or 30 seconds pass; the two reads after it capture
        // the engine state at the moment the wait ended.
        waited = closing->RequestAndWait(std::chrono::seconds(30)) ? 1 : 0;
        liveAfterWait = velmor::standin::CountLiveObjects();
        uninitializedAfterWait = CountCalls(Operation::LibraryUninitialize);
    });
    // The frame limit only bounds a run that missed the request.
    EXPECT_EQ(RunPlayer(m_Desktop, Parsed({"--frames-to-run", "20000"}), desktop::ShowCommand::Normal), 0);
    // liveAfterWait and uninitializedAfterWait are plain variables written by the console thread;
    // joining makes those writes visible before they are read here.
    console.join();
    EXPECT_EQ(waited.load(), 1);
    EXPECT_LT(CountCalls(Operation::SystemAdvance), 20000u);
    EXPECT_EQ(uninitializedAfterWait, 1u);
    EXPECT_EQ(liveAfterWait.Libraries + liveAfterWait.Systems + liveAfterWait.Views + liveAfterWait.SystemRenderers +
                  liveAfterWait.ViewRenderers,
              0u);
    EXPECT_EQ(m_Desktop.ConsolesClosed, 1);
    EXPECT_TRUE(ProtocolErrors().empty());
}

TEST_F(PlayerMainTest, NoConsoleOpensNone)
{
    EXPECT_EQ(RunPlayer(m_Desktop, Parsed({"--no-console", "--frames-to-run", "1"}), desktop::ShowCommand::Normal), 0);
    EXPECT_EQ(m_Desktop.ConsolesOpened, 0);
}

TEST_F(PlayerMainTest, OneSeedPicksTheEngineSwitchesAndTheSettings)
{
    // Seed 11 draws 21381 first: bits 0 and 2 pick two switches, and the same
    // first draw makes ResourceThreadsCountHint (21381 & 1) + 1.
    EXPECT_EQ(RunPlayer(m_Desktop, Parsed({"--randomize-options-seed", "11", "--frames-to-run", "1"}),
                        desktop::ShowCommand::Normal),
              0);
    ASSERT_EQ(velmor::standin::LibraryParamsCount(), 1u);
    const velmor::LibraryParams& params = *velmor::standin::LibraryParamsAt(0);
    // Each switch is appended after a space onto the empty extra-argument string, which is why the
    // value starts with a space.
    EXPECT_STREQ(params.ExtraArguments, " --sync-layout-with-start-of-advance --synchronous-style-solving");
    EXPECT_EQ(params.ResourceThreadsCountHint, 2u);
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Warning: RandomizedOptionsSeed: 11"), lines.end());
}

TEST_F(PlayerMainTest, RandomizingWithoutASeedUsesTheTimeAndLogsIt)
{
    // The clock is read before and after the run, so a seed taken from the time during the run
    // must lie between the two readings.
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_EQ(RunPlayer(m_Desktop, Parsed({"--randomize-options", "--frames-to-run", "1"}),
                        desktop::ShowCommand::Normal),
              0);
    const auto after = static_cast<uint32_t>(std::time(nullptr));
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    const std::string prefix = "Warning: RandomizedOptionsSeed: ";
    const auto seedLine = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    ASSERT_NE(seedLine, lines.end());
    // The text after the prefix is parsed and cut to 32 bits so it compares with the 32-bit time
    // readings.
    const auto seed = static_cast<uint32_t>(std::stoul(seedLine->substr(prefix.size())));
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, after);
}

} // namespace
