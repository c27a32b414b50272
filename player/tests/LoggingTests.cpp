/*
 * Tests the logging layer: the Logger that writes to its file and standard output, the global
 * handler slot, level names and console colours, the performance warning handler, the handler set
 * that installs and removes both, the variadic Log helpers and the randomized-options dump. Most
 * tests capture standard output and read back Logger::FileName, so the expected strings fix the
 * exact "Level: text" format of every line. Death tests run the abort switch in a child process
 * and then inspect the file it left behind. Tests using RecordingLogHandler compare the level and
 * text of each line it captured.
 */
#include "application/RandomizedOptionsLog.h"
#include "desktop/ConsoleText.h"
#include "logging/Log.h"
#include "logging/LogHandlers.h"
#include "logging/LogLevels.h"
#include "logging/Logger.h"
#include "logging/PerformanceHandler.h"
#include "options/ApplicationSettings.h"
#include "support/Files.h"
#include "support/PlayerTesting.h"
#include "support/RecordingLogHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace app;

namespace {

using velmor::Logging::Severity;

// Casts the raw int straight to Severity, so tests can pass values with no named level, such as 7
// or -1, and see how they are labelled.
void Write(velmor::Logging::ILogHandler& handler, int level, const std::string& text)
{
    handler.WriteLog(static_cast<Severity>(level), text.c_str(), text.size());
}

TEST(Logger, WritesLevelNamedLinesToItsFileAndStandardOutput)
{
    // Removing any earlier file means the count taken while the logger is still open can only see
    // lines from this run.
    std::remove(Logger::FileName);
    ::testing::internal::CaptureStdout();
    {
        // The argument is the abort switch, off here; the death test below passes true and expects
        // a Critical line to end the process.
        Logger logger(false);
        // Level 6 is skipped and 7 stands for an out-of-range severity, which the expected lines
        // show written as "Error".
        for (int level : {0, 1, 2, 3, 4, 5, 7})
            Write(logger, level, "message " + std::to_string(level));
        // Each line is flushed: readable while the logger is open.
        EXPECT_EQ(ReadLines(Logger::FileName).size(), 7u);
    }
    // Read only after the logger's scope closes, so everything written up to its destruction is
    // part of the comparison.
    const std::string echoed = ::testing::internal::GetCapturedStdout();

    const std::vector<std::string> expected = {"Trace: message 0",   "Debug: message 1", "Info: message 2",
                                               "Warning: message 3", "Error: message 4", "Critical: message 5",
                                               "Error: message 7"};
    EXPECT_EQ(ReadLines(Logger::FileName), expected);
    // Every echoed line ends in exactly one newline, so the echo must equal the file's lines each
    // followed by "\n".
    std::string expectedEcho;
    for (const std::string& line : expected)
        expectedEcho += line + "\n";
    EXPECT_EQ(echoed, expectedEcho);
}

// The second logger writes nothing; its file being empty afterwards shows that opening truncates
// rather than appends.
TEST(Logger, StartsItsFileAfresh)
{
    {
        Logger logger(false);
        ::testing::internal::CaptureStdout();
        // Standard output is captured around this write only to keep "old run" out of the test's
        // own output.
        Write(logger, 2, "old run");
        ::testing::internal::GetCapturedStdout();
    }
    { Logger logger(false); }
    EXPECT_TRUE(ReadLines(Logger::FileName).empty());
}

TEST(Logger, LinesFromManyThreadsNeverInterleave)
{
    // 8 threads of 100 lines each give 800 lines expected both in the file and on standard output.
    constexpr int Threads = 8;
    constexpr int LinesPerThread = 100;
    ::testing::internal::CaptureStdout();
    {
        Logger logger(false);
        std::vector<std::thread> writers;
        for (int t = 0; t < Threads; ++t) {
            writers.emplace_back([&logger, t] {
                for (int line = 0; line < LinesPerThread; ++line)
                    Write(logger, 2, "thread " + std::to_string(t) + " line " + std::to_string(line));
            });
        }
        for (std::thread& writer : writers)
            writer.join();
    }
    const std::string echoed = ::testing::internal::GetCapturedStdout();

    // regex_match needs the whole line to match, so a line torn apart or two lines run together by
    // concurrent writers fails; [0-7] covers the eight thread indices.
    const std::regex format("Info: thread [0-7] line [0-9]+");
    const std::vector<std::string> lines = ReadLines(Logger::FileName);
    ASSERT_EQ(lines.size(), static_cast<size_t>(Threads * LinesPerThread));
    for (const std::string& line : lines)
        ASSERT_TRUE(std::regex_match(line, format)) << line;
    size_t echoedLines = 0;
    // Walks the echo one newline at a time; a trailing fragment with no newline is not counted, so
    // the count check below catches it.
    for (size_t start = 0, end; (end = echoed.find('\n', start)) != std::string::npos; start = end + 1) {
        ASSERT_TRUE(std::regex_match(echoed.substr(start, end - start), format)) << echoed.substr(start, end - start);
        ++echoedLines;
    }
    EXPECT_EQ(echoedLines, lines.size());
}

TEST(Logger, CriticalWithoutTheAbortSwitchCarriesOn)
{
    ::testing::internal::CaptureStdout();
    {
        Logger logger(false);
        Write(logger, 5, "bad but survivable");
        Write(logger, 2, "still here");
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadLines(Logger::FileName),
              (std::vector<std::string>{"Critical: bad but survivable", "Info: still here"}));
}

// The death test runs the block in a child process, and the "threadsafe" style re-runs the test
// binary for it; the parent then reads the file the child wrote: the Error line kept, the Critical
// line written before the abort, and nothing after it.
TEST(LoggerDeathTest, CriticalAbortsAFuzzedRunAfterTheLineIsWritten)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Clears lines from earlier tests so only the child's output can satisfy the check.
    std::remove(Logger::FileName);
    EXPECT_DEATH(
        {
            Logger logger(true);
            Write(logger, 4, "an error goes on");
            Write(logger, 5, "fatal");
            Write(logger, 2, "never written");
        },
        "");
    EXPECT_EQ(ReadLines(Logger::FileName), (std::vector<std::string>{"Error: an error goes on", "Critical: fatal"}));
}

