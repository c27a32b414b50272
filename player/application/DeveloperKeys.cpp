// The desktop window procedure: developer function keys, leave tracking, DPI
// changes and dropped pages, before the application's own handling.
#include "application/WinDesktopApplication.h"

#include "engine/VelmorApplication.h"
#include "logging/Log.h"

#include <velmor/Library.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#ifndef PLAYER_DOCUMENTATION_URL
#define PLAYER_DOCUMENTATION_URL "https://localhost/player/documentation/"
#endif

namespace app {

namespace {

namespace Id = desktop::MessageId;
namespace Key = desktop::VirtualKey;

// Milliseconds since 1970, as the developer files are numbered.
std::string FileNumber()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Truncates any earlier file of that name; a null text writes an empty file.
void WriteText(const char* fileName, const char* text)
{
    std::ofstream file(fileName, std::ios::trunc);
    file << (text ? text : "");
}

// Takes the engine's text and releases it after writing, so callers must not touch it again; a
// null text creates no file at all.
void WriteDebugText(const char* fileName, velmor::DebugText* text)
{
    if (!text)
        return;
    WriteText(fileName, text->GetText());
    text->Release();
}

// Writes the blob's bytes in binary mode so no line endings are translated, then releases the
// blob; a null capture creates no file.
void WriteCapture(const std::string& fileName, velmor::CaptureBlob* capture)
{
    if (!capture)
        return;
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(capture->GetData()), static_cast<std::streamsize>(capture->GetSize()));
    file.close();
    capture->Release();
}

// Render thread: the engine delivers captures from the frame it paints.
void OnFrameCaptured(void* flag, velmor::CaptureBlob* capture)
{
    // The flag is only tested against null: any non-null pointer adds a suffix before the
    // extension, and its value is never read.
    WriteCapture("CapturedFrame-" + FileNumber() + (flag ? "-obfuscated" : "") + ".rend", capture);
}

void OnBackendCaptured(void*, velmor::CaptureBlob* capture)
{
    WriteCapture("BackendCapturedBuffers-" + FileNumber() + ".buff", capture);
}

// Runs the tool, then releases it; a null tool is skipped without error.
void RunDebugTool(velmor::DebugTool* tool)
{
    if (!tool)
        return;
    tool->Run();
    tool->Release();
}

} // namespace

int64_t WinDesktopApplication::WindowProc(const desktop::Message& message)
{
    switch (message.Id) {
    // Only F1 through F12 reach OnFunctionKey, and the message still goes on to
    // Application::WindowProc below.
    case Id::KeyDown:
        if (message.WParam >= static_cast<uint64_t>(Key::F1) && message.WParam <= static_cast<uint64_t>(Key::F12))
            OnFunctionKey(static_cast<int>(message.WParam));
        break;
    case Id::MouseMove:
        // Leave tracking is requested once per entry into the window: the flag stays set until
        // MouseLeave clears it, so a stream of moves asks only once.
        if (!m_TrackingMouseLeave) {
            m_TrackingMouseLeave = true;
            GetDesktop().TrackMouseLeave(message.Window);
        }
        break;
    case Id::MouseLeave:
        m_TrackingMouseLeave = false;
        break;
    case Id::DpiChanged:
        // Handled here alone: returning 0 keeps the message from Application::WindowProc.
        GetDesktop().ApplySuggestedRectangle(message);
        return 0;
    case Id::DropFiles: {
        const std::vector<std::string> files = GetDesktop().ReadDroppedFiles(message);
        // With zero or one file, the single file is tried, the drop is finished and the default
        // procedure answers, bypassing Application::WindowProc. With two or more, only a console
        // note is printed and the message goes on to Application::WindowProc.
        if (files.size() < 2) {
            if (!files.empty())
                OpenDroppedFile(files.front());
            GetDesktop().FinishDrop(message);
            return GetDesktop().DefaultWindowProc(message);
        }
        std::cout << "Dragging & dropping more than one file is unsupported.\r\n" << std::flush;
        break;
    }
    default:
        break;
    }
    return Application::WindowProc(message);
}

