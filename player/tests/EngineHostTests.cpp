/*
 * Exercises the engine host on its own, without the desktop window. Each test initializes it,
 * creates views from the settings, and checks the engine journal or the log. The render-thread
 * test also creates the system renderer before Update and releases its render resources by hand at
 * the end.
 */
#include "engine/VelmorApplication.h"
#include "support/PlayerTesting.h"
#include "support/RecordingLogHandler.h"

#include <algorithm>
#include <chrono>
#include <functional>

using namespace app;
using namespace engine;

namespace {

using velmor::standin::Operation;

class EngineHostTest : public PlayerTest {};

// Three views share two URLs: views past the list reuse the last entry, giving a, b, b.
TEST_F(EngineHostTest, ViewsBeyondTheURLListLoadTheLastURL)
{
    ApplicationSettings settings;
    settings.URLs = {"a.html", "b.html"};
    settings.ViewCount = 3;
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(settings));
    ASSERT_TRUE(host.CreateViews(settings));
    std::vector<std::string> loaded;
    for (const velmor::standin::Call& call : Calls(Operation::ViewLoadURL))
        loaded.emplace_back(call.Text);
    EXPECT_EQ(loaded, (std::vector<std::string>{"a.html", "b.html", "b.html"}));
}

TEST_F(EngineHostTest, AnEmptyStartURLFailsTheViews)
{
    RecordingLogHandler recorder;
    ApplicationSettings settings;
    settings.URLs = {""};
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(settings));
    EXPECT_FALSE(host.CreateViews(settings));
    EXPECT_TRUE(recorder.Contains(4, "Initial URL is not set!"));
}

TEST_F(EngineHostTest, AdvancingAViewThatDoesNotExistIsLogged)
{
    RecordingLogHandler recorder;
    ApplicationSettings settings;
    settings.URLs = {"a.html"};
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(settings));
    ASSERT_TRUE(host.CreateViews(settings));
    // No view has id 1 here, so the call is logged and never reaches the engine's advance.
    host.AdvanceView(1, 16.0, nullptr);
    EXPECT_TRUE(recorder.Contains(4, "Try to Advance view with invalid ID"));
    EXPECT_EQ(CountCalls(Operation::ViewAdvance), 0u);
}

// Multithreaded rendering is set but no render thread is started, so the advanced frame stays
// unpainted. The wait ends at its 50 ms deadline with a log line and no paint.
TEST_F(EngineHostTest, WaitingForPaintedFramesGivesUpAtItsDeadline)
{
    RecordingLogHandler recorder;
    ApplicationSettings settings;
    settings.URLs = {"a.html"};
    settings.MultithreadedRendering = true;
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(settings));
    ASSERT_TRUE(host.CreateViews(settings));
    ASSERT_TRUE(host.CreateSystemRenderer({}));
    host.Update(16.0, nullptr); // advanced, and no render thread paints it

    host.WaitForPaintedFrames(std::chrono::milliseconds(50));
    EXPECT_TRUE(recorder.Contains(3, "Frames still unpainted after 50 ms; shutting down without them"));
    EXPECT_EQ(CountCalls(Operation::ViewRendererPaint), 0u);
    // The host is used without the application, so its render resources are released here.
    host.ReleaseRenderResources();
}

} // namespace
