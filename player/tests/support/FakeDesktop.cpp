/*
 * Implements the desktop interface over in-memory records: windows are owned Window entries whose
 * addresses serve as handles, messages wait in a queue keyed by how many peeks must pass, and the
 * clock advances on each read. Peeking, dispatching and the default procedure together model the
 * close path, where Close sends Destroy and then marks the window destroyed. Most other calls only
 * count or record what they were asked, and Fail flags make chosen calls report failure.
 */
#include "support/FakeDesktop.h"

#include "application/WindowRendererFactory.h"
#include "renderers/testing/RecordingRenderer.h"

#include <algorithm>

using namespace app;

namespace {

// Adds one to the desktop's ConsolesClosed when it is destroyed; it holds a reference to that
// counter, so the FakeDesktop must outlive the console.
class FakeConsole final : public desktop::Console {
public:
    explicit FakeConsole(int& closed)
        : m_Closed(closed)
    {
    }
    ~FakeConsole() override { ++m_Closed; }

private:
    int& m_Closed;
};

} // namespace

// The due time is stored as an absolute peek index: with 3 peeks done and peeks set to 2,
// AfterPeeks is 5, so the peeks numbered 3 and 4 skip the message and peek 5 returns it.
void FakeDesktop::PostAfterPeeks(size_t peeks, desktop::Message message)
{
    m_Queue.push_back({m_Peeks + peeks, message});
}

// The window is left null and is resolved at peek time, so the message may be posted before the
// window exists.
void FakeDesktop::PostToMainWindowAfterPeeks(size_t peeks, uint32_t id)
{
    m_Queue.push_back({m_Peeks + peeks, {nullptr, id, 0, 0}, true});
}

// Matches by pointer identity, since handles are record addresses; destroyed windows are still
// found, so callers check Destroyed themselves.
FakeDesktop::Window* FakeDesktop::Find(desktop::WindowHandle handle) const
{
    for (const std::unique_ptr<Window>& window : Windows) {
        if (window.get() == handle)
            return window.get();
    }
    return nullptr;
}

bool FakeDesktop::RegisterWindowClass(const std::string& className, desktop::WindowProcedure procedure)
{
    Classes[className] = procedure;
    return true;
}

// Fails when failure is injected or the class was never registered; the handle stays valid as the
// vector grows because each record is owned separately.
desktop::WindowHandle FakeDesktop::CreateMainWindow(const desktop::WindowCreateParams& params)
{
    const auto windowClass = Classes.find(params.ClassName);
    if (FailWindowCreation || windowClass == Classes.end())
        return nullptr;
    auto window = std::make_unique<Window>();
    window->Params = params;
    window->Procedure = windowClass->second;
    Windows.push_back(std::move(window));
    return Windows.back().get();
}

void FakeDesktop::ShowWindow(desktop::WindowHandle handle, int showCommand)
{
    if (Window* window = Find(handle))
        window->ShowCommands.push_back(showCommand);
}

void FakeDesktop::RemoveSizingFrame(desktop::WindowHandle handle)
{
    if (Window* window = Find(handle))
        window->SizingFrame = false;
}

void FakeDesktop::SetWindowTitle(desktop::WindowHandle handle, std::string_view title)
{
    if (Window* window = Find(handle); window && !window->Destroyed)
        window->Titles.emplace_back(title);
}

void FakeDesktop::SetWindowUserData(desktop::WindowHandle handle, void* data)
{
    if (Window* window = Find(handle); window && !window->Destroyed)
        window->UserData = data;
}

void* FakeDesktop::GetWindowUserData(desktop::WindowHandle handle)
{
    Window* window = Find(handle);
    return window && !window->Destroyed ? window->UserData : nullptr;
}

bool FakeDesktop::PeekAndRemoveMessage(desktop::Message& message)
{
    if (BeforePeek)
        BeforePeek();
    // Every call counts as a peek, even one that finds nothing; the earliest-posted message that
    // is due is taken, and a main-window message gets a null window if none exists yet.
    const size_t peek = m_Peeks++;
    const auto ready = std::find_if(m_Queue.begin(), m_Queue.end(),
                                    [peek](const Pending& pending) { return pending.AfterPeeks <= peek; });
    if (ready == m_Queue.end())
        return false;
    message = ready->Message;
    if (ready->ToMainWindow)
        message.Window = Windows.empty() ? nullptr : Windows.front().get();
    m_Queue.erase(ready);
    return true;
}

