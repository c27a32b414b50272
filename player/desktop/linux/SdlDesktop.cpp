#include "desktop/linux/SdlDesktop.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

namespace desktop {
namespace {

// Without a display server SDL's offscreen driver still makes windows, so
// the player also runs on machines without one.
void ChooseVideoDriver()
{
    if (std::getenv("SDL_VIDEODRIVER") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
        return;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
}

// SDL activates a window it shows unless a hint says otherwise; the hint is
// read during the show and given its previous value back afterwards.
void ShowWithoutActivation(SDL_Window* window)
{
    const char* current = SDL_GetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN);
    const std::optional<std::string> previous = current ? std::optional<std::string>(current) : std::nullopt;
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    SDL_ShowWindow(window);
    if (previous)
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, previous->c_str());
    else
        SDL_ResetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN);
}

int64_t PackSize(int width, int height)
{
    return static_cast<int64_t>((static_cast<uint32_t>(height) & 0xFFFFu) << 16 |
                                (static_cast<uint32_t>(width) & 0xFFFFu));
}

} // namespace

std::unique_ptr<Desktop> CreatePlatformDesktop()
{
    return std::make_unique<SdlDesktop>();
}

SdlDesktop::SdlDesktop()
{
    ChooseVideoDriver();
    // Closing the last window is the player's decision, made from its Close message.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    m_VideoReady = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    m_PadsReady = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

SdlDesktop::~SdlDesktop()
{
    for (const std::unique_ptr<Window>& window : m_Windows) {
        if (window->Native)
            SDL_DestroyWindow(window->Native);
    }
    if (m_ArrowCursor)
        SDL_FreeCursor(m_ArrowCursor);
    for (SDL_Cursor* cursor : m_Cursors)
        SDL_FreeCursor(cursor);
    for (const Pad& pad : m_Pads) {
        if (pad.Controller)
            SDL_GameControllerClose(pad.Controller);
    }
    if (m_PadsReady)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (m_VideoReady)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

void* SdlDesktop::NativeWindowHandle(WindowHandle window)
{
    return NativeWindow(window);
}

SDL_Window* SdlDesktop::NativeWindow(WindowHandle handle) const
{
    const Window* window = Find(handle);
    return window ? window->Native : nullptr;
}

SdlDesktop::Window* SdlDesktop::Find(WindowHandle handle) const
{
    for (const std::unique_ptr<Window>& window : m_Windows) {
        if (window.get() == handle)
            return window.get();
    }
    return nullptr;
}

SdlDesktop::Window* SdlDesktop::FindNative(uint32_t windowId) const
{
    SDL_Window* native = SDL_GetWindowFromID(windowId);
    for (const std::unique_ptr<Window>& window : m_Windows) {
        if (native && window->Native == native)
            return window.get();
    }
    return nullptr;
}

bool SdlDesktop::RegisterWindowClass(const std::string& className, WindowProcedure procedure)
{
    m_Classes[className] = procedure;
    return true;
}

namespace {
// Keeps the GL driver modules a GL window loaded for the process's life. SDL
// unloads its GL library with its last window, and a driver's one-time and
// per-thread state then outlives the driver's code: nothing could name it
// any more (leak reports included), and the next window would load it again.
int PinGLDriverModule(dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    // The process-wide GL function table points into these for the process's life too.
    static const char* const parts[] = {"_dri.so", "mesa", "glapi", "libGL", "libEGL", "libOpenGL"};
    bool gl = false;
    for (const char* part : parts)
        gl = gl || (name && std::strstr(name, part));
    if (gl)
        dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}
} // namespace

WindowHandle SdlDesktop::CreateMainWindow(const WindowCreateParams& params)
{
    const auto windowClass = m_Classes.find(params.ClassName);
    if (!m_VideoReady || windowClass == m_Classes.end())
        return nullptr;
    const uint32_t flags = SDL_WINDOW_HIDDEN | (params.Popup ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE);
    // GL-capable, so that the OpenGL window renderer can draw into it: an
    // OpenGL 4.2 core context with depth 24 and alpha 8. The attributes
    // choose the window's visual, hence before its creation.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_Window* native = SDL_CreateWindow(params.Title.c_str(), params.X, params.Y, params.ClientWidth,
                                          params.ClientHeight, flags | SDL_WINDOW_OPENGL);
    if (native)
        dl_iterate_phdr(&PinGLDriverModule, nullptr);
    // Without OpenGL the window still opens; the window renderer then fails on its own.
    if (!native)
        native =
            SDL_CreateWindow(params.Title.c_str(), params.X, params.Y, params.ClientWidth, params.ClientHeight, flags);
    if (!native)
        return nullptr;
    auto window = std::make_unique<Window>();
    window->Native = native;
    window->Procedure = windowClass->second;
    m_Windows.push_back(std::move(window));
    return m_Windows.back().get();
}

void SdlDesktop::ShowWindow(WindowHandle handle, int showCommand)
{
    Window* window = Find(handle);
    if (!window || !window->Native)
        return;
    // SDL has no size-limit message: the window procedure gets one when the
    // window is shown, and its answer goes to SDL's minimum size.
    m_Posted.push_back({window, MessageId::GetMinMaxInfo, 0, 0});
    if (showCommand == ShowCommand::MinimizedNoActivate) {
        ShowWithoutActivation(window->Native);
        SDL_MinimizeWindow(window->Native);
        return;
    }
    SDL_ShowWindow(window->Native);
    if (showCommand == ShowCommand::Maximized)
        SDL_MaximizeWindow(window->Native);
}

void SdlDesktop::RemoveSizingFrame(WindowHandle handle)
{
    if (Window* window = Find(handle); window && window->Native)
        SDL_SetWindowResizable(window->Native, SDL_FALSE);
}

void SdlDesktop::SetWindowTitle(WindowHandle handle, std::string_view title)
{
    if (Window* window = Find(handle); window && window->Native)
        SDL_SetWindowTitle(window->Native, std::string(title).c_str());
}

void SdlDesktop::SetWindowUserData(WindowHandle handle, void* data)
{
    if (Window* window = Find(handle); window && window->Native)
        window->UserData = data;
}

void* SdlDesktop::GetWindowUserData(WindowHandle handle)
{
    const Window* window = Find(handle);
    return window && window->Native ? window->UserData : nullptr;
}

void SdlDesktop::SetWindowIcons(WindowHandle)
{
    // The program carries no icon resource on this platform.
}

void SdlDesktop::SetArrowCursor()
{
    if (!m_VideoReady)
        return;
    if (!m_ArrowCursor)
        m_ArrowCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (m_ArrowCursor)
        SDL_SetCursor(m_ArrowCursor);
}

ScreenSize SdlDesktop::PrimaryScreenSize()
{
    SDL_DisplayMode mode{};
    if (!m_VideoReady || SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return {};
    return {mode.w, mode.h};
}

bool SdlDesktop::TranslateEvents(Message& message)
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            // An interrupt or the session ending: every window is asked to close.
            for (const std::unique_ptr<Window>& window : m_Windows) {
                if (window->Native)
                    m_Posted.push_back({window.get(), MessageId::Close, 0, 0});
            }
        } else if (event.type == SDL_WINDOWEVENT) {
            Window* window = FindNative(event.window.windowID);
            if (!window)
                continue;
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                m_Posted.push_back({window, MessageId::Close, 0, 0});
            else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                m_Posted.push_back({window, MessageId::Size, 0, PackSize(event.window.data1, event.window.data2)});
            else
                TranslateInput(event);
        } else if (event.type == SDL_DROPBEGIN || event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT ||
                   event.type == SDL_DROPCOMPLETE) {
            TranslateDrop(event);
        } else {
            TranslateInput(event);
        }
        if (!m_Posted.empty()) {
            PostFingers();
            message = m_Posted.front();
            m_Posted.pop_front();
            return true;
        }
    }
    PostFingers();
    if (!m_Posted.empty()) {
        message = m_Posted.front();
        m_Posted.pop_front();
        return true;
    }
    return false;
}

