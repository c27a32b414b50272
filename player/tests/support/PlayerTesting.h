#pragma once

#include "application/WinDesktopApplication.h"
#include "engine/VelmorApplication.h"
#include "main/PlayerMain.h"
#include "options/CommandLineParser.h"
#include "support/FakeDesktop.h"

#include <velmor/StandIn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

// Start-up options as the player makes them from these arguments.
inline CommandLineOptions PlayerOptions(const std::vector<std::string>& arguments)
{
    CommandLineOptions options = StartupOptions();
    std::vector<const char*> argv{"player"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    ParseCommandLine(options, static_cast<int>(argv.size()), argv.data());
    if (options.URLs.empty())
        options.URLs.push_back(DefaultStartURL);
    return options;
}

inline size_t CountCalls(velmor::standin::Operation operation)
{
    size_t count = 0;
    for (size_t i = 0; i < velmor::standin::CallCount(); ++i)
        count += velmor::standin::CallAt(i).Op == operation ? 1 : 0;
    return count;
}

inline std::vector<velmor::standin::Call> Calls(velmor::standin::Operation operation)
{
    std::vector<velmor::standin::Call> calls;
    for (size_t i = 0; i < velmor::standin::CallCount(); ++i) {
        if (velmor::standin::CallAt(i).Op == operation)
            calls.push_back(velmor::standin::CallAt(i));
    }
    return calls;
}

inline std::vector<double> AdvanceTimes(velmor::standin::Operation operation)
{
    std::vector<double> times;
    for (const velmor::standin::Call& call : Calls(operation))
        times.push_back(call.Time);
    return times;
}

inline std::vector<std::string> ProtocolErrors()
{
    std::vector<std::string> errors;
    for (size_t i = 0; i < velmor::standin::ProtocolErrorCount(); ++i)
        errors.push_back(velmor::standin::ProtocolErrorAt(i));
    return errors;
}

// The unique allocator's range in tests: 1 GiB anywhere, not 64 TiB at a
// fixed address (16 GiB of bookkeeping under wine).
constexpr uint64_t TestDeterministicRangeSize = 1ull << 30;

// A fresh stand-in engine with its call journal on and fresh log files for
// every test; standard output
// (the log's echo) is kept out of the test output. Hosts reserve the test
// range for the unique allocator, whatever a randomized start draws.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine::VelmorApplication::SetDefaultDeterministicRangeForTesting({nullptr, TestDeterministicRangeSize});
        velmor::standin::Reset();
        velmor::standin::SetCallJournal(true);
        std::remove("TestApp.log");
        std::remove("TestAppPerformance.log");
        ::testing::internal::CaptureStdout();
    }

    void TearDown() override
    {
        m_Output = ::testing::internal::GetCapturedStdout();
        if (HasFailure())
            std::cout << m_Output; // the log lines and the failures' own messages
        const velmor::standin::LiveObjects live = velmor::standin::CountLiveObjects();
        EXPECT_EQ(live.Libraries + live.Systems + live.Views + live.SystemRenderers + live.ViewRenderers, 0u)
            << "engine objects left alive";
    }

    std::unique_ptr<app::WinDesktopApplication> Start(const std::vector<std::string>& arguments)
    {
        const CommandLineOptions options = PlayerOptions(arguments);
        auto application = std::make_unique<app::WinDesktopApplication>(m_Desktop, options);
        m_Started = application->Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                            options.Width, options.Height, options);
        return application;
    }

    FakeDesktop m_Desktop;
    bool m_Started = false;
    std::string m_Output;
};
