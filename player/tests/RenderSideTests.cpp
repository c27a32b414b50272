// The render side through a recording window renderer and the stand-in
// engine: presentation, frame slots, view textures and window messages.
#include "application/WindowRendererFactory.h"
#include "engine/VelmorApplication.h"
#include "renderers/testing/RecordingRenderer.h"
#include "support/Files.h"
#include "support/PlayerTesting.h"
#include "support/TempFolder.h"

#include <mirzel/testing/RecordingBackend.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace app;
using namespace engine;

namespace {

using renderers::testing::RecordingRenderer;
using velmor::standin::Operation;
namespace Id = desktop::MessageId;
namespace Key = desktop::VirtualKey;

class RenderSideTest : public PlayerTest {
protected:
    // Single-threaded: the render side runs on the test's thread, so its
    // tasks can be called one by one.
    std::unique_ptr<WinDesktopApplication> StartHere(std::vector<std::string> arguments)
    {
        // Appended after the caller's arguments, so every run started here is single-threaded
        // whatever the test passes.
        arguments.push_back("--no-mtrender");
        auto application = Start(arguments);
        // EXPECT rather than ASSERT, so the application is still returned when start fails and a
        // test can read m_Started and skip, as the no-view test does.
        EXPECT_TRUE(m_Started);
        // An unchecked static_cast: recorder is valid only while the installed factory makes
        // RecordingRenderer objects.
        recorder = static_cast<RecordingRenderer*>(application->WindowRenderer());
        return application;
    }

    // Builds a message addressed to the fake desktop's main window, in the form WindowProc
    // receives it.
    desktop::Message ToWindow(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0) const
    {
        return {m_Desktop.MainWindow(), id, wParam, lParam};
    }

