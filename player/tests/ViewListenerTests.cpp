// What the views ask of the player through their listeners: bindings, the
// clipboard, cursors, the viewport and the per-view callback.
#include "engine/VelmorApplication.h"
#include "engine/WinDesktopViewListener.h"
#include "support/Files.h"
#include "support/PlayerTesting.h"
#include "support/TempFolder.h"

#include <velmor/Library.h>
#include <velmor/StandIn.h>

#include <string>
#include <vector>

using namespace app;

namespace {

using velmor::standin::BindingArgument;
using velmor::standin::Operation;

// Records how often the clipboard callback ran and the bytes of its last call, including a
// terminating zero if one is counted in length.
struct ReceivedText final : velmor::IClipboardTextReceiver {
    void OnClipboardText(const char* text, uint32_t length) override
    {
        ++Calls;
        Bytes.assign(text, length);
    }
    int Calls = 0;
    std::string Bytes;
};

// Counts lines that contain text, not occurrences; a line containing it twice counts once.
size_t CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

class ViewListenerTest : public PlayerTest {
protected:
    // Adds --no-mtrender to the given arguments and records a failed start as a test failure. The
    // application is returned either way, so the caller still shuts it down.
    std::unique_ptr<WinDesktopApplication> StartViews(std::vector<std::string> arguments)
    {
        arguments.push_back("--no-mtrender");
        auto application = Start(arguments);
        EXPECT_TRUE(m_Started);
        return application;
    }

    static std::vector<std::string> BindingsOf(uint32_t viewId)
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < velmor::standin::CallCount(); ++i) {
            const velmor::standin::Call call = velmor::standin::CallAt(i);
            if (call.Op == Operation::ViewRegisterBinding && call.ViewId == viewId)
                names.emplace_back(call.Text);
        }
        return names;
    }

    // Looks up the view at index through the host and returns its id; the view must exist.
    static uint32_t IdOf(WinDesktopApplication& application, size_t index)
    {
        return application.EngineHost()->ViewAt(index)->GetId();
    }
};

