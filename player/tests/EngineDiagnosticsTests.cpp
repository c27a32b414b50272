/*
 * Checks the engine host's diagnostics: tracing toggled into numbered files, the cache and memory
 * statistics file compared with a golden copy, and allocation counts written when --track-alloc is
 * given. Each test starts the single-threaded player, drives the host directly and then shuts it
 * down.
 */
#include "engine/VelmorApplication.h"
#include "support/Files.h"
#include "support/PlayerTesting.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace engine;

namespace {

using velmor::standin::Operation;

class EngineDiagnosticsTest : public PlayerTest { };

// Each start of tracing takes the next file number and carries its argument as Value. A stop sends
// empty text and -1 and does not reset the file count.
TEST_F(EngineDiagnosticsTest, TracingTogglesThroughNumberedFiles)
{
    auto application = Start({"--no-mtrender"});
    ASSERT_TRUE(m_Started);
    VelmorApplication& host = *application->EngineHost();
    host.ToggleTracing(1); // on: file 0
    host.ToggleTracing(1); // off
    host.ToggleTracing(2); // on: file 1
    const auto calls = Calls(Operation::SetTracing);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(std::string(calls[0].Text), "velmor_trace_0.json");
    EXPECT_EQ(calls[0].Value, 1);
    EXPECT_EQ(std::string(calls[1].Text), "");
    EXPECT_EQ(calls[1].Value, -1); // tracing off
    EXPECT_EQ(std::string(calls[2].Text), "velmor_trace_1.json");
    EXPECT_EQ(calls[2].Value, 2);
    EXPECT_TRUE(host.IsTracing());
    application->Shutdown();
}

TEST_F(EngineDiagnosticsTest, TheStatisticsFileMatchesItsGoldenForm)
{
    auto application = Start({"--no-mtrender"});
    ASSERT_TRUE(m_Started);
    application->EngineHost()->WriteCacheAndMemoryStats();
    // Both files are read in binary mode, so the comparison is byte for byte, line endings
    // included.
    std::ifstream written("cache_and_memory_stats.log", std::ios::binary);
    std::ifstream golden(std::string(PLAYER_TEST_GOLDEN_FOLDER) + "/cache_and_memory_stats.log", std::ios::binary);
    ASSERT_TRUE(written && golden);
    std::stringstream writtenText;
    std::stringstream goldenText;
    writtenText << written.rdbuf();
    goldenText << golden.rdbuf();
    EXPECT_EQ(writtenText.str(), goldenText.str());
    application->Shutdown();
}

TEST_F(EngineDiagnosticsTest, MemoryLinesCountTheTrackedBlocks)
{
    auto application = Start({"--no-mtrender", "--track-alloc"});
    ASSERT_TRUE(m_Started);
    application->EngineHost()->WriteCacheAndMemoryStats();
    const std::vector<std::string> lines = ReadLines("cache_and_memory_stats.log");
    ASSERT_GT(lines.size(), 5u);
    // The stand-in keeps one DOM block per view.
    EXPECT_EQ(lines[6].rfind("\"DOM\" Alive Allocations count: 1 Alive bytes: ", 0), 0u) << lines[6];
    application->Shutdown();
}

} // namespace
