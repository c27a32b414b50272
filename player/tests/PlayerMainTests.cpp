#include "support/Files.h"
#include "support/PlayerTesting.h"

#include <algorithm>
#include <ctime>

namespace {

using velmor::standin::Operation;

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
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 3u);
    EXPECT_TRUE(ProtocolErrors().empty());

    // The engine stops in the reverse order of its start.
    std::vector<Operation> stops;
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

TEST_F(PlayerMainTest, AFailedStartExitsWithOneWithoutALoop)
{
    velmor::standin::InjectFailure(velmor::standin::Failure::LibraryInitialize);
    EXPECT_EQ(RunPlayer(m_Desktop, Parsed({}), desktop::ShowCommand::Normal), 1);
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 0u);
    EXPECT_EQ(m_Desktop.ConsolesClosed, 1);
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: Unable to initialize VELMOR Library!"), lines.end());
}

TEST_F(PlayerMainTest, AVersionMismatchExitsWithOne)
{
    velmor::standin::SetVersion("1.66.0.0");
    EXPECT_EQ(RunPlayer(m_Desktop, Parsed({}), desktop::ShowCommand::Normal), 1);
}

TEST_F(PlayerMainTest, ARenderSideThatCannotStartExitsWithOneInsteadOfWaiting)
{
    velmor::standin::InjectFailure(velmor::standin::Failure::CreateSystemRenderer);
    EXPECT_EQ(RunPlayer(m_Desktop, Parsed({}), desktop::ShowCommand::Normal), 1);
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 0u);
}

TEST_F(PlayerMainTest, AWindowThatCannotBeMadeExitsWithOne)
{
    m_Desktop.FailWindowCreation = true;
    EXPECT_EQ(RunPlayer(m_Desktop, Parsed({}), desktop::ShowCommand::Normal), 1);
}

TEST_F(PlayerMainTest, ClosingTheWindowExitsWithZero)
{
    m_Desktop.PostToMainWindowAfterPeeks(5, desktop::MessageId::Close);
    EXPECT_EQ(RunPlayer(m_Desktop, Parsed({}), desktop::ShowCommand::Normal), 0);
    EXPECT_TRUE(m_Desktop.MainWindow()->Destroyed);
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 5u);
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
    EXPECT_STREQ(params.ExtraArguments, " --sync-layout-with-start-of-advance --synchronous-style-solving");
    EXPECT_EQ(params.ResourceThreadsCountHint, 2u);
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Warning: RandomizedOptionsSeed: 11"), lines.end());
}

TEST_F(PlayerMainTest, RandomizingWithoutASeedUsesTheTimeAndLogsIt)
{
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
    const auto seed = static_cast<uint32_t>(std::stoul(seedLine->substr(prefix.size())));
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, after);
}

} // namespace