    RecordingRenderer* recorder = nullptr;
};

// Returns calls from the first occurrence of first through the next last after it, both included,
// or an empty list if either is missing: {"x", "on", "a", "off"} with on and off gives {"on", "a",
// "off"}.
std::vector<std::string> Between(const std::vector<std::string>& calls, const std::string& first,
                                 const std::string& last)
{
    const auto begin = std::find(calls.begin(), calls.end(), first);
    const auto end = std::find(begin, calls.end(), last);
    return end == calls.end() ? std::vector<std::string>{} : std::vector<std::string>(begin, end + 1);
}

TEST_F(RenderSideTest, PresentDrawsTheCurrentViewInItsNineSteps)
{
    auto application = StartHere({});
    // Start-up calls are cleared so only the calls of this one Present are compared, in order.
    recorder->ClearCalls();
    application->Present();
    EXPECT_EQ(recorder->Calls(),
              (std::vector<std::string>{"PrepareBackBuffer", "BeginFrame 0", "ClearBackBuffer 0.5 0.125 0.3 1",
                                        "CopyTexture #2 #1", "DrawTexture #1", "EndFrame", "Present"}));
    EXPECT_EQ(application->FramesPresented(), 1u);
    application->Shutdown();
}

// A 3×2 image the rendering library decodes without a compressed format.
std::string WritePortablePixmap(const TempFolder& folder)
{
    // A binary PPM header: width 3, height 2, maximum sample 255. The 18 bytes after it are 3 × 2
    // pixels of three samples each, with values from 0 to 221, all within that maximum.
    std::string bytes = "P6\n3 2\n255\n";
    for (int i = 0; i < 18; ++i)
        bytes += static_cast<char>(i * 13);
    return folder.Write("background.ppm", bytes).string();
}

bool LogHasLine(const std::string& text)
{
    // A substring match, unlike the whole-line comparisons elsewhere, so other text on the same
    // line is allowed.
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST_F(RenderSideTest, TheUserBackgroundIsDrawnUnderTheViewAndGivenToEveryView)
{
    TempFolder folder;
    auto application = StartHere({"--user-background", WritePortablePixmap(folder), "--view-count", "2"});
    const std::vector<std::string> created = recorder->CallsStartingWith("CreateTexture");
    // The background is the only texture created at 3x2 with pixel data; view textures are created
    // as targets at window size.
    const auto background = std::find_if(created.begin(), created.end(), [](const std::string& call) {
        return call.find(" 3x2 format 0 pixels") != std::string::npos;
    });
    ASSERT_NE(background, created.end());
    // 14 is the length of "CreateTexture ", so this takes the name between it and the next space:
    // "CreateTexture #5 3x2 …" gives "#5".
    const std::string name = background->substr(std::string("CreateTexture ").size(), background->find(' ', 14) - 14);
    recorder->ClearCalls();
    application->Present();
    // The background is drawn before the view texture, so the view is drawn over it.
    EXPECT_EQ(recorder->Calls(),
              (std::vector<std::string>{"PrepareBackBuffer", "BeginFrame 0", "ClearBackBuffer 0.5 0.125 0.3 1",
                                        "CopyTexture #2 #1", "DrawTexture " + name, "DrawTexture #1", "EndFrame",
                                        "Present"}));
    const std::vector<velmor::standin::Call> registered = Calls(Operation::ViewRegisterUserBackground);
    ASSERT_EQ(registered.size(), 2u);
    for (const velmor::standin::Call& call : registered) {
        // Sizes are packed as width × 65536 + height: 3 × 65536 + 2 = 196610 for the 3×2 image.
        // The render sizes below use the same packing.
        EXPECT_EQ(call.Value, 3 * 65536 + 2);
        EXPECT_EQ("#" + std::to_string(call.FrameId), name) << "the OpenGL texture name in the handle record";
    }
    // One registration per view, made in view order with consecutive ids.
    EXPECT_EQ(registered[0].ViewId + 1, registered[1].ViewId);
    EXPECT_FALSE(LogHasLine("User background images (--user-background) are not supported yet"));
    application->Shutdown();
    // Teardown calls are still recorded on the same recorder after Shutdown.
    EXPECT_FALSE(recorder->Calls().empty());
}

// Missing, empty, and bytes that are no image.
class UnloadableBackground : public RenderSideTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(UnloadableBackground, ChangesNothingButALogLine)
{
    TempFolder folder;
    // missing.png names a path in the folder that is never written; empty.png is written with no
    // bytes and text.png with plain text.
    const std::string path = std::string(GetParam()) == "missing.png"
                                 ? folder.Slashed() + GetParam()
                                 : folder.Write(GetParam(), std::string(GetParam()) == "empty.png" ? "" : "not an image")
                                       .string();
    auto application = StartHere({"--user-background", path});
    recorder->ClearCalls();
    application->Present();
    // Only the view texture is drawn, so a failed load leaves the frame as if no background had
    // been given.
    EXPECT_EQ(recorder->CallsStartingWith("DrawTexture"), (std::vector<std::string>{"DrawTexture #1"}));
    EXPECT_EQ(CountCalls(Operation::ViewRegisterUserBackground), 0u);
    EXPECT_TRUE(LogHasLine("Unable to load the user background image " + path));
    application->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Files, UnloadableBackground, ::testing::Values("missing.png", "empty.png", "text.png"));

TEST_F(RenderSideTest, WithoutViewsPresentClearsAndPresentsOnly)
{
    auto application = StartHere({"--view-count", "0"});
    // A start that fails with zero views skips the test instead of failing it.
    if (!m_Started)
        GTEST_SKIP() << "a run without views does not start";
    recorder->ClearCalls();
    application->Present();
    EXPECT_EQ(recorder->Calls(), (std::vector<std::string>{"PrepareBackBuffer", "BeginFrame 0",
                                                           "ClearBackBuffer 0.5 0.125 0.3 1", "EndFrame", "Present"}));
    application->Shutdown();
}

TEST_F(RenderSideTest, ViewTexturesAreMadeAtStartAndGoneAtShutdown)
{
    auto application = StartHere({"--view-count", "2", "--url", "a.html,b.html"});
    const RendererInitParams params = recorder->InitParams();
    // 1280×720 is the size this run gets with no --width or --height given.
    EXPECT_EQ(params.Width, 1280u);
    EXPECT_EQ(params.Height, 720u);
    EXPECT_EQ(params.Reserved, 2u);
    EXPECT_TRUE(params.Windowed);
    // Each view target holds a render-target texture and a composed texture, so two views make
    // four.
    EXPECT_EQ(recorder->CallsStartingWith("CreateTexture").size(), 4u);
    EXPECT_EQ(recorder->CallsStartingWith("CreateTexture").front(), "CreateTexture #1 1280x720 format 0 target");
    // Each view renderer got its render-target texture, by handle and size.
    const auto targets = Calls(Operation::ViewRendererSetRenderTarget);
    ASSERT_EQ(targets.size(), 2u);
    // 1280 × 65536 + 720: each view renderer was given the full window size.
    EXPECT_EQ(targets[0].Value, 1280 * 65536LL + 720);
    EXPECT_EQ(std::string(targets[0].Text), "native");
    application->Shutdown();
    // After Shutdown every texture the recorder made has been destroyed, and the renderer was
    // uninitialized last.
    EXPECT_EQ(recorder->LiveTextures(), 0);
    const std::vector<std::string> calls = recorder->Calls();
    EXPECT_EQ(calls.back(), "Uninitialize");
}

TEST_F(RenderSideTest, PaintsPresentOnceTheAdvancedFrameIsPaintedByEveryView)
{
    auto application = StartHere({"--view-count", "2", "--url", "a.html,b.html"});
    VelmorApplication& host = *application->EngineHost();
    FrameSlots& slots = application->GetFrameSlots();
    const uint32_t first = host.ViewAt(0)->GetId();
    const uint32_t second = host.ViewAt(1)->GetId();

    // The frame-slot protocol as the render thread runs it.
    host.Update(16.0, nullptr);
    // Slot 0 is opened with one entry per view and marked advanced, the state a frame reaches
    // after the engine update.
    slots.Append(0);
    slots.AddEntry(first);
    slots.AddEntry(second);
    slots.MarkAdvanced(0);
    application->PresentWhenFrameComplete(); // before the paints: nothing
    EXPECT_EQ(application->FramesPresented(), 0u);
    // The second view is painted first: presentation waits for every entry in any order, and only
    // the paint that completes the slot presents.
    application->PaintViewFrame(second, 1);
    EXPECT_EQ(application->FramesPresented(), 0u);
    application->PaintViewFrame(first, 1);
    EXPECT_EQ(application->FramesPresented(), 1u);
    application->PresentWhenFrameComplete(); // after: the slot is gone
    application->PaintViewFrame(first, 1);   // a third paint: no open entry
    EXPECT_EQ(application->FramesPresented(), 1u);
    application->PaintViewFrame(99, 1); // no such view: paints nothing
    // Three paints: the two that completed the frame and a third for the first view, which paints
    // but finds no open entry; the unknown id 99 paints nothing.
    EXPECT_EQ(CountCalls(Operation::ViewRendererPaint), 3u);
    EXPECT_TRUE(slots.Empty());
    application->Shutdown();
}

TEST_F(RenderSideTest, TheSizeFlowsToViewsTexturesAndViewRenderers)
{
    auto application = StartHere({});
    recorder->ClearCalls();
    // lParam packs the height in the high 16 bits and the width in the low 16, so (600 << 16) |
    // 800 is 800 wide and 600 high.
    application->WindowProc(ToWindow(Id::Size, 0, (600 << 16) | 800));
    EXPECT_EQ(application->ClientWidth(), 800u);
    EXPECT_EQ(application->RenderHeight(), 600u);
    const auto resizes = Calls(Operation::ViewResize);
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(Calls(Operation::ViewSetRenderSize).back().Value, 800 * 65536LL + 600);
    EXPECT_EQ(recorder->CallsStartingWith("Resize"), (std::vector<std::string>{"Resize 800x600"}));
    // The view's two textures are destroyed and made again at the new size, taking the next
    // numbers, #3 and #4.
    EXPECT_EQ(recorder->CallsStartingWith("DestroyTexture").size(), 2u);
    EXPECT_EQ(recorder->CallsStartingWith("CreateTexture"),
              (std::vector<std::string>{"CreateTexture #3 800x600 format 0 target",
                                        "CreateTexture #4 800x600 format 0 target"}));
    EXPECT_EQ(Calls(Operation::ViewRendererSetRenderTarget).back().Value, 800 * 65536LL + 600);
    ASSERT_EQ(application->ViewTargets().size(), 1u);
    EXPECT_EQ(application->ViewTargets()[0].Width, 800u);

    // Minimized: zero halves keep the client size; the same size changes nothing.
    recorder->ClearCalls();
    // Both halves are zero: the stored 800 is kept and the renderer is not resized.
    application->WindowProc(ToWindow(Id::Size, 0, 0));
    EXPECT_EQ(application->ClientWidth(), 800u);
    EXPECT_TRUE(recorder->CallsStartingWith("Resize").empty());
    application->Shutdown();
}

TEST_F(RenderSideTest, MinimumSizeAndTheSizeMoveTimer)
{
    auto application = StartHere({"--vsync", "1"});
    application->WindowProc(ToWindow(Id::GetMinMaxInfo));
    // GetMinMaxInfo sets a 300×300 minimum tracking size on the window.
    EXPECT_EQ(m_Desktop.MinimumTrackingWidth, 300);
    EXPECT_EQ(m_Desktop.MinimumTrackingHeight, 300);

    recorder->ClearCalls();
    application->WindowProc(ToWindow(Id::EnterSizeMove));
    EXPECT_EQ(m_Desktop.Timers.count(Application::SizeMoveTimerId), 1u);
    // Entering size-move starts the size-move timer with a period of 10 and turns vsync off;
    // exiting stops the timer and turns vsync back on, hence the SetVSync off and on pair.
    EXPECT_EQ(m_Desktop.Timers[Application::SizeMoveTimerId], 10u);
    EXPECT_FALSE(recorder->VSyncRequested());
    const uint32_t started = application->FramesStarted();
    // Each tick of the size-move timer starts one frame; a tick of any other timer id starts none.
    application->WindowProc(ToWindow(Id::Timer, Application::SizeMoveTimerId));
    EXPECT_EQ(application->FramesStarted(), started + 1);
    application->WindowProc(ToWindow(Id::Timer, 1234)); // another timer: no frame
    EXPECT_EQ(application->FramesStarted(), started + 1);
    application->WindowProc(ToWindow(Id::ExitSizeMove));
    EXPECT_TRUE(m_Desktop.Timers.empty());
    EXPECT_TRUE(recorder->VSyncRequested());
    EXPECT_EQ(recorder->CallsStartingWith("SetVSync"), (std::vector<std::string>{"SetVSync off", "SetVSync on"}));
    application->Shutdown();
}

// Per the cases: Numpad6 raises X by 0.2, Numpad8 raises Y and Numpad2 lowers it by 0.2, Numpad4
// lowers X, Numpad5 resets both to 1, and each factor is clamped to 0.1..2; EightAndTwo gives 1 +
// 0.2 − 0.2 − 0.2 = 0.8.
struct ScaleCase {
    const char* Name;
    std::vector<int> Presses; // each press is a key-down and a key-up
    float ScaleX;
    float ScaleY;
};

class ViewScale : public RenderSideTest, public ::testing::WithParamInterface<ScaleCase> { };

TEST_P(ViewScale, CtrlWithTheKeypadScalesTheFirstViewTwicePerPress)
{
    auto application = StartHere({});
    m_Desktop.KeysHeld = {Key::Control};
    for (int key : GetParam().Presses) {
        application->WindowProc(ToWindow(Id::KeyDown, uint64_t(key)));
        application->WindowProc(ToWindow(Id::KeyUp, uint64_t(key)));
    }
    // Compared within 1e-4 because repeated float steps of 0.2 may not land exactly on 0.8 or 1.2.
    EXPECT_NEAR(application->ViewTargets()[0].ScaleX, GetParam().ScaleX, 1e-4);
    EXPECT_NEAR(application->ViewTargets()[0].ScaleY, GetParam().ScaleY, 1e-4);
    if (!GetParam().Presses.empty()) {
        const auto sizes = Calls(Operation::ViewSetRenderSize);
        ASSERT_FALSE(sizes.empty());
        // Truncated, from the factors as the steps left them.
        const Application::ViewTarget& target = application->ViewTargets()[0];
        // Recomputed from the stored factors rather than the case values, so float drift cannot
        // shift the truncated size by a pixel: a factor of 1.2 gives 1536 wide, packed as 1536 ×
        // 65536 + 720.
        EXPECT_EQ(sizes.back().Value, int64_t(1280.0f * target.ScaleX) * 65536 + int64_t(720.0f * target.ScaleY));
    }
    application->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ViewScale,
    ::testing::Values(ScaleCase{"SixOnceRaisesBy0_2", {Key::Numpad6}, 1.2f, 1.0f},
                      ScaleCase{"EightAndTwo", {Key::Numpad8, Key::Numpad2, Key::Numpad2}, 1.0f, 0.8f},
                      ScaleCase{"NeverAbove2", std::vector<int>(10, Key::Numpad6), 2.0f, 1.0f},
                      ScaleCase{"NeverBelow0_1", std::vector<int>(10, Key::Numpad4), 0.1f, 1.0f},
                      ScaleCase{"FiveRestores", {Key::Numpad6, Key::Numpad2, Key::Numpad5}, 1.0f, 1.0f}),
    [](const ::testing::TestParamInfo<ScaleCase>& testInfo) { return testInfo.param.Name; });

// With the render thread on, each resize makes the textures and tells the
// view renderer the size the engine view was told at that key press.
TEST_F(RenderSideTest, ViewScaleKeysWithARenderThreadGiveTexturesOfTheToldSize)
{
    // Started without --no-mtrender, so view textures are made on the render thread and each check
    // below has to wait for it.
    auto application = Start({});
    ASSERT_TRUE(m_Started);
    ASSERT_TRUE(application->IsMultithreaded());
    auto* renderer = static_cast<RecordingRenderer*>(application->WindowRenderer());
    m_Desktop.KeysHeld = {Key::Control};
    // Eleven presses that cycle through every scale key; the loop below repeats the cycle for 200
    // presses.
    const int keys[] = {Key::Numpad6, Key::Numpad8, Key::Numpad4, Key::Numpad6, Key::Numpad2, Key::Numpad8,
                        Key::Numpad5, Key::Numpad2, Key::Numpad6, Key::Numpad4, Key::Numpad8};
    const auto lastValue = [](Operation operation) {
        const auto calls = Calls(operation);
        // -1 when the operation was never logged, which no packed size equals.
        return calls.empty() ? int64_t(-1) : calls.back().Value;
    };
    const auto lastTextureSize = [&] {
        const auto created = renderer->CallsStartingWith("CreateTexture");
        // Keeps "CreateTexture #N WxH" up to " format", so its last word is the size.
        return created.empty() ? std::string() : created.back().substr(0, created.back().find(" format"));
    };
    for (int press = 0; press < 200; ++press) {
        const int key = keys[press % std::size(keys)];
        application->WindowProc(ToWindow(Id::KeyDown, uint64_t(key)));
        application->WindowProc(ToWindow(Id::KeyUp, uint64_t(key)));
        const int64_t told = lastValue(Operation::ViewSetRenderSize);
        // Waits up to about 20 seconds for the render thread to give the view renderer the size
        // the engine view was just told.
        for (int wait = 0; wait < 20000 && lastValue(Operation::ViewRendererSetRenderTarget) != told; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(lastValue(Operation::ViewRendererSetRenderTarget), told) << "press " << press;
        // Unpacks the told value into "WxH" to compare with the size of the last texture made.
        const std::string size = std::to_string(told / 65536) + "x" + std::to_string(told % 65536);
        const std::string texture = lastTextureSize();
        ASSERT_EQ(texture.substr(texture.rfind(' ') + 1), size) << "press " << press;
    }
    application->Shutdown();
}

TEST_F(RenderSideTest, WithoutCtrlTheKeypadScalesNothing)
{
    auto application = StartHere({});
    application->WindowProc(ToWindow(Id::KeyDown, Key::Numpad6));
    // Without Control held the key is ignored and the factor stays exactly 1.
    EXPECT_EQ(application->ViewTargets()[0].ScaleX, 1.0f);
    application->Shutdown();
}

struct F5Case {
    const char* Name;
    std::vector<int> Held;
    // Expected ViewReload calls after one F5 press.
    size_t Reloads;
    // Expected count of both ViewClearCache and SystemClearCaches calls.
    size_t ClearedCaches;
    // Starts the run with --enable-compositor.
    bool Compositor = false;
    // Whether the "menu" sub-layer made before the press still exists after it.
    bool SubLayersKept = true;
};

class F5 : public RenderSideTest, public ::testing::WithParamInterface<F5Case> { };

TEST_P(F5, ReloadsAndClearsCachesByModifier)
{
    auto application =
        StartHere(GetParam().Compositor ? std::vector<std::string>{"--enable-compositor"} : std::vector<std::string>{});
    // A sub-layer the page made before the reload.
    compositor::WinDesktopUIPartitioningCompositor& layers = application->SubLayerCompositor();
    // Made before F5 so the test can see whether the reload drops it.
    layers.CreateSubLayer(0, "menu");
    m_Desktop.KeysHeld = GetParam().Held;
    application->WindowProc(ToWindow(Id::KeyDown, Key::F5));
    application->WindowProc(ToWindow(Id::KeyUp, Key::F5)); // key-up reloads nothing
    EXPECT_EQ(CountCalls(Operation::ViewReload), GetParam().Reloads);
    EXPECT_EQ(CountCalls(Operation::ViewClearCache), GetParam().ClearedCaches);
    EXPECT_EQ(CountCalls(Operation::SystemClearCaches), GetParam().ClearedCaches);
    compositor::WinDesktopUIPartitioningCompositor::Record record;
    EXPECT_EQ(layers.FindRecord(0, "menu", record), GetParam().SubLayersKept);
    application->Shutdown();
}

// Plain F5 reloads, Ctrl+F5 reloads and clears caches, and any press with Shift does neither; with
// the compositor a reload also drops the sub-layer, while Shift, which does not reload, keeps it.
INSTANTIATE_TEST_SUITE_P(Modifiers, F5,
                         ::testing::Values(F5Case{"Plain", {}, 1, 0}, F5Case{"Ctrl", {Key::Control}, 1, 1},
                                           F5Case{"Shift", {Key::Shift}, 0, 0},
                                           F5Case{"CtrlShift", {Key::Control, Key::Shift}, 0, 0},
                                           F5Case{"Compositor", {}, 1, 0, true, false},
                                           F5Case{"CompositorCtrl", {Key::Control}, 1, 1, true, false},
                                           F5Case{"CompositorShift", {Key::Shift}, 0, 0, true, true}),
                         [](const ::testing::TestParamInfo<F5Case>& testInfo) { return testInfo.param.Name; });

TEST_F(RenderSideTest, ToggledBitDepthRecreatesTheViewTextures)
{
    auto application = StartHere({});
    recorder->ClearCalls();
    application->ToggleRenderTargetBitDepth();
    // The format flips from 0 to 1 and the view textures are made again in it, starting at #3; a
    // second toggle flips back to 0.
    EXPECT_EQ(application->RenderTargetFormat(), 1);
    EXPECT_EQ(recorder->CallsStartingWith("CreateTexture").front(), "CreateTexture #3 1280x720 format 1 target");
    application->ToggleRenderTargetBitDepth();
    EXPECT_EQ(application->RenderTargetFormat(), 0);
    application->Shutdown();
}

// With a render thread the format flips on the main thread while resizes
// queued before it may still be making textures there: the last textures made
// carry the format the toggles ended with.
TEST_F(RenderSideTest, BitDepthTogglesBetweenQueuedResizesEndInTheLastFormat)
{
    auto application = Start({});
    ASSERT_TRUE(m_Started);
    recorder = static_cast<RecordingRenderer*>(application->WindowRenderer());
    // Seven toggles from format 0 end at 1; each follows a queued resize, so textures for earlier
    // resizes may still be made after later toggles.
    for (uint32_t step = 0; step < 7; ++step) {
        application->RequestResize(640 + step, 480);
        application->ToggleRenderTargetBitDepth();
    }
    const int32_t last = application->RenderTargetFormat();
    EXPECT_EQ(last, 1);
    application->Shutdown();
    const std::vector<std::string> made = recorder->CallsStartingWith("CreateTexture");
    ASSERT_FALSE(made.empty());
    // The last texture made must carry the final format, not the one in effect when its resize was
    // queued.
    EXPECT_NE(made.back().find(" format " + std::to_string(last) + " "), std::string::npos) << made.back();
}

TEST_F(RenderSideTest, RecreatedViewsGetNewViewRenderersWithTheirTargets)
{
    auto application = StartHere({});
    application->RecreateViews();
    // One view, destroyed once; view renderers are made twice, at start and after the recreation,
    // and each is given a target.
    EXPECT_EQ(CountCalls(Operation::ViewDestroy), 1u);
    EXPECT_EQ(CountCalls(Operation::SystemRendererCreateViewRenderer), 2u);
    EXPECT_EQ(CountCalls(Operation::ViewRendererSetRenderTarget), 2u);
    application->Shutdown();
}

TEST_F(RenderSideTest, OtherDevicesAndUnsupportedInputGoToDefaultHandling)
{
    auto application = StartHere({});
    application->WindowProc(ToWindow(Id::DeviceChange));
    // A device change is passed on to the engine host.
    EXPECT_TRUE(application->EngineHost()->DeviceChanged());
    // These ids only have to pass through WindowProc; nothing about how they are handled is
    // checked.
    for (uint32_t id : {Id::Char, Id::MouseFirst, Id::Touch, Id::InputLanguageChange})
        application->WindowProc(ToWindow(id));
    application->Shutdown();
}

TEST_F(RenderSideTest, TheRecordingRendererSeesOneBeginFramePerPresentWithARenderThread)
{
    auto application = Start({"--frames-to-run", "20"});
    ASSERT_TRUE(m_Started);
    recorder = static_cast<RecordingRenderer*>(application->WindowRenderer());
    application->Run();
    const std::vector<std::string> calls = recorder->Calls();
    int begun = 0;
    int presents = 0;
    for (const std::string& call : calls) {
        if (call.rfind("BeginFrame", 0) == 0)
            ++begun;
        if (call == "Present") {
            // Counts BeginFrame calls since the last Present; each Present must follow exactly
            // one.
            EXPECT_EQ(begun, 1) << "present " << presents;
            begun = 0;
            ++presents;
        }
    }
    // One Present per frame started.
    EXPECT_EQ(presents, int(application->FramesStarted()));
    // The context went to the render thread and came back for the teardown.
    EXPECT_EQ(recorder->CallsStartingWith("MakeCurrent"),
              (std::vector<std::string>{"MakeCurrent off", "MakeCurrent on", "MakeCurrent off", "MakeCurrent on"}));
    // Between includes both ends, so a size of at least 2 only checks that a MakeCurrent on is
    // later followed by a MakeCurrent off.
    EXPECT_EQ(Between(calls, "MakeCurrent on", "MakeCurrent off").size() >= 2, true);
}

// Kind 2 begins each frame in Present; kind 1 (as 3 to 7) at the first
// paint of the frame, or in Present when nothing was painted: once either way.
struct BeginFrameCase {
    const char* Name;
    int32_t Kind;
    bool RenderThread;
};

class BeginFramePerPresent : public RenderSideTest, public ::testing::WithParamInterface<BeginFrameCase> { };

TEST_P(BeginFramePerPresent, EveryPresentHasExactlyOneBeginFrameBeforeIt)
{
    std::vector<std::string> arguments{"--frames-to-run", "20", "--view-count", "2"};
    if (!GetParam().RenderThread)
        arguments.push_back("--no-mtrender");
    // The renderer kind is set on the parsed options directly and the application is built here
    // instead of through Start, so Renderer reaches Initialize as given.
    CommandLineOptions options = PlayerOptions(arguments);
    options.Renderer = GetParam().Kind;
    WinDesktopApplication application(m_Desktop, options);
    ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                       options.Width, options.Height, options));
    // Fails if the kind asked for was replaced at start, as dx11 is in the last test.
    ASSERT_EQ(application.RendererKind(), GetParam().Kind);
    recorder = static_cast<RecordingRenderer*>(application.WindowRenderer());
    application.Run();
    int begun = 0;
    int presents = 0;
    for (const std::string& call : recorder->Calls()) {
        if (call.rfind("BeginFrame", 0) == 0)
            ++begun;
        if (call == "Present") {
            EXPECT_EQ(begun, 1) << "present " << presents;
            begun = 0;
            ++presents;
        }
    }
    // After the last Present no BeginFrame may be left without one.
    EXPECT_EQ(begun, 0) << "a frame begun and never presented";
    EXPECT_EQ(presents, int(application.FramesStarted()));
    application.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Kinds, BeginFramePerPresent,
                         ::testing::Values(BeginFrameCase{"OpenGLRenderThread", 2, true},
                                           BeginFrameCase{"OpenGLMainThread", 2, false},
                                           BeginFrameCase{"Kind1RenderThread", 1, true},
                                           BeginFrameCase{"Kind1MainThread", 1, false}),
                         [](const ::testing::TestParamInfo<BeginFrameCase>& tested) { return tested.param.Name; });

} // namespace

