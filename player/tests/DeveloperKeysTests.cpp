// The developer's function keys, leave tracking, DPI changes and dropped
// pages of the desktop window procedure, against the stand-in engine.
#include "engine/VelmorApplication.h"
#include "support/Files.h"
#include "support/PlayerTesting.h"

#include <velmor/StandIn.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace app;

namespace {

using velmor::standin::Operation;
namespace Id = desktop::MessageId;
namespace Key = desktop::VirtualKey;

// Virtual key of function key n, counting from F1: F(1) is Key::F1 and F(12) is eleven past it.
constexpr int F(int n)
{
    return Key::F1 + n - 1;
}

// Reads the whole file in binary mode, so no line-ending translation changes the comparison. A
// missing file gives an empty string.
std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Counts the lines that contain text, at most once per line however often the text appears in it.
size_t CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

class DeveloperKeysTest : public PlayerTest {
protected:
    // Deletes the dump files and the PageCaptures folder left by earlier runs, so each test sees
    // only what it wrote. The error_code overload keeps a missing folder from throwing.
    void SetUp() override
    {
        PlayerTest::SetUp();
        for (const char* name : {"debug_dom_tree.log", "UsedImages.txt", "debug_stacking_contexts.json"})
            std::remove(name);
        std::error_code ignored;
        std::filesystem::remove_all("PageCaptures", ignored);
    }

    // Always appends --no-mtrender to the given switches. EXPECT is used because a fatal gtest
    // assertion cannot sit in a function that returns a value.
    std::unique_ptr<WinDesktopApplication> StartHere(std::vector<std::string> arguments = {})
    {
        arguments.push_back("--no-mtrender");
        auto application = Start(arguments);
        EXPECT_TRUE(m_Started);
        return application;
    }

    // Holds the given modifier keys for this one KeyDown message only, then clears them so the
    // next press starts with none held.
    void Press(WinDesktopApplication& application, int key, std::vector<int> held = {})
    {
        m_Desktop.KeysHeld = std::move(held);
        application.WindowProc({m_Desktop.MainWindow(), Id::KeyDown, static_cast<uint64_t>(key), 0});
        m_Desktop.KeysHeld.clear();
    }

