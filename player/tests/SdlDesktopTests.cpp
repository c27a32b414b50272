/*
 * Runs the SDL desktop layer against real SDL windows on the offscreen video driver, which a
 * global test environment selects before any test starts. Events are injected with SDL_PushEvent
 * and read back as desktop messages through PeekAndRemoveMessage, mostly via WaitForMessage's
 * bounded polling. Window procedures are registered per class name, and RecordingProcedure logs
 * each message into the shared s_Received before deferring to DefaultWindowProc, so the default
 * handling of a message can be observed. Later tests drive the whole player through
 * WinDesktopApplication or RunPlayer and check call counts with CountCalls. The last test counts
 * allocator blocks and live objects to show that a long run does not pile them up.
 */
#include "application/WindowRendererFactory.h"
#include "common/BackendAllocator.h"
#include "desktop/linux/SdlDesktop.h"
#include "engine/VelmorApplication.h"
#include "gl/OpenGLBackend.h"
#include "support/PlayerTesting.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

using namespace app;

namespace {

using velmor::standin::Operation;

// The tests need no display: SDL's offscreen driver makes real SDL windows.
class OffscreenVideo : public ::testing::Environment {
public:
    // The last argument 1 overwrites any driver already set in the environment, so the tests never
    // need a display; gtest calls this SetUp before the first test runs.
    void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
};
// Registration happens during static initialisation, and gtest takes ownership of the environment;
// the pointer is kept only so the call has somewhere to go.
const auto* const s_Offscreen = ::testing::AddGlobalTestEnvironment(new OffscreenVideo);

// Shared by every test that registers RecordingProcedure, so the fixture empties it before each
// test.
std::vector<desktop::Message> s_Received;

// Records first and then defers to the default procedure, so a default that sends further
// messages, such as Destroy after Close, shows up in s_Received too.
int64_t RecordingProcedure(desktop::Desktop& desktop, const desktop::Message& message)
{
    s_Received.push_back(message);
    return desktop.DefaultWindowProc(message);
}

// Fields that are not set stay zero from the value-initialised event; an ASSERT inside a void
// helper returns only from the helper, not from the test.
void PushWindowEvent(SDL_Window* window, uint8_t kind, int32_t data1 = 0, int32_t data2 = 0)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    event.window.windowID = SDL_GetWindowID(window);
    event.window.data1 = data1;
    event.window.data2 = data2;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// Takes messages until one with `id` comes, at most a few hundred.
bool WaitForMessage(desktop::Desktop& desktop, uint32_t id, desktop::Message& message)
{
    // Messages with any other id are consumed and dropped; with a 1 ms delay per empty try, the
    // wait lasts at least about half a second before giving up.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (desktop.PeekAndRemoveMessage(message) && message.Id == id)
            return true;
        SDL_Delay(1);
    }
    return false;
}

// PlayerTest's own SetUp must run first, then the message log is cleared so counts such as the 2
// expected after a close come from this test alone.
class SdlDesktopTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        s_Received.clear();
    }
};

TEST_F(SdlDesktopTest, WindowsOfARegisteredClassAreMadeAndKeepTheirUserData)
{
    desktop::SdlDesktop sdl;
    ASSERT_TRUE(sdl.IsVideoReady());
    // A class name that was never registered yields a null handle rather than a window.
    EXPECT_EQ(sdl.CreateMainWindow({"unregistered", "x", false, 0, 0, 100, 100}), nullptr);

    ASSERT_TRUE(sdl.RegisterWindowClass("test_class", RecordingProcedure));
    desktop::WindowHandle window = sdl.CreateMainWindow({"test_class", "Title", false, 10, 20, 320, 200});
    ASSERT_NE(window, nullptr);
    SDL_Window* native = sdl.NativeWindow(window);
    ASSERT_NE(native, nullptr);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(native, &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);

    sdl.ShowWindow(window, desktop::ShowCommand::Normal);
    // The title goes through as UTF-8 bytes and must come back from SDL byte for byte.
    sdl.SetWindowTitle(window, "Velmor \xc3\xa9");
    EXPECT_STREQ(SDL_GetWindowTitle(native), "Velmor \xc3\xa9");
    int userData = 0;
    // User data starts out null until something is set.
    EXPECT_EQ(sdl.GetWindowUserData(window), nullptr);
    sdl.SetWindowUserData(window, &userData);
    EXPECT_EQ(sdl.GetWindowUserData(window), &userData);
}