// Modifier state is read when the key arrives, and nothing happens without an engine host. The
// view is the current one and may be null, so each case checks it where it needs it.
void WinDesktopApplication::OnFunctionKey(int key)
{
    desktop::Desktop& desktop = GetDesktop();
    const bool shift = desktop.IsKeyHeld(Key::Shift);
    const bool ctrl = desktop.IsKeyHeld(Key::Control);
    engine::VelmorApplication* host = EngineHost();
    if (!host)
        return;
    velmor::View* view = host->ViewAt(host->CurrentViewIndex());
    // Maps the key to its number as the cases use it: F1 gives 1 and F12 gives 12; F5 matches no
    // case.
    switch (key - Key::F1 + 1) {
    case 1:
        if (shift) {
            if (view)
                WriteDebugText("debug_dom_tree.log", view->GetDebugDump(6));
        } else {
            desktop.OpenInDefaultBrowser(PLAYER_DOCUMENTATION_URL);
        }
        break;
    case 2:
        if (shift) {
            host->WriteCacheAndMemoryStats();
        } else if (velmor::Library* library = host->GetLibrary()) {
            RunDebugTool(library->GetDebugToolA());
            RunDebugTool(library->GetDebugToolB());
        }
        break;
    case 3:
        if (shift) {
            ToggleVSync();
        } else if (view) {
            m_ViewDebugSwitch = !m_ViewDebugSwitch;
            view->SetDebugSwitch(m_ViewDebugSwitch);
        }
        break;
    case 4:
        host->RepaintCurrentViewOnce();
        if (view) {
            // Any non-null flag names the file as obfuscated.
            static char obfuscated;
            // Shift takes precedence: Shift gives mode 2, Ctrl alone gives 1 and neither gives 0;
            // either modifier also sets the flag.
            view->RequestFrameCapture(shift || ctrl ? &obfuscated : nullptr, OnFrameCaptured,
                                      shift ? 2 : ctrl ? 1 : 0);
        }
        break;
    case 6:
        if (shift) {
            // Writes one image name per line until Next returns null, then releases the list; with
            // no view or no list, no file is written.
            if (velmor::NameList* names = view ? view->GetUsedImages(3) : nullptr) {
                std::ofstream file("UsedImages.txt", std::ios::trunc);
                while (const char* name = names->Next())
                    file << name << '\n';
                names->Release();
            }
        } else {
            host->NextView();
        }
        break;
    case 7:
        if (shift && view) {
            m_SecondViewDebugSwitch = !m_SecondViewDebugSwitch;
            view->SetSecondDebugSwitch(m_SecondViewDebugSwitch);
        }
        RequestFrameCapture();
        break;
    case 8:
        if (shift)
            RequestRenderingResourceDrop();
        if (ctrl && view)
            view->RequestBackendCapture(nullptr, OnBackendCaptured);
        break;
    case 9:
        if (shift) {
            // Flips between 0 and 1, then hands the new value and the current view, which may be
            // null, to the library's capture object.
            m_CaptureSwitchValue = m_CaptureSwitchValue == 0 ? 1 : 0;
            velmor::Library* library = host->GetLibrary();
            // Kind 5 is the per-view capture switch.
            if (auto* capture = library ? static_cast<velmor::ViewCaptureSwitch*>(library->GetFrameCaptureObject(5))
                                        : nullptr)
                capture->SetViewValue(view, m_CaptureSwitchValue);
        } else {
            // With a render thread, the views are rebuilt through the handshake in
            // RecreateViewsOnRenderThread. Afterwards the used image ids are cleared and sizes
            // pushed again, which only acts if the scaled client size changed.
            if (IsMultithreaded())
                RecreateViewsOnRenderThread();
            else
                RecreateViews();
            FileResourceHandler().ClearUsedImageIds();
            UpdateViewSizes();
        }
        break;
    case 10:
        if (ctrl && view)
            WritePageCapture();
        break;
    case 11:
        // Ctrl wins over Shift: Ctrl+Shift+F11 toggles tracing with 2, and Ctrl+F11 with 1.
        if (ctrl)
            host->ToggleTracing(shift ? 2 : 1);
        else if (shift) {
            if (view)
                WriteDebugText("debug_stacking_contexts.json", view->GetStackingContextsDump());
        } else {
            ToggleRenderTargetBitDepth();
        }
        break;
    case 12:
        // The message box appears only when no inspector browser is found; a browser that fails to
        // start is logged in LaunchInspector instead.
        if (!LaunchInspector(Settings().DebuggerPort))
            desktop.ShowMessageBox(Window(),
                                   "The Dev tools run inside Google Chrome but you don't have Chrome installed. "
                                   "Please install Chrome first.",
                                   "Failed to launch the Dev tools!");
        break;
    default:
        break;
    }
}

void WinDesktopApplication::WritePageCapture()
{
    std::error_code error;
    // A failure to create the folder is reported, but the capture is still taken and written.
    if (!std::filesystem::is_directory("PageCaptures", error) &&
        !std::filesystem::create_directory("PageCaptures", error))
        std::cerr << "Could not create directory PageCaptures" << std::endl;
    velmor::View* view = EngineHost()->ViewAt(EngineHost()->CurrentViewIndex());
    velmor::CaptureBlob* blob = view ? view->CapturePage() : nullptr;
    if (!blob)
        return;
    std::ofstream file("PageCaptures/PageResourceCapture-" + FileNumber() + ".pcap", std::ios::binary);
    file.write(static_cast<const char*>(blob->GetData()), static_cast<std::streamsize>(blob->GetSize()));
    file.close();
    blob->Release();
}

bool WinDesktopApplication::LaunchInspector(int32_t port)
{
    const std::string browser = GetDesktop().FindInspectorBrowser();
    if (browser.empty())
        return false;
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    unsigned long error = 0;
    if (!GetDesktop().StartDetachedProcess(browser, url, error))
        LogProcessStartFailure(error, "\"" + browser + "\" \"" + url + "\"");
    // True once a browser was found, whether or not it started.
    return true;
}

void WinDesktopApplication::OpenDroppedFile(const std::string& path)
{
    constexpr std::string_view Page = ".html";
    // The suffix test is case-sensitive: 'page.html' passes, while 'page.HTML' and 'page.htm' do
    // not. The size check keeps the compare in range for short paths.
    if (path.size() < Page.size() || path.compare(path.size() - Page.size(), Page.size(), Page) != 0) {
        std::cout << "Dragging & dropping works only for .html files.\r\n" << std::flush;
        return;
    }
    const size_t first = path.find('/');
    // Needs at least two '/': 'C:/page.html' has one and is refused, while 'C:/site/page.html' has
    // two.
    if (first == std::string::npos || path.find('/', first + 1) == std::string::npos) {
        std::cout << "Dragging & dropping doesn't work from drive's root.\r\n" << std::flush;
        return;
    }
    // Only the page's own folder is served: a drive's root would open every
    // file on it to the page. "./" keeps the name a file, not a folder.
    const size_t last = path.rfind('/');
    FileResourceHandler().SetRootPath(path.substr(0, last + 1).c_str());
    engine::VelmorApplication* host = EngineHost();
    if (velmor::View* view = host ? host->ViewAt(host->CurrentViewIndex()) : nullptr)
        view->LoadURL(("tolq://./" + path.substr(last + 1)).c_str());
}

} // namespace app