    // The journal's calls of these operations, as "operation value".
    static std::vector<std::string> Journal(std::initializer_list<Operation> operations)
    {
        // Calls come out in journal order, not in the order the operations are listed. The text is
        // appended only when it is non-empty.
        std::vector<std::string> calls;
        for (size_t i = 0; i < velmor::standin::CallCount(); ++i) {
            const velmor::standin::Call call = velmor::standin::CallAt(i);
            for (Operation operation : operations) {
                if (call.Op == operation)
                    calls.push_back(std::string(velmor::standin::OperationName(call.Op)) + " " +
                                    std::to_string(call.Value) + (*call.Text ? std::string(" ") + call.Text : ""));
            }
        }
        return calls;
    }
};

// Each key is pressed with its modifiers. In the journal, every dump or capture is followed by the
// release of the object it fetched. All ten presses still reach the view as key events, in the
// order pressed.
TEST_F(DeveloperKeysTest, DumpsAndCapturesGoToTheirFilesAndEveryKeyStillReachesTheView)
{
    auto application = StartHere();
    const uint32_t id = application->EngineHost()->ViewAt(0)->GetId();
    Press(*application, F(1), {Key::Shift});
    Press(*application, F(6), {Key::Shift});
    Press(*application, F(11), {Key::Shift});
    Press(*application, F(10), {Key::Control});
    Press(*application, F(2));
    Press(*application, F(3));
    Press(*application, F(3));
    Press(*application, F(7), {Key::Shift});
    Press(*application, F(9), {Key::Shift});
    Press(*application, F(9), {Key::Shift});

    // The dump names the view id, which shows it came from view 0.
    EXPECT_EQ(ReadLines("debug_dom_tree.log"), std::vector<std::string>{"<dom view=" + std::to_string(id) + "/>"});
    EXPECT_EQ(ReadLines("UsedImages.txt"), (std::vector<std::string>{"image-a.png", "image-b.png"}));
    EXPECT_EQ(ReadLines("debug_stacking_contexts.json"),
              std::vector<std::string>{"{\"view\":" + std::to_string(id) + "}"});
    std::vector<std::filesystem::path> captures;
    for (const auto& entry : std::filesystem::directory_iterator("PageCaptures"))
        captures.push_back(entry.path());
    ASSERT_EQ(captures.size(), 1u);
    // rfind from position 0 is a prefix check: it returns 0 only when the name begins with the
    // given text.
    EXPECT_EQ(captures[0].filename().string().rfind("PageResourceCapture-", 0), 0u);
    EXPECT_EQ(captures[0].extension(), ".pcap");
    EXPECT_EQ(ReadBytes(captures[0]), std::string("PCAP") + static_cast<char>(id));

    const std::vector<std::string> expected = {
        "View::GetDebugDump 6", "debug object released 0 text", "View::GetUsedImages 3",
        "debug object released 0 names", "View::GetStackingContextsDump 0", "debug object released 0 text",
        "View::CapturePage 0", "debug object released 0 blob", "debug tool run 0 A", "debug object released 0 tool",
        "debug tool run 0 B", "debug object released 0 tool", "View::SetDebugSwitch 1", "View::SetDebugSwitch 0",
        "View::SetSecondDebugSwitch 1", "capture switch set 1", "capture switch set 0"};
    EXPECT_EQ(Journal({Operation::ViewGetDebugDump, Operation::ViewGetUsedImages,
                       Operation::ViewGetStackingContextsDump, Operation::ViewCapturePage, Operation::DebugToolRun,
                       Operation::DebugObjectReleased, Operation::ViewSetDebugSwitch,
                       Operation::ViewSetSecondDebugSwitch, Operation::ViewCaptureSwitchSet}),
              expected);

    std::vector<int32_t> keys;
    for (size_t i = 0; i < velmor::standin::KeyEventCount(); ++i)
        keys.push_back(velmor::standin::KeyEventAt(i).Event.KeyCode);
    EXPECT_EQ(keys, (std::vector<int32_t>{F(1), F(6), F(11), F(10), F(2), F(3), F(3), F(7), F(9), F(9)}));
    application->Shutdown();
}

// Shift+F4 and plain F4 both turn continuous repaint on. The following updates turn it off once,
// making three calls in all.
TEST_F(DeveloperKeysTest, F4RepaintsUntilTheNextAdvance)
{
    auto application = StartHere();
    Press(*application, F(4), {Key::Shift});
    Press(*application, F(4));
    EXPECT_EQ(Journal({Operation::ViewSetContinuousRepaint}),
              (std::vector<std::string>{"View::SetContinuousRepaint 1", "View::SetContinuousRepaint 1"}));
    application->Update();
    application->Update();
    EXPECT_EQ(Journal({Operation::ViewSetContinuousRepaint}).back(), "View::SetContinuousRepaint 0");
    EXPECT_EQ(Journal({Operation::ViewSetContinuousRepaint}).size(), 3u);
    application->Shutdown();
}

// The capture files in the working folder, by name, with their bytes.
std::map<std::string, std::string> TakeCaptureFiles()
{
    // Reads and deletes each matching file, so the next call sees only captures written since this
    // one.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("CapturedFrame-", 0) == 0 || name.rfind("BackendCapturedBuffers-", 0) == 0) {
            files[name] = ReadBytes(entry.path());
            std::filesystem::remove(entry.path());
        }
    }
    return files;
}

// "CapturedFrame-<milliseconds>-obfuscated.rend" becomes
// "CapturedFrame-#-obfuscated.rend".
std::string WithoutNumber(const std::string& name)
{
    // With no '-' in the name, find returns npos and npos + 1 wraps to 0, so leading digits are
    // replaced instead. With no digits at that point, the name is returned unchanged.
    const size_t start = name.find('-') + 1;
    size_t end = start;
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])))
        ++end;
    return end > start ? name.substr(0, start) + "#" + name.substr(end) : name;
}