void RecordHint(void* userData, const char*, const char*, const char* value)
{
    // A null hint value is recorded as "(none)", so a cleared hint still adds an entry and shows
    // up in the recorded sequence.
    static_cast<std::vector<std::string>*>(userData)->push_back(value ? value : "(none)");
}

TEST_F(SdlDesktopTest, AMinimizedStartShowsTheWindowWithoutActivatingIt)
{
    desktop::SdlDesktop sdl;
    ASSERT_TRUE(sdl.RegisterWindowClass("test_class", RecordingProcedure));
    desktop::WindowHandle quiet = sdl.CreateMainWindow({"test_class", "Quiet", false, 0, 0, 64, 64});
    desktop::WindowHandle normal = sdl.CreateMainWindow({"test_class", "Normal", false, 0, 0, 64, 64});
    ASSERT_NE(quiet, nullptr);
    ASSERT_NE(normal, nullptr);

    // SDL reads the hint while it shows the window: every value it takes is recorded.
    std::vector<std::string> values;
    SDL_AddHintCallback(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, RecordHint, &values);
    values.clear(); // the value at registration
    // The recorded values show the show call sets the no-activation hint to "1" while it shows the
    // window and sets it back afterwards.
    sdl.ShowWindow(quiet, desktop::ShowCommand::MinimizedNoActivate);
    const std::vector<std::string> duringQuietShow = values;
    values.clear();
    // Recording is still on during the normal show, so any change to the hint would land in
    // values.
    sdl.ShowWindow(normal, desktop::ShowCommand::Normal);
    SDL_DelHintCallback(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, RecordHint, &values);

    ASSERT_FALSE(duringQuietShow.empty());
    EXPECT_EQ(duringQuietShow.front(), "1");
    EXPECT_NE(duringQuietShow.back(), "1"); // given back afterwards
    EXPECT_TRUE(values.empty());            // a normal start leaves the hint alone
    EXPECT_TRUE(SDL_GetWindowFlags(sdl.NativeWindow(quiet)) & SDL_WINDOW_SHOWN);
    const char* after = SDL_GetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN);
    EXPECT_TRUE(after == nullptr || std::string(after) != "1");
}

TEST_F(SdlDesktopTest, CloseFromTheSystemDestroysTheWindowThroughTheDefaultProcedure)
{
    desktop::SdlDesktop sdl;
    ASSERT_TRUE(sdl.RegisterWindowClass("test_class", RecordingProcedure));
    desktop::WindowHandle window = sdl.CreateMainWindow({"test_class", "Title", false, 0, 0, 64, 64});
    ASSERT_NE(window, nullptr);

    // The close arrives as an SDL window event; the desktop turns it into a Close message
    // addressed to this window's handle.
    PushWindowEvent(sdl.NativeWindow(window), SDL_WINDOWEVENT_CLOSE);
    desktop::Message message;
    ASSERT_TRUE(WaitForMessage(sdl, desktop::MessageId::Close, message));
    EXPECT_EQ(message.Window, window);
    // Dispatch hands Close to RecordingProcedure, whose call to DefaultWindowProc destroys the
    // window and so sends Destroy.
    sdl.TranslateAndDispatch(message);

    // The procedure saw Close, and Destroy from the default handling of Close.
    ASSERT_EQ(s_Received.size(), 2u);
    EXPECT_EQ(s_Received[0].Id, desktop::MessageId::Close);
    EXPECT_EQ(s_Received[1].Id, desktop::MessageId::Destroy);
    // After Destroy the handle no longer maps to an SDL window.
    EXPECT_EQ(sdl.NativeWindow(window), nullptr);
    // A destroyed window's handle stays harmless.
    sdl.SetWindowUserData(window, &message);
    EXPECT_EQ(sdl.GetWindowUserData(window), nullptr);
    sdl.SetWindowTitle(window, "gone");

    // The quit message carries no window and the exit code in WParam, here 3.
    sdl.PostQuitMessage(3);
    ASSERT_TRUE(sdl.PeekAndRemoveMessage(message));
    EXPECT_EQ(message.Id, desktop::MessageId::Quit);
    EXPECT_EQ(message.Window, nullptr);
    EXPECT_EQ(message.WParam, 3u);
}