// Every message is recorded, even one for an unknown or destroyed window, but only a live window
// with a procedure receives it.
void FakeDesktop::TranslateAndDispatch(const desktop::Message& message)
{
    Dispatched.push_back(message);
    Window* window = Find(message.Window);
    if (window && !window->Destroyed && window->Procedure)
        window->Procedure(*this, message);
}

int64_t FakeDesktop::DefaultWindowProc(const desktop::Message& message)
{
    Window* window = Find(message.Window);
    // Only Close on a live window does anything: the procedure sees Destroy first, then the window
    // is marked destroyed and its user data is cleared, so later GetWindowUserData calls return
    // null.
    if (message.Id == desktop::MessageId::Close && window && !window->Destroyed) {
        window->Procedure(*this, {window, desktop::MessageId::Destroy, 0, 0});
        window->Destroyed = true;
        window->UserData = nullptr;
    }
    return 0;
}

void FakeDesktop::PostQuitMessage(int exitCode)
{
    // The exit code travels in the first parameter and is due at once; an exit code of -1 arrives
    // as 18446744073709551615.
    Post({nullptr, desktop::MessageId::Quit, static_cast<uint64_t>(exitCode), 0});
}

void FakeDesktop::SetInputContextEnabled(desktop::WindowHandle handle, bool enabled)
{
    if (Window* window = Find(handle))
        window->InputContext = enabled;
}

bool FakeDesktop::InitializeCom()
{
    ++ComInitializations;
    return !FailCom;
}

std::unique_ptr<desktop::Console> FakeDesktop::OpenConsole(std::shared_ptr<desktop::ShutdownRequest> closing)
{
    {
        std::lock_guard lock(m_ConsoleMutex);
        // Stored under the mutex because ConsoleClosing may read it from another thread.
        m_ConsoleClosing = std::move(closing);
    }
    ++ConsolesOpened;
    return std::make_unique<FakeConsole>(ConsolesClosed);
}

std::shared_ptr<desktop::ShutdownRequest> FakeDesktop::ConsoleClosing()
{
    std::lock_guard lock(m_ConsoleMutex);
    return m_ConsoleClosing;
}

uint64_t FakeDesktop::MonotonicNanoseconds()
{
    // Returns the current value and then advances: with the defaults, successive reads give
    // 1'000'000'000 and then 1'005'000'000.
    const uint64_t now = Now;
    Now += ClockStep;
    return now;
}

void FakeDesktop::SleepUntil(uint64_t monotonicNanoseconds)
{
    SleepDeadlines.push_back(monotonicNanoseconds);
    // The clock only moves forward: a deadline earlier than Now leaves it unchanged.
    Now = std::max(Now, monotonicNanoseconds);
}

namespace {
std::unique_ptr<IRenderer> MakeRecordingRenderer(int32_t)
{
    return std::make_unique<renderers::testing::RecordingRenderer>();
}

bool MakeNoBackend(int32_t, IRenderer&, std::unique_ptr<mirzel::RendererBackend>&)
{
    return true;
}

// A recording texture's number becomes the native target pointer; any other texture gives null.
void* RecordingNativeRenderTarget(int32_t, ITexture* texture)
{
    const auto* recorded = dynamic_cast<renderers::testing::RecordingTexture*>(texture);
    return recorded ? reinterpret_cast<void*>(uintptr_t{recorded->Number}) : nullptr;
}

const WindowRendererFactory RecordingFactory{&MakeRecordingRenderer, &MakeNoBackend, &RecordingNativeRenderTarget};
} // namespace

FakeDesktop::FakeDesktop()
{
    // Every application built while this desktop exists gets the recording factory; the destructor
    // clears it again.
    SetWindowRendererFactory(&RecordingFactory);
}

FakeDesktop::~FakeDesktop()
{
    SetWindowRendererFactory(nullptr);
}

bool FakeDesktop::IsKeyHeld(int virtualKey)
{
    return std::find(KeysHeld.begin(), KeysHeld.end(), virtualKey) != KeysHeld.end();
}