// Each case presses one key with its modifiers and must find no file until the next Update paints.
// Then it must find exactly one file whose name, with the number removed, and whose bytes match
// the case. With both Shift and Ctrl held, the F4 result matches Shift alone.
TEST_F(DeveloperKeysTest, F4AndCtrlF8WriteTheCapturesOfTheNextPaint)
{
    struct Case {
        int FunctionKey;
        std::vector<int> Held;
        std::string File;  // without its number
        std::string Bytes; // the stand-in's canned capture
    };
    const Case cases[] = {
        {4, {}, "CapturedFrame-#.rend", std::string("REND") + '\0'},
        {4, {Key::Control}, "CapturedFrame-#-obfuscated.rend", "REND\1"},
        {4, {Key::Shift}, "CapturedFrame-#-obfuscated.rend", "REND\2"},
        {4, {Key::Shift, Key::Control}, "CapturedFrame-#-obfuscated.rend", "REND\2"},
        {8, {Key::Control}, "BackendCapturedBuffers-#.buff", "BUFF"},
        {8, {Key::Shift, Key::Control}, "BackendCapturedBuffers-#.buff", "BUFF"},
    };
    // Makes the engine return fixed capture bytes. The call before StartHere deletes captures left
    // by earlier runs.
    velmor::standin::SetCannedCaptures(true);
    TakeCaptureFiles();
    auto application = StartHere();
    // Each update paints the frame the one before advanced.
    application->Update();
    for (const Case& c : cases) {
        Press(*application, F(c.FunctionKey), c.Held);
        EXPECT_TRUE(TakeCaptureFiles().empty()) << "the capture waits for the next paint";
        application->Update();
        const std::map<std::string, std::string> files = TakeCaptureFiles();
        EXPECT_EQ(files.size(), 1u) << "F" << c.FunctionKey << " with " << c.Held.size() << " held";
        // Skips the name and byte checks when the count is wrong, since begin() of an empty map
        // cannot be dereferenced.
        if (files.size() != 1)
            continue;
        EXPECT_EQ(WithoutNumber(files.begin()->first), c.File);
        EXPECT_EQ(files.begin()->second, c.Bytes);
    }
    // Shift+F8 and plain F8 must write nothing and add no journal entries, since the expected list
    // below holds only the six cases.
    Press(*application, F(8), {Key::Shift});
    Press(*application, F(8));
    application->Update();
    EXPECT_TRUE(TakeCaptureFiles().empty()) << "F8 without Ctrl captures nothing";

    // Two entries per case: the request, then the release of its blob. The value and flag vary
    // with the modifiers.
    const std::vector<std::string> expected = {
        "View::RequestFrameCapture 0",        "debug object released 0 blob",
        "View::RequestFrameCapture 1 flag",   "debug object released 0 blob",
        "View::RequestFrameCapture 2 flag",   "debug object released 0 blob",
        "View::RequestFrameCapture 2 flag",   "debug object released 0 blob",
        "View::RequestBackendCapture -1",     "debug object released 0 blob",
        "View::RequestBackendCapture -1",     "debug object released 0 blob"};
    EXPECT_EQ(Journal({Operation::ViewRequestFrameCapture, Operation::ViewRequestBackendCapture,
                       Operation::DebugObjectReleased}),
              expected);
    application->Shutdown();
}

// A page capture started with the player is what Ctrl+F10 writes, and that
// file given to --pcap reaches the view --view-replay names as it was written.
TEST_F(DeveloperKeysTest, AStartedPageCaptureIsWhatCtrlF10WritesAndPcapLoads)
{
    // The capture file written by this first player becomes the --pcap input of the second.
    velmor::standin::SetCannedCaptures(true);
    auto capturing = StartHere({"--start-page-capture"});
    // The first update advances a frame, the second paints it.
    capturing->Update();
    capturing->Update();
    // After two updates, Ctrl+F10 writes the page capture that --start-page-capture began.
    Press(*capturing, F(10), {Key::Control});
    capturing->Shutdown();
    // The first player is shut down and destroyed before the second starts.
    capturing.reset();
    std::vector<std::filesystem::path> captures;
    for (const auto& entry : std::filesystem::directory_iterator("PageCaptures"))
        captures.push_back(entry.path());
    ASSERT_EQ(captures.size(), 1u);
    // The file holds five bytes including the zero byte, while STREQ below stops at that zero byte
    // and compares only "REND".
    EXPECT_EQ(ReadBytes(captures[0]), std::string("REND") + '\0');

    // --view-replay 1 picks the second of the two views, index 1, to receive the load.
    auto replaying = StartHere({"--pcap", captures[0].string(), "--view-count", "2", "--view-replay", "1"});
    const std::vector<velmor::standin::Call> loads = Calls(Operation::ViewLoadPageCapture);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].ViewId, replaying->EngineHost()->ViewAt(1)->GetId());
    EXPECT_EQ(loads[0].Value, 5);
    EXPECT_EQ(loads[0].FrameId, 1u); // shown at once
    EXPECT_STREQ(loads[0].Text, "REND");
    replaying->Shutdown();
}

// F6 moves the current view to the next one and wraps to 0; with a single view it stays at 0.
TEST_F(DeveloperKeysTest, F6StepsThroughTheViewsAndStaysWithOne)
{
    auto one = StartHere();
    Press(*one, F(6));
    EXPECT_EQ(one->EngineHost()->CurrentViewIndex(), 0u);
    one->Shutdown();
    one.reset();

    auto two = StartHere({"--view-count", "2"});
    Press(*two, F(6));
    EXPECT_EQ(two->EngineHost()->CurrentViewIndex(), 1u);
    Press(*two, F(6));
    EXPECT_EQ(two->EngineHost()->CurrentViewIndex(), 0u);
    two->Shutdown();
}