TEST_F(SdlDesktopTest, ResizingBecomesASizeMessageWithTheClientSize)
{
    desktop::SdlDesktop sdl;
    ASSERT_TRUE(sdl.RegisterWindowClass("test_class", RecordingProcedure));
    desktop::WindowHandle window = sdl.CreateMainWindow({"test_class", "Title", false, 0, 0, 64, 64});
    ASSERT_NE(window, nullptr);
    PushWindowEvent(sdl.NativeWindow(window), SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
    desktop::Message message;
    ASSERT_TRUE(WaitForMessage(sdl, desktop::MessageId::Size, message));
    // The client size is packed into LParam, width in the low 16 bits and height in the next 16:
    // 800 and 600 here.
    EXPECT_EQ(message.LParam & 0xFFFF, 800);
    EXPECT_EQ((message.LParam >> 16) & 0xFFFF, 600);
}

TEST_F(SdlDesktopTest, AQuitRequestAsksEveryWindowToClose)
{
    desktop::SdlDesktop sdl;
    ASSERT_TRUE(sdl.RegisterWindowClass("test_class", RecordingProcedure));
    desktop::WindowHandle window = sdl.CreateMainWindow({"test_class", "Title", false, 0, 0, 64, 64});
    // SDL_QUIT is turned into a Close for each open window rather than being handed on as a quit.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    desktop::Message message;
    ASSERT_TRUE(WaitForMessage(sdl, desktop::MessageId::Close, message));
    EXPECT_EQ(message.Window, window);
}

TEST_F(SdlDesktopTest, TheClockRisesAndSleepsUntilTheDeadline)
{
    desktop::SdlDesktop sdl;
    const uint64_t start = sdl.MonotonicNanoseconds();
    // The deadline is 2'000'000 ns, 2 ms after the reading taken just before.
    sdl.SleepUntil(start + 2'000'000);
    EXPECT_GE(sdl.MonotonicNanoseconds(), start + 2'000'000);
}

TEST_F(SdlDesktopTest, DetachedProgramsStartOrReportWhyNotAndClipboardTextRoundTrips)
{
    desktop::SdlDesktop sdl;
    unsigned long error = 99;
    // error starts at 99 so the test can see a successful start resetting it to 0.
    EXPECT_TRUE(sdl.StartDetachedProcess("true", "http://127.0.0.1:1", error));
    EXPECT_EQ(error, 0u);
    // A missing program fails and reports ENOENT through error.
    EXPECT_FALSE(sdl.StartDetachedProcess("/no/such/program", "x", error));
    EXPECT_EQ(error, static_cast<unsigned long>(ENOENT));

    ASSERT_TRUE(sdl.IsVideoReady());
    // The terminating null unit is part of the string, and the round trip must keep it too.
    const std::u16string word = std::u16string(u"gr\u00FCne") + u'\0';
    ASSERT_TRUE(sdl.SetClipboardText(nullptr, word));
    std::u16string read;
    ASSERT_TRUE(sdl.GetClipboardText(nullptr, read));
    EXPECT_EQ(read, word);
}

TEST_F(SdlDesktopTest, ThePlayerOpensItsWindowRunsFramesAndEndsOnClose)
{
    desktop::SdlDesktop sdl;
    const CommandLineOptions options = PlayerOptions({});
    // The application runs on the SDL desktop with the player's default options.
    WinDesktopApplication application(sdl, options);
    ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                       options.Width, options.Height, options));
    SDL_Window* native = sdl.NativeWindow(application.Window());
    ASSERT_NE(native, nullptr);
    // rfind with position 0 matches only at the start, so this checks the title begins with the
    // frame-time prefix.
    EXPECT_EQ(std::string(SDL_GetWindowTitle(native)).rfind("Velmor OpenGL Dt (Frame): ", 0), 0u);

    for (int frame = 0; frame < 5; ++frame)
        application.Update();
    // The close is queued before Run, so Run processes it and returns once the window is gone.
    PushWindowEvent(native, SDL_WINDOWEVENT_CLOSE);
    application.Run();

    EXPECT_TRUE(application.IsShutDown());
    EXPECT_EQ(sdl.NativeWindow(application.Window()), nullptr);
    // At least one SystemAdvance per Update above, 5 in all.
    EXPECT_GE(CountCalls(Operation::SystemAdvance), 5u);
    // Shutdown uninitialises the library exactly once.
    EXPECT_EQ(CountCalls(Operation::LibraryUninitialize), 1u);
}