bool SdlDesktop::PeekAndRemoveMessage(Message& message)
{
    PostDueTimers();
    if (!m_Posted.empty()) {
        message = m_Posted.front();
        m_Posted.pop_front();
        return true;
    }
    return m_VideoReady && TranslateEvents(message);
}

void SdlDesktop::TranslateAndDispatch(const Message& message)
{
    Window* window = Find(message.Window);
    if (window && window->Native && window->Procedure)
        window->Procedure(*this, message);
}

int64_t SdlDesktop::DefaultWindowProc(const Message& message)
{
    if (message.Id == MessageId::Close) {
        if (Window* window = Find(message.Window))
            DestroyWindow(*window);
    }
    return 0;
}

void SdlDesktop::DestroyWindow(Window& window)
{
    if (!window.Native)
        return;
    if (window.Procedure)
        window.Procedure(*this, {&window, MessageId::Destroy, 0, 0});
    SDL_DestroyWindow(window.Native);
    window.Native = nullptr;
    window.UserData = nullptr;
}

void SdlDesktop::PostQuitMessage(int exitCode)
{
    m_Posted.push_back({nullptr, MessageId::Quit, static_cast<uint64_t>(static_cast<int64_t>(exitCode)), 0});
}

void SdlDesktop::SetInputContextEnabled(WindowHandle, bool)
{
    // SDL makes characters only while text input is on, so it stays on: the
    // composition events an enabled context would add are not translated
    // (Windows keeps its character messages without an input context too).
    if (m_VideoReady)
        SDL_StartTextInput();
}