bool FakeDesktop::IsKeyToggled(int virtualKey)
{
    return std::find(KeysToggled.begin(), KeysToggled.end(), virtualKey) != KeysToggled.end();
}

bool FakeDesktop::ScreenToClient(desktop::WindowHandle, int& x, int& y)
{
    if (FailScreenToClient)
        return false;
    // Screen point (110, 60) with client origin (100, 50) becomes (10, 10).
    x -= ClientLeft;
    y -= ClientTop;
    return true;
}

bool FakeDesktop::ReadTouchInputs(const desktop::Message&, std::vector<desktop::TouchInput>& inputs)
{
    if (FailTouchRead)
        return false;
    // Fills exactly as many entries as the caller sized, blanking those past TouchInputs, and
    // counts one closed handle for each successful read.
    for (size_t i = 0; i < inputs.size(); ++i)
        inputs[i] = i < TouchInputs.size() ? TouchInputs[i] : desktop::TouchInput{};
    ++TouchHandlesClosed;
    return true;
}

bool FakeDesktop::GetKeyboardState(desktop::KeyboardState& state)
{
    if (FailKeyboardState)
        return false;
    state = KeyStates;
    return true;
}

void FakeDesktop::SetKeyboardState(const desktop::KeyboardState& state)
{
    KeyStates = state;
    ++KeyboardStateRestores;
}

int FakeDesktop::KeyToUnicode(int virtualKey, const desktop::KeyboardState& state, void* layout, char16_t* out,
                              int capacity)
{
    if (layout != KeyboardLayoutHandle)
        return 0;
    // The mask bits come from the high (down) bit of Shift, Ctrl and Alt and the low (toggled) bit
    // of Caps Lock: Shift held with Caps Lock on gives 9.
    int mask = 0;
    if (state[desktop::VirtualKey::Shift] & 0x80)
        mask |= 1;
    if (state[desktop::VirtualKey::Control] & 0x80)
        mask |= 2;
    if (state[desktop::VirtualKey::Menu] & 0x80)
        mask |= 4;
    if (state[desktop::VirtualKey::Capital] & 0x01)
        mask |= 8;
    // Dead keys are checked before characters, so a key listed in both maps gives -1.
    if (LayoutDeadKeys.count({virtualKey, mask}))
        return -1;
    const auto found = LayoutCharacters.find({virtualKey, mask});
    if (found == LayoutCharacters.end())
        return 0;
    const int count = std::min(capacity, static_cast<int>(found->second.size()));
    std::copy_n(found->second.begin(), count, out);
    return count;
}

void FakeDesktop::StartTimer(desktop::WindowHandle, uintptr_t id, uint32_t periodMs)
{
    Timers[id] = periodMs;
    TimerCalls.push_back("start " + std::to_string(id) + " " + std::to_string(periodMs));
}

void FakeDesktop::StopTimer(desktop::WindowHandle, uintptr_t id)
{
    Timers.erase(id);
    TimerCalls.push_back("stop " + std::to_string(id));
}

void FakeDesktop::RaiseMinimumTrackingSize(const desktop::Message&, int width, int height)
{
    MinimumTrackingWidth = std::max(MinimumTrackingWidth, width);
    MinimumTrackingHeight = std::max(MinimumTrackingHeight, height);
}

desktop::CursorHandle FakeDesktop::CreateCursorFromImage(const uint8_t* bytes, size_t size)
{
    if (FailCursorImages || !bytes || size == 0)
        return nullptr;
    CursorImages.emplace_back(bytes, bytes + size);
    // Handle numbers come from the image count after the image is added: the first image gives 100
    // and the next gives 101.
    return reinterpret_cast<desktop::CursorHandle>(static_cast<uintptr_t>(99 + CursorImages.size()));
}

bool FakeDesktop::SetClipboardText(desktop::WindowHandle, const std::u16string& units)
{
    if (ClipboardLocked)
        return false;
    Clipboard = units;
    ClipboardHasText = true;
    return true;
}

bool FakeDesktop::GetClipboardText(desktop::WindowHandle, std::u16string& units)
{
    if (ClipboardLocked || !ClipboardHasText)
        return false;
    units = Clipboard;
    return true;
}
