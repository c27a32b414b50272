#pragma once

#include "application/Application.h"

#include <string>

namespace app {

class PlayerApplication : public Application {
public:
    using Application::Application;
};

// The desktop application the player runs: the desktop engine host, the
// developer's function keys, leave tracking, DPI changes and dropped pages.
class WinDesktopApplication : public PlayerApplication {
public:
    using PlayerApplication::PlayerApplication;

    std::unique_ptr<engine::VelmorApplication> CreateEngineApplication() override;
    int64_t WindowProc(const desktop::Message& message) override;

    // The inspector in the browser found for it; false when there is none.
    bool LaunchInspector(int32_t port);
    // A dropped page becomes the current view's page, served from its folder.
    void OpenDroppedFile(const std::string& path);

private:
    void OnFunctionKey(int key);
    void WritePageCapture();

    bool m_ViewDebugSwitch = false;
    bool m_SecondViewDebugSwitch = false;
    uint32_t m_CaptureSwitchValue = 0;
    bool m_TrackingMouseLeave = false;
};

} // namespace app