void SdlDesktop::SetImeCandidatePosition(int x, int y)
{
    SDL_Rect area{x, y, 0, 0};
    if (m_VideoReady)
        SDL_SetTextInputRect(&area);
}

bool SdlDesktop::InitializeCom()
{
    return true; // no component model to start on this platform
}

void SdlDesktop::UninitializeCom() { }

void SdlDesktop::SuppressFaultDialogs() { }

void SdlDesktop::EnableDpiAwareness() { }

std::unique_ptr<Console> SdlDesktop::OpenConsole(std::shared_ptr<ShutdownRequest>)
{
    return nullptr; // the standard streams already reach the terminal that started the player
}

uint64_t SdlDesktop::MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

void SdlDesktop::SleepUntil(uint64_t monotonicNanoseconds)
{
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(monotonicNanoseconds / 1'000'000'000u);
    deadline.tv_nsec = static_cast<long>(monotonicNanoseconds % 1'000'000'000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) { }
}

} // namespace desktop

namespace desktop {

void SdlDesktop::SetCurrentThreadName(const std::string& name)
{
    // Linux keeps at most 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void SdlDesktop::ReleaseThreadState()
{
    // SDL keeps per-thread state (the current GL context, error texts) that
    // only its own threads free when they end.
    SDL_TLSCleanup();
}

} // namespace desktop

namespace desktop {

void SdlDesktop::StartTimer(WindowHandle window, uintptr_t id, uint32_t periodMs)
{
    StopTimer(window, id);
    const uint64_t period = uint64_t{periodMs} * 1'000'000;
    m_Timers.push_back({window, id, period, MonotonicNanoseconds() + period});
}

void SdlDesktop::StopTimer(WindowHandle window, uintptr_t id)
{
    std::erase_if(m_Timers, [&](const Timer& timer) { return timer.Window == window && timer.Id == id; });
}

void SdlDesktop::PostDueTimers()
{
    const uint64_t now = MonotonicNanoseconds();
    for (Timer& timer : m_Timers) {
        if (now < timer.Due)
            continue;
        m_Posted.push_back({timer.Window, MessageId::Timer, timer.Id, 0});
        timer.Due = now + timer.PeriodNanoseconds;
    }
}

void SdlDesktop::RaiseMinimumTrackingSize(const Message& message, int width, int height)
{
    if (SDL_Window* native = NativeWindow(message.Window)) {
        int currentWidth = 0;
        int currentHeight = 0;
        SDL_GetWindowMinimumSize(native, &currentWidth, &currentHeight);
        SDL_SetWindowMinimumSize(native, std::max(currentWidth, width), std::max(currentHeight, height));
    }
}

} // namespace desktop