// With no inspector browser set, F12 shows one message box. Once a browser is set, both a failing
// start (error 2) and a working one launch it with the debugger port's local address, and no
// further box appears.
TEST_F(DeveloperKeysTest, F12StartsTheInspectorOrSaysWhyNot)
{
    auto application = StartHere({"--debugger-port", "19999"});
    Press(*application, F(12));
    ASSERT_EQ(m_Desktop.MessageBoxes.size(), 1u);
    EXPECT_EQ(m_Desktop.MessageBoxes[0],
              "Failed to launch the Dev tools!|The Dev tools run inside Google Chrome but you don't have Chrome "
              "installed. Please install Chrome first.");

    m_Desktop.InspectorBrowser = "/opt/browser/run";
    m_Desktop.StartError = 2;
    Press(*application, F(12));
    m_Desktop.StartError = 0;
    Press(*application, F(12));
    EXPECT_EQ(m_Desktop.MessageBoxes.size(), 1u);
    EXPECT_EQ(m_Desktop.StartedProcesses, (std::vector<std::string>{"/opt/browser/run|http://127.0.0.1:19999",
                                                                    "/opt/browser/run|http://127.0.0.1:19999"}));
    // Plain F1 opens one address.
    Press(*application, F(1));
    EXPECT_EQ(m_Desktop.OpenedAddresses.size(), 1u);
    application->Shutdown();
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    EXPECT_EQ(CountContaining(lines, "\"/opt/browser/run\" \"http://127.0.0.1:19999\""), 1u);
}

// Each of the first three drops is refused for a different reason: more than one file, a suffix
// other than .html, and a file at the drive's root. The accepted page sets the file handler's root
// to its folder and loads index.html relative to it on view 0.
TEST_F(DeveloperKeysTest, DroppedPagesLoadFromTheirOwnFolderAndTheRestIsRefused)
{
    auto application = StartHere();
    const uint32_t id = application->EngineHost()->ViewAt(0)->GetId();
    const auto drop = [&](std::vector<std::string> files) {
        m_Desktop.DroppedFiles = std::move(files);
        application->WindowProc({m_Desktop.MainWindow(), Id::DropFiles, 1, 0});
    };
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    // Stdout capture is restarted just above, so output holds only what these four drops print.
    // The capture restarted afterwards leaves one open as before.
    drop({"C:/a.html", "C:/b.html"});
    drop({"C:/ui/menu/index.htm"});
    drop({"C:/index.html"});
    drop({"C:/ui/menu/index.html"});
    const std::string output = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    EXPECT_NE(output.find("Dragging & dropping more than one file is unsupported.\r\n"), std::string::npos);
    EXPECT_NE(output.find("Dragging & dropping works only for .html files.\r\n"), std::string::npos);
    EXPECT_NE(output.find("Dragging & dropping doesn't work from drive's root.\r\n"), std::string::npos);
    EXPECT_EQ(m_Desktop.DropsFinished, 3);
    EXPECT_EQ(application->FileResourceHandler().RootPath(), "C:/ui/menu/");
    // Finds the last ViewLoadURL in the journal, which must be the load made by the accepted drop.
    const velmor::standin::Call last = [] {
        velmor::standin::Call found{};
        for (size_t i = 0; i < velmor::standin::CallCount(); ++i) {
            if (velmor::standin::CallAt(i).Op == Operation::ViewLoadURL)
                found = velmor::standin::CallAt(i);
        }
        return found;
    }();
    EXPECT_EQ(last.ViewId, id);
    EXPECT_STREQ(last.Text, "tolq://./index.html");
    application->Shutdown();
}

// Leave tracking is requested only on the first move of each visit and is asked for again after
// MouseLeave. DpiChanged is answered with 0 after applying one rectangle, and it is not passed on,
// since the dispatched count stays the same.
TEST_F(DeveloperKeysTest, LeaveTrackingIsAskedOncePerVisitAndDpiChangesMoveTheWindow)
{
    auto application = StartHere();
    const desktop::WindowHandle window = m_Desktop.MainWindow();
    application->WindowProc({window, Id::MouseMove, 0, 0});
    application->WindowProc({window, Id::MouseMove, 0, 0});
    EXPECT_EQ(m_Desktop.LeaveTrackings, 1);
    application->WindowProc({window, Id::MouseLeave, 0, 0});
    application->WindowProc({window, Id::MouseMove, 0, 0});
    EXPECT_EQ(m_Desktop.LeaveTrackings, 2);
    const size_t dispatched = m_Desktop.Dispatched.size();
    EXPECT_EQ(application->WindowProc({window, Id::DpiChanged, 0, 0}), 0);
    EXPECT_EQ(m_Desktop.RectanglesApplied, 1);
    EXPECT_EQ(m_Desktop.Dispatched.size(), dispatched);
    application->Shutdown();
}

} // namespace