// True when the exact line appears anywhere in the log file, whatever comes before or after it.
bool LogHas(const std::string& line)
{
    const std::vector<std::string> lines = ReadLines(Logger::FileName);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class FuzzedRunDeathTest : public PlayerTest {};

// The "--fuzzed" option has to reach the logger's abort switch through the settings; the same
// Critical message is then tried in a run without it.
TEST_F(FuzzedRunDeathTest, TheSwitchReachesTheLoggerThroughTheApplicationsSettings)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // If Start fails the child logs nothing and returns normally, so the death expectation fails
    // instead of passing by chance.
    EXPECT_DEATH(
        {
            auto application = Start({"--fuzzed"});
            if (m_Started)
                Log(velmor::Logging::Critical, "fatal");
        },
        "");
    EXPECT_TRUE(LogHas("Critical: fatal"));

    // This second run is in the test process itself: without "--fuzzed" a Critical line must not
    // end it, so the Info line after it is written too.
    auto application = Start({});
    ASSERT_TRUE(m_Started);
    Log(velmor::Logging::Critical, "survivable");
    Log(velmor::Logging::Info, "still here");
    // The file is checked only after Shutdown, once the application's logging has ended.
    application->Shutdown();
    EXPECT_TRUE(LogHas("Critical: survivable"));
    EXPECT_TRUE(LogHas("Info: still here"));
}

// Stays inside WriteLog for a while after telling that it is there.
class SlowLogHandler final : public velmor::Logging::ILogHandler {
public:
    // Raises m_Inside and fulfils the promise before sleeping for 100 ms, so the test thread knows
    // a write is in progress; the promise can be set only once, so the handler serves a single
    // write.
    void WriteLog(Severity, const char*, size_t) override
    {
        m_Inside = true;
        m_Entered.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_Inside = false;
    }

    // A promise's future can be obtained only once, so this can be called once per handler.
    void WaitUntilInside() { m_Entered.get_future().wait(); }
    bool Inside() const { return m_Inside; }

private:
    std::promise<void> m_Entered;
    std::atomic<bool> m_Inside{false};
};

// A writer thread is held inside the slow handler while the main thread clears the global handler;
// the flag is read before join, so it is false only if SetGlobalLogHandler waited for the write to
// leave the handler.
TEST(GlobalLogHandler, ReplacingItWaitsForAWriteInProgress)
{
    SlowLogHandler slow;
    SetGlobalLogHandler(&slow);
    std::thread writer([] { Log(velmor::Logging::Info, "one line"); });
    slow.WaitUntilInside();
    SetGlobalLogHandler(nullptr);
    // Once replaced, the handler may be destroyed: no writer may still be in it.
    const bool stillInside = slow.Inside();
    writer.join();
    EXPECT_FALSE(stillInside);
}

