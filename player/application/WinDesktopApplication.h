#pragma once

#include "application/Application.h"

namespace app {

class PlayerApplication : public Application {
public:
    using Application::Application;
};

// The desktop application the player runs. Developer keys, dropped files and
// the desktop engine host extend it later.
class WinDesktopApplication : public PlayerApplication {
public:
    using PlayerApplication::PlayerApplication;

    std::unique_ptr<engine::VelmorApplication> CreateEngineApplication() override;
};

} // namespace app