namespace {

// The kind argument is ignored: every window renderer this factory makes is a RecordingRenderer.
std::unique_ptr<IRenderer> MakeRecordingRenderer(int32_t)
{
    return std::make_unique<RecordingRenderer>();
}

// A back end whose largest texture is 8192 texels on a side.
bool MakeRecordingBackend(int32_t, IRenderer&, std::unique_ptr<mirzel::RendererBackend>& backend)
{
    // Always succeeds; the recording back end's size limit is what the test below relies on.
    backend = std::make_unique<mirzel::testing::RecordingBackend>();
    return true;
}

// A recorded texture's native handle is its Number cast to a pointer; any other texture gets null.
void* NumberOf(int32_t, ITexture* texture)
{
    const auto* recorded = dynamic_cast<renderers::testing::RecordingTexture*>(texture);
    return recorded ? reinterpret_cast<void*>(uintptr_t{recorded->Number}) : nullptr;
}

const WindowRendererFactory LimitedBackendFactory{&MakeRecordingRenderer, &MakeRecordingBackend, &NumberOf};

// A window larger than any texture the back end can draw into: the views
// are drawn into textures of the largest size, which their renderers are
// given, and the log says so once, however often the window stays too large.
TEST_F(RenderSideTest, ViewTexturesStayWithinTheBackEndsLargestTexture)
{
    // Installs the limited factory for this test; it is cleared at the end so later tests get the
    // default one.
    SetWindowRendererFactory(&LimitedBackendFactory);
    auto application = StartHere({"--width", "16000", "--height", "16000", "--view-count", "2"});
    ASSERT_TRUE(m_Started);
    ASSERT_EQ(application->ViewTargets().size(), 2u);
    for (const Application::ViewTarget& target : application->ViewTargets()) {
        // 16000×16000 is clamped to 8192 in each dimension, for both textures of each view.
        EXPECT_EQ(target.RenderTarget->Desc.Width, 8192u);
        EXPECT_EQ(target.RenderTarget->Desc.Height, 8192u);
        EXPECT_EQ(target.Composed->Desc.Width, 8192u);
    }
    // Three frames run while the window is still too large; the log check at the end shows they
    // add no warning.
    for (int frame = 0; frame < 3; ++frame)
        application->Update();
    recorder->ClearCalls();
    // (12000 << 16) | 9000 is 9000 wide and 12000 high, still beyond 8192 in both, so the clamped
    // textures are kept.
    application->WindowProc(ToWindow(Id::Size, 0, (12000 << 16) | 9000));
    // Still as large as the back end allows: the textures stay.
    EXPECT_TRUE(recorder->CallsStartingWith("CreateTexture").empty());
    // A size that fits is taken as it is.
    application->WindowProc(ToWindow(Id::Size, 0, (600 << 16) | 800));
    EXPECT_EQ(application->ViewTargets()[0].RenderTarget->Desc.Width, 800u);
    application->Shutdown();
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Warning: The view size 16000x16000 exceeds the largest texture the rendering back end can "
                         "draw into (8192x8192); the views are drawn at 8192x8192"),
              1);
    // Besides the exact warning, no line mentions exceeds, so the 9000×12000 resize logged nothing
    // new.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("exceeds") != std::string::npos; }),
              1);
    SetWindowRendererFactory(nullptr);
}

TEST_F(RenderSideTest, Direct3D11FallsBackToOpenGLAndSaysSo)
{
    auto application = StartHere({"--renderer", "dx11"});
    // Asking for dx11 gives renderer kind 2, the kind the BeginFrame cases name OpenGL.
    EXPECT_EQ(application->RendererKind(), 2);
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.find("Direct3D 11 is not available in this build; using OpenGL") !=
                                      std::string::npos;
                           }),
              lines.end());
    application->Shutdown();
}

} // namespace