TEST(LogLevels, NamesAndConsoleColours)
{
    struct Case {
        int Level;
        const char* Name;
        uint16_t Attribute;
    };
    // Covers levels 0 to 5 plus 7 and -1, both outside the named range, which are expected to
    // share Error's name and attribute; the attribute values are the same ones passed to
    // AnsiColourSequence in the next test.
    const Case cases[] = {{0, "Trace", 0x07}, {1, "Debug", 0x07},    {2, "Info", 0x0F}, {3, "Warning", 0x0E},
                          {4, "Error", 0x0C}, {5, "Critical", 0x0C}, {7, "Error", 0x0C}, {-1, "Error", 0x0C}};
    for (const Case& c : cases) {
        EXPECT_STREQ(LogLevelName(c.Level), c.Name) << c.Level;
        EXPECT_EQ(LogLevelConsoleAttribute(c.Level), c.Attribute) << c.Level;
    }
    EXPECT_EQ(PerformanceWarningConsoleAttribute, 0x06);
}

TEST(AnsiColourSequence, OneSequencePerConsoleColour)
{
    // Each console attribute used by the level table and the performance warning maps to one ANSI
    // sequence, and attribute 0 maps to the reset sequence.
    EXPECT_STREQ(desktop::AnsiColourSequence(0x07), "\x1b[37m");
    EXPECT_STREQ(desktop::AnsiColourSequence(0x0F), "\x1b[97m");
    EXPECT_STREQ(desktop::AnsiColourSequence(0x0E), "\x1b[93m");
    EXPECT_STREQ(desktop::AnsiColourSequence(0x0C), "\x1b[91m");
    EXPECT_STREQ(desktop::AnsiColourSequence(0x06), "\x1b[33m");
    EXPECT_STREQ(desktop::AnsiColourSequence(0), "\x1b[0m");
}

// The handler echoes to standard output and writes its own file, each line prefixed "Performance
// Warning: ".
TEST(PerformanceHandler, WritesPerformanceWarningLines)
{
    ::testing::internal::CaptureStdout();
    {
        PerformanceHandler handler;
        handler.OnPerformanceWarning("layout took 40 ms");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Performance Warning: layout took 40 ms\n");
    EXPECT_EQ(ReadLines(PerformanceHandler::FileName),
              std::vector<std::string>{"Performance Warning: layout took 40 ms"});
}

TEST(LogHandlerSet, InstallsBothHandlersAndUninstallsThemWhenDestroyed)
{
    {
        LogHandlerSet handlers;
        // With true as the second argument a performance handler is created; calling Install again
        // must leave the global log handler pointing at the set's current logger.
        handlers.Install(false, true);
        EXPECT_EQ(GlobalLogHandler(), handlers.GetLogger());
        EXPECT_EQ(GlobalPerformanceHandler(), handlers.GetPerformanceHandler());
        ASSERT_NE(handlers.GetPerformanceHandler(), nullptr);

        Logger* first = handlers.GetLogger();
        handlers.Install(false, true);
        EXPECT_NE(GlobalLogHandler(), nullptr);
        EXPECT_EQ(GlobalLogHandler(), handlers.GetLogger());
        (void)first;
    }
    // Leaving the set's scope must clear both global slots, since the handlers they pointed at are
    // gone.
    EXPECT_EQ(GlobalLogHandler(), nullptr);
    EXPECT_EQ(GlobalPerformanceHandler(), nullptr);
}

TEST(LogHandlerSet, WithoutPerformanceLogsThereIsNoPerformanceHandlerOrFile)
{
    // Removing the file first makes its absence after installation show that nothing created it.
    std::remove(PerformanceHandler::FileName);
    ApplicationSettings settings;
    settings.PerformanceLogs = false;
    LogHandlerSet handlers;
    InstallLogHandlers(settings, handlers);
    EXPECT_NE(GlobalLogHandler(), nullptr);
    EXPECT_EQ(GlobalPerformanceHandler(), nullptr);
    EXPECT_FALSE(FileExists(PerformanceHandler::FileName));
}

TEST(Log, FormsTheMessageFromItsPartsAndDropsItWithoutAHandler)
{
    // With no handler installed the call must simply drop the message.
    SetGlobalLogHandler(nullptr);
    Log(2, "nobody listens ", 1);

    RecordingLogHandler recorder;
    // Parts are joined without separators, numbers and chars formatted as text: 12 becomes "12",
    // 2.5 stays "2.5", and 'x' is one character.
    Log(1, "frame ", 12, " took ", 2.5, " ms");
    LogError("broken");
    LogWarning("odd ", 'x');
    // Each helper supplies its own fixed wording around the value it is given, as the expected
    // texts below show; LogProcessStartFailure logs at level 4.
    LogOverridesLoadFailure("126");
    LogOverridesEntryMissing("127");
    LogProcessStartFailure(2, "browser.exe --app=page");
    const std::vector<RecordingLogHandler::Line> lines = recorder.Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].Level, 1);
    EXPECT_EQ(lines[0].Text, "frame 12 took 2.5 ms");
    EXPECT_EQ(lines[1].Level, 4);
    EXPECT_EQ(lines[2].Level, 3);
    EXPECT_EQ(lines[2].Text, "odd x");
    EXPECT_EQ(lines[3].Text, "Unable to load the PlayerOverrides.dll error code: 126");
    EXPECT_EQ(lines[4].Text,
              "Unable to find load function 'CreateOverrides' in PlayerOverrides.dll. Error code: 127");
    EXPECT_EQ(lines[5].Level, 4);
    EXPECT_EQ(lines[5].Text,
              "Failed to start process with error 2 and the following command line: browser.exe --app=page");
}