TEST_F(ViewListenerTest, EveryViewHasADesktopListenerOfItsOwnThatBindsAtEveryLoad)
{
    auto application = StartViews({"--view-count", "2"});
    engine::VelmorApplication& host = *application->EngineHost();
    velmor::IViewListener* first = velmor::standin::ListenerOf(IdOf(*application, 0));
    velmor::IViewListener* second = velmor::standin::ListenerOf(IdOf(*application, 1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The listener each view holds is the desktop listener type, and the host keeps the same
    // pointer at that view's index.
    EXPECT_NE(dynamic_cast<WinDesktopViewListener*>(first), nullptr);
    EXPECT_EQ(first, host.ListenerAt(0));

    // Without a virtual-keyboard callback only the two others are bound.
    const std::vector<std::string> expected = {"QuitApp", "SetContinuousRepaint"};
    EXPECT_EQ(BindingsOf(IdOf(*application, 0)), expected);
    EXPECT_EQ(BindingsOf(IdOf(*application, 1)), expected);
    // Reloading view 1 registers its bindings again, so its log holds both pairs. View 0 is not
    // reloaded.
    host.ViewAt(1)->LoadURL("tolq://other.html");
    EXPECT_EQ(BindingsOf(IdOf(*application, 1)), (std::vector<std::string>{"QuitApp", "SetContinuousRepaint",
                                                                             "QuitApp", "SetContinuousRepaint"}));
    application->Shutdown();
}

TEST_F(ViewListenerTest, TheVirtualKeyboardIsBoundForTheFirstViewOnlyWhenACallbackIsConfigured)
{
    auto application = StartViews({"--view-count", "2"});
    engine::VelmorApplication& host = *application->EngineHost();
    // Static, so the capture-less lambda, which has to convert to a plain function pointer, can
    // still reach it.
    static std::vector<std::string> shown;
    shown.clear();
    ApplicationSettings settings = application->Settings();
    settings.ShowVirtualKeyboard = [](void*, const char* text, bool show) {
        shown.push_back(std::string(text) + (show ? "+" : "-"));
    };
    // The renderers and views are torn down and made again so the settings that carry the callback
    // take effect.
    host.DestroyViewRenderers();
    host.ReleaseViews();
    ASSERT_TRUE(host.CreateViews(settings));

    const uint32_t first = IdOf(*application, 0);
    const uint32_t second = IdOf(*application, 1);
    // A string argument followed by a bool true. The callback receives both, which are recorded as
    // "name+".
    const BindingArgument arguments[] = {{BindingArgument::Kind::String, false, "name"},
                                         {BindingArgument::Kind::Bool, true, ""}};
    EXPECT_TRUE(velmor::standin::InvokeBinding(first, "ShowVirtualKeyboard", arguments, 2));
    // The second view has no ShowVirtualKeyboard binding, so invoking it there fails.
    EXPECT_FALSE(velmor::standin::InvokeBinding(second, "ShowVirtualKeyboard", arguments, 2));
    // Arguments of the wrong kind reach no callback, but the call completes.
    EXPECT_TRUE(velmor::standin::InvokeBinding(first, "ShowVirtualKeyboard", arguments + 1, 1));
    EXPECT_EQ(shown, std::vector<std::string>{"name+"});
    application->Shutdown();
}

TEST_F(ViewListenerTest, ViewsMadeAgainOnTheRenderThreadGetListenersOfTheirOwn)
{
    // Uses Start directly, without the --no-mtrender that StartViews adds, because the views are
    // remade on the render thread.
    auto application = Start({"--view-count", "2"});
    ASSERT_TRUE(m_Started);
    engine::VelmorApplication& host = *application->EngineHost();
    // Twice: the listener handed over the first time is gone before the second.
    for (int round = 0; round < 2; ++round) {
        // Each round recreates both views; the checks below need a listener that is new for each
        // view.
        application->RecreateViewsOnRenderThread();
        EXPECT_EQ(application->Settings().ViewListenerFactory, nullptr) << "the player keeps no factory";
        ASSERT_EQ(host.ViewCount(), 2u);
        const uint32_t first = IdOf(*application, 0);
        const uint32_t second = IdOf(*application, 1);
        velmor::IViewListener* listeners[] = {velmor::standin::ListenerOf(first), velmor::standin::ListenerOf(second)};
        EXPECT_NE(listeners[0], listeners[1]) << round;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_NE(dynamic_cast<WinDesktopViewListener*>(listeners[i]), nullptr) << round;
            EXPECT_EQ(listeners[i], host.ListenerAt(i)) << round;
        }
        // Each new listener speaks for its own view.
        const BindingArgument on{BindingArgument::Kind::Bool, true, ""};
        // Invoking on the second view must reach that view. This shows its listener is not shared
        // with the first view or left over from an earlier round.
        ASSERT_TRUE(velmor::standin::InvokeBinding(second, "SetContinuousRepaint", &on, 1));
        const std::vector<velmor::standin::Call> repaints = Calls(Operation::ViewSetContinuousRepaint);
        ASSERT_FALSE(repaints.empty());
        EXPECT_EQ(repaints.back().ViewId, second) << round;
    }
    application->Shutdown();
    // Two recreations and a shutdown must leave no protocol errors.
    EXPECT_TRUE(ProtocolErrors().empty());
}

TEST_F(ViewListenerTest, SetContinuousRepaintReachesTheViewAndQuitAppEndsTheRun)
{
    auto application = StartViews({});
    const uint32_t id = IdOf(*application, 0);
    const BindingArgument on{BindingArgument::Kind::Bool, true, ""};
    const BindingArgument text{BindingArgument::Kind::String, false, "yes"};
    EXPECT_TRUE(velmor::standin::InvokeBinding(id, "SetContinuousRepaint", &on, 1));
    // A string argument to SetContinuousRepaint does not reach the view, yet the binding still
    // completes.
    EXPECT_TRUE(velmor::standin::InvokeBinding(id, "SetContinuousRepaint", &text, 1));
    size_t repaints = 0;
    size_t completed = 0;
    // Counts repaint calls with value 1 and every completed binding. The bool call gives one of
    // each; the string call gives only a completion, hence 1 and 2.
    for (size_t i = 0; i < velmor::standin::CallCount(); ++i) {
        const velmor::standin::Call call = velmor::standin::CallAt(i);
        repaints += call.Op == Operation::ViewSetContinuousRepaint && call.Value == 1 ? 1 : 0;
        completed += call.Op == Operation::ViewBindingCompleted ? 1 : 0;
    }
    EXPECT_EQ(repaints, 1u);
    EXPECT_EQ(completed, 2u);

    // QuitApp only raises the quit flag; the run ends when Run next checks it.
    EXPECT_TRUE(velmor::standin::InvokeBinding(id, "QuitApp", nullptr, 0));
    EXPECT_TRUE(application->EngineHost()->IsQuitRequested());
    application->Run(); // returns at the first frame
    EXPECT_TRUE(application->IsShutDown());
}

TEST_F(ViewListenerTest, ClipboardTextRoundTripsThroughUtf16WithItsZero)
{
    auto application = StartViews({});
    velmor::IViewListener* listener = velmor::standin::ListenerOf(IdOf(*application, 0));
    ASSERT_NE(listener, nullptr);
    const std::string word = "gr\xC3\xBC\x6E\x65"; // five letters, six bytes
    listener->SetClipboardText(word.data(), static_cast<uint32_t>(word.size()));
    // The stored UTF-16 text ends in an explicit zero unit.
    EXPECT_EQ(m_Desktop.Clipboard, std::u16string(u"gr\u00FCne") + u'\0');

    ReceivedText received;
    listener->GetClipboardText(&received);
    EXPECT_EQ(received.Calls, 1);
    // Reading back gives the original bytes plus a trailing zero, and the receiver is called
    // exactly once.
    EXPECT_EQ(received.Bytes, word + '\0');

    // Text that does not convert clears the clipboard's text; a locked
    // clipboard or one without text calls nobody.
    listener->SetClipboardText("\xFF\xFE", 2);
    // After a failed conversion, the clipboard holds only a single zero unit.
    EXPECT_EQ(m_Desktop.Clipboard, std::u16string(1, u'\0'));
    m_Desktop.ClipboardLocked = true;
    listener->GetClipboardText(&received);
    m_Desktop.ClipboardLocked = false;
    m_Desktop.ClipboardHasText = false;
    listener->GetClipboardText(&received);
    // Still 1, because neither the locked clipboard nor the one without text reached the receiver.
    EXPECT_EQ(received.Calls, 1);
    application->Shutdown();
}

TEST_F(ViewListenerTest, ViewportCandidateWindowAudioAndWebsockets)
{
    auto application = StartViews({"--width", "640", "--height", "480"});
    velmor::IViewListener* listener = velmor::standin::ListenerOf(IdOf(*application, 0));
    ASSERT_NE(listener, nullptr);
    velmor::ViewportInfo info;
    listener->GetViewportInfo(info);
    // Width and height follow the render size set by --width and --height. The available size
    // equals the full size, and both depths are 24.
    EXPECT_EQ(info.Width, static_cast<int32_t>(application->RenderWidth()));
    EXPECT_EQ(info.Height, static_cast<int32_t>(application->RenderHeight()));
    EXPECT_EQ(info.AvailableWidth, info.Width);
    EXPECT_EQ(info.AvailableHeight, info.Height);
    EXPECT_EQ(info.ColorDepth, 24);
    EXPECT_EQ(info.PixelDepth, 24);

    listener->SetIMECandidatePosition(10, 20, 30, 40);
    ASSERT_FALSE(m_Desktop.CandidatePositions.empty());
    // The arguments (10, 20, 30, 40) must arrive at the desktop as the position (41, 50).
    EXPECT_EQ(m_Desktop.CandidatePositions.back(), (std::pair<int, int>{41, 50}));

    // Ids never created change nothing.
    listener->OnAudioStreamClosed(7);
    listener->OnAudioStreamPlay(7);
    // Port 1 with no page listener still yields a socket object; the pointer is only checked for
    // null.
    velmor::IClientSideSocket* socket = listener->OnCreateWebSocket(nullptr, "ws://127.0.0.1:1", nullptr, 0);
    application->Shutdown();
    // The log is read after Shutdown, so all messages from the run are in it.
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    EXPECT_NE(socket, nullptr);
#if !PLAYER_TEST_HAS_AUDIO
    // A build without OpenAL says so once.
    const size_t audioGapLines = 1;
#else
    const size_t audioGapLines = 0;
#endif
    // The audio note appears once or not at all, depending on the build; the websocket note must
    // never appear.
    EXPECT_EQ(CountContaining(lines, "Audio streams of pages are not supported yet"), audioGapLines);
    EXPECT_EQ(CountContaining(lines, "Client websockets are not supported yet"), 0u);
}

TEST_F(ViewListenerTest, CursorNumbersPickCursorsAndNumber22HidesOnlyInside)
{
    auto application = StartViews({});
    velmor::IViewListener* listener = velmor::standin::ListenerOf(IdOf(*application, 0));
    ASSERT_NE(listener, nullptr);
    // Expected handles are a cursor kind's value plus one, matching what the test desktop returns
    // for system cursors.
    const auto handle = [](desktop::SystemCursor kind) {
        return reinterpret_cast<desktop::CursorHandle>(static_cast<uintptr_t>(kind) + 1);
    };
    struct Case {
        int32_t Number;
        desktop::CursorHandle Expected;
    };
    using desktop::SystemCursor;
    // Several numbers share a cursor: 11 and 24 give the hand, 30 and 32 the I-beam. Unknown
    // numbers such as 0 and 99 fall back to the arrow, and 22 sets a null handle.
    const Case cases[] = {{7, handle(SystemCursor::Cross)}, {11, handle(SystemCursor::Hand)},
                          {24, handle(SystemCursor::Hand)}, {13, handle(SystemCursor::Help)},
                          {30, handle(SystemCursor::IBeam)}, {32, handle(SystemCursor::IBeam)},
                          {34, handle(SystemCursor::Wait)}, {0, handle(SystemCursor::Arrow)},
                          {99, handle(SystemCursor::Arrow)}, {22, nullptr}};
    for (const Case& c : cases) {
        m_Desktop.CursorsSet.clear();
        listener->OnCursorChanged(c.Number, nullptr);
        EXPECT_EQ(m_Desktop.CursorsSet, std::vector<desktop::CursorHandle>{c.Expected}) << c.Number;
    }

    // Outside the window nothing changes what the pointer shows; the frame's
    // refresh shows the current cursor once the pointer is back.
    m_Desktop.PointerInside = false;
    m_Desktop.CursorsSet.clear();
    listener->OnCursorChanged(7, nullptr);
    // Update is the frame's refresh. With the pointer outside it sets nothing; once the pointer is
    // back, it applies the cross requested earlier.
    application->Update();
    EXPECT_TRUE(m_Desktop.CursorsSet.empty());
    m_Desktop.PointerInside = true;
    application->Update();
    EXPECT_EQ(m_Desktop.CursorsSet, std::vector<desktop::CursorHandle>{handle(SystemCursor::Cross)});
    application->Shutdown();
}

TEST_F(ViewListenerTest, CustomCursorsAreCachedByUrlAndFailuresAreNot)
{
    TempFolder folder;
    folder.Write("cursors/pointer.cur", "cursor bytes");
    auto application = StartViews({"--root", folder.Slashed()});
    velmor::IViewListener* listener = velmor::standin::ListenerOf(IdOf(*application, 0));
    ASSERT_NE(listener, nullptr);

    // Sets the cross first so the failures below can be seen to leave it in place.
    listener->OnCursorChanged(7, nullptr);
    m_Desktop.CursorsSet.clear();
    // A cursor file that does not exist sets no cursor.
    listener->OnCursorChanged(31, "tolq://cursors/missing.cur");
    EXPECT_TRUE(m_Desktop.CursorsSet.empty()); // the cross stays
    m_Desktop.FailCursorImages = true;
    // A failed image build is not cached, so the next request for the same URL loads the file
    // again.
    listener->OnCursorChanged(31, "tolq://cursors/pointer.cur");
    m_Desktop.FailCursorImages = false;
    listener->OnCursorChanged(31, "tolq://cursors/pointer.cur");
    listener->OnCursorChanged(31, "tolq://cursors/pointer.cur");
    // Only one image is made from the file's bytes: the successful load is cached, and the third
    // request reuses it.
    ASSERT_EQ(m_Desktop.CursorImages.size(), 1u);
    EXPECT_EQ(std::string(m_Desktop.CursorImages[0].begin(), m_Desktop.CursorImages[0].end()), "cursor bytes");
    const auto custom = reinterpret_cast<desktop::CursorHandle>(uintptr_t{100});
    // Handle 100 is what the test desktop returns for the custom image; both successful requests
    // set it.
    EXPECT_EQ(m_Desktop.CursorsSet, (std::vector<desktop::CursorHandle>{custom, custom}));
    application->Shutdown();
}

} // namespace