TEST_F(SdlDesktopTest, AWholeRunWithAFrameLimitExitsWithZero)
{
    desktop::SdlDesktop sdl;
    CommandLineOptions options = StartupOptions();
    options.FramesToRun = 3;
    // With a frame limit of 3 the whole run returns exit code 0; the check below pins
    // SystemAdvance at 4 calls.
    EXPECT_EQ(RunPlayer(sdl, options, desktop::ShowCommand::Normal), 0);
    EXPECT_EQ(CountCalls(Operation::SystemAdvance), 4u);
}

} // namespace

namespace {

// A plain TEST without the player fixture, relying only on the SDL desktop.
TEST(SdlDesktopWindowServices, TimersTickUntilStoppedAndShowingAsksForTheMinimumSize)
{
    desktop::SdlDesktop sdl;
    ASSERT_TRUE(sdl.IsVideoReady());
    ASSERT_TRUE(
        sdl.RegisterWindowClass("services", [](desktop::Desktop&, const desktop::Message&) -> int64_t { return 0; }));
    desktop::WindowHandle window = sdl.CreateMainWindow({"services", "x", false, 0, 0, 400, 400});
    ASSERT_NE(window, nullptr);

    sdl.ShowWindow(window, desktop::ShowCommand::Normal);
    desktop::Message message;
    bool asked = false;
    // Drains every queued message and notes whether a GetMinMaxInfo request came while showing.
    while (sdl.PeekAndRemoveMessage(message))
        asked = asked || message.Id == desktop::MessageId::GetMinMaxInfo;
    EXPECT_TRUE(asked);
    // The message is built in place for the window; raising the minimum tracking size to 300 by
    // 300 is checked on the SDL window itself.
    sdl.RaiseMinimumTrackingSize({window, desktop::MessageId::GetMinMaxInfo, 0, 0}, 300, 300);
    int width = 0;
    int height = 0;
    SDL_GetWindowMinimumSize(sdl.NativeWindow(window), &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 300);

    // Right after starting, the next queued message is already the timer tick, with the timer's id
    // in WParam.
    sdl.StartTimer(window, 55894, 0);
    ASSERT_TRUE(sdl.PeekAndRemoveMessage(message));
    EXPECT_EQ(message.Id, desktop::MessageId::Timer);
    EXPECT_EQ(message.WParam, 55894u);
    sdl.StopTimer(window, 55894);
    // Once stopped, no Timer message may remain queued; any one fails the loop's check.
    while (sdl.PeekAndRemoveMessage(message))
        EXPECT_NE(message.Id, desktop::MessageId::Timer);
}

} // namespace

namespace {

// The back end's blocks, counted on the way to the C run time's heap.
class CountingBackendAllocator final : public mirzel::IBackendAllocator {
public:
    // Null results from the heap are passed back uncounted, so a failed allocation never raises
    // the count.
    void* Allocate(uint64_t size) override { return Counted(m_Heap.Allocate(size)); }
    void Deallocate(void* memory) override
    {
        Uncounted(memory);
        m_Heap.Deallocate(memory);
    }
    void* AlignedAllocate(uint64_t alignment, uint64_t size) override
    {
        return Counted(m_Heap.AlignedAllocate(alignment, size));
    }
    void AlignedDeallocate(void* memory) override
    {
        Uncounted(memory);
        m_Heap.AlignedDeallocate(memory);
    }
    // Live blocks: allocations minus deallocations of non-null pointers.
    int64_t Live() const { return m_Live.load(); }

private:
    void* Counted(void* memory)
    {
        if (memory)
            ++m_Live;
        return memory;
    }
    void Uncounted(void* memory)
    {
        if (memory)
            --m_Live;
    }