TEST(LogRandomizedOptions, LogsNothingForAnOrdinaryRun)
{
    RecordingLogHandler recorder;
    // Default settings leave Randomized off, so nothing at all may be logged.
    LogRandomizedOptions(ApplicationSettings{});
    EXPECT_TRUE(recorder.Lines().empty());
}

TEST(LogRandomizedOptions, LogsTheSeedAndEverySettingInOrder)
{
    RecordingLogHandler recorder;
    ApplicationSettings settings;
    settings.Randomized = true;
    settings.RandomizedOptionsSeed = 1234;
    settings.ResourceThreadsCountHint = 1;
    settings.UseDedicatedLayoutThread = false;
    settings.MinimumVertexBufferSize = 16384;
    settings.MinimumIndexBufferSize = 24576;
    settings.VertexIndexBufferRingSize = 8;
    settings.DebugAllocator = 3;

    LogRandomizedOptions(settings);
    // The header and seed come at level 3 and every setting at level 2, in this fixed order;
    // booleans print as 0 or 1, settings left untouched show their defaults, and DebugAllocator 3
    // prints as its enumerator name.
    const std::vector<std::pair<int, std::string>> expected = {
        {3, "Randomized Options:"},
        {3, "RandomizedOptionsSeed: 1234"},
        {2, "LibraryParams.ResourceThreadsCountHint: 1"},
        {2, "LibraryParams.UseDedicatedLayoutThread: 0"},
        {2, "LibraryParams.AllowMultithreadedCommandProcessing: 0"},
        {2, "LibraryParams.EnableInternalAllocator: 1"},
        {2, "SystemSettings.AsynchronousResourceRequestCalls: 1"},
        {2, "SystemSettings.DisableImageCache: 0"},
        {2, "SystemSettings.DisableSVGCache: 0"},
        {2, "SystemSettings.EnableDebugger: 1"},
        {2, "ViewSettings.EnableComplexCSSSelectorsStyling: 1"},
        {2, "ViewSettings.ExecuteLayoutOnDedicatedThread: 0"},
        {2, "ViewSettings.ExecuteCommandProcessingWithLayout: 0"},
        {2, "ViewSettings.SetOnMonotonicallyIncreasingTimeRequest: 1"},
        {2, "ViewSettings.InterceptResourceRequests: 0"},
        {2, "ViewSettings.MinimumVertexBufferSize: 16384"},
        {2, "ViewSettings.MinimumIndexBufferSize: 24576"},
        {2, "ViewSettings.VertexIndexBufferRingSize: 8"},
        {2, "ViewSettings.RedrawAll: 0"},
        {2, "ViewSettings.EnableImmediateLayout: 0"},
        {2, "AppSettings.MultithreadedRendering: 1"},
        {2, "AppSettings.SimulateTaskSystem: 0"},
        {2, "AppSettings.TrackAllocations: 0"},
        {2, "AppSettings.DebugAllocator: DAT_UniqueDeterministic"},
    };
    const std::vector<RecordingLogHandler::Line> lines = recorder.Lines();
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].Level, expected[i].first) << i;
        EXPECT_EQ(lines[i].Text, expected[i].second) << i;
    }
}

TEST(LogRandomizedOptions, AnInvalidDebugAllocatorIsAnError)
{
    RecordingLogHandler recorder;
    ApplicationSettings settings;
    settings.Randomized = true;
    // The value 4 is expected to be reported as DAT_Count at level 4 with an "invalid value" note
    // rather than as a normal setting line.
    settings.DebugAllocator = 4;
    LogRandomizedOptions(settings);
    EXPECT_TRUE(recorder.Contains(4, "AppSettings.DebugAllocator: DAT_Count, which is an invalid value"));
}

} // namespace