    mirzel::StandardBackendAllocator m_Heap;
    // Atomic, so increments and decrements made from different threads do not race.
    std::atomic<int64_t> m_Live{0};
};

// A long offscreen run on the real window renderer, back end and MirzelCore,
// the stand-in drawing its page every frame: nothing that lives per frame
// piles up, in MirzelCore (the host's allocator), the back end or the engine.
TEST_F(SdlDesktopTest, AThousandFramesLeaveAsManyLiveBlocksAsAHundred)
{
    // The platform's window renderer factory gives the real renderer rather than a test one.
    SetWindowRendererFactory(&PlatformWindowRendererFactory());
    CountingBackendAllocator backendBlocks;
    // Installed before the desktop and application exist, so every block the back end takes is
    // counted from the start.
    mirzel::SetBackendAllocator(&backendBlocks);
    // Back to the heap once the back end is gone, whatever the outcome.
    struct Uninstall {
        // Uninstall is declared before sdl and application, so its destructor runs after theirs
        // and the back end is gone by then.
        ~Uninstall() { mirzel::SetBackendAllocator(nullptr); }
    } uninstall;
    desktop::SdlDesktop sdl;
    // The page whole in the smallest window the player allows, and a path
    // atlas page of the default cell's size (the page's paths are small): the
    // same draws every frame, with fewer pixels for the software rasterizer.
    const CommandLineOptions options = PlayerOptions({"--advanced-init", "--track-alloc", "--vsync", "0", "--width",
                                                      "320", "--height", "300", "--max-path-atlas-size", "256"});
    WinDesktopApplication application(sdl, options);
    ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                       options.Width, options.Height, options));
    // The cast fails, and the test stops, unless the back end really is the OpenGL one whose
    // objects are counted.
    const auto* backend = dynamic_cast<const mirzel::OpenGLBackend*>(application.Backend());
    ASSERT_NE(backend, nullptr);
    struct Live {
        uint64_t HostBlocks, BackendObjects;
        int64_t BackendBlocks;
        uint32_t EngineObjects;
    };
    const auto liveAt = [&](uint32_t frames) {
        // Updates until the requested frame has started; calls for a frame already reached do no
        // update and just read the counts again.
        while (application.FramesStarted() < frames)
            application.Update();
        // Every started frame presented: the render thread is done with them.
        while (application.FramesPresented() < application.FramesStarted())
            std::this_thread::yield();
        const velmor::standin::LiveObjects objects = velmor::standin::CountLiveObjects();
        // One snapshot: host allocations, back-end objects, back-end blocks, and the sum of three
        // engine object counts.
        return Live{application.EngineHost()->MemoryTracker().LiveAllocationCount(), backend->LiveObjectCount(),
                    backendBlocks.Live(), objects.Views + objects.ViewRenderers + objects.SystemRenderers};
    };
    // Counts rise and fall with rings and pools a few frames long (8 with the
    // page's sublayer), so compare the extremes over a window of frames that
    // covers every phase: a pile-up raises them, a cycle does not.
    struct Extremes {
        Live Low, High;
    };
    const auto windowFrom = [&](uint32_t first) {
        // Both extremes start from the first frame's counts; the loop then covers frames first+1
        // to first+23, 24 frames in all.
        Extremes window{liveAt(first), liveAt(first)};
        for (uint32_t frame = first + 1; frame < first + 24; ++frame) {
            const Live live = liveAt(frame);
            window.Low = {std::min(window.Low.HostBlocks, live.HostBlocks),
                          std::min(window.Low.BackendObjects, live.BackendObjects),
                          std::min(window.Low.BackendBlocks, live.BackendBlocks),
                          std::min(window.Low.EngineObjects, live.EngineObjects)};
            window.High = {std::max(window.High.HostBlocks, live.HostBlocks),
                           std::max(window.High.BackendObjects, live.BackendObjects),
                           std::max(window.High.BackendBlocks, live.BackendBlocks),
                           std::max(window.High.EngineObjects, live.EngineObjects)};
        }
        return window;
    };
    // Frames 100 to 123 and 1000 to 1123 are compared, far enough apart that a leak of even one
    // block per frame would show.
    const Extremes atHundred = windowFrom(100);
    const Extremes atThousand = windowFrom(1000);
    // Non-zero lows show the counters really count, so the equalities below cannot pass as 0 equal
    // to 0.
    EXPECT_GT(atHundred.Low.HostBlocks, 0u);
    EXPECT_GT(atHundred.Low.BackendObjects, 0u);
    EXPECT_GT(atHundred.Low.BackendBlocks, 0);
    for (const auto& [thousand, hundred] :
         {std::pair{atThousand.Low, atHundred.Low}, std::pair{atThousand.High, atHundred.High}}) {
        // Equal lows and equal highs mean the counts cycle within the same bounds at both points.
        EXPECT_EQ(thousand.HostBlocks, hundred.HostBlocks);
        EXPECT_EQ(thousand.BackendObjects, hundred.BackendObjects);
        EXPECT_EQ(thousand.BackendBlocks, hundred.BackendBlocks);
        EXPECT_EQ(thousand.EngineObjects, hundred.EngineObjects);
    }
    // Shutdown is explicit, so the back end is torn down while the counting allocator is still
    // installed.
    application.Shutdown();
}

} // namespace
