#pragma once

#include "engine/VelmorApplication.h"

namespace engine {

// The desktop engine host: the engine host plus the HTTP resource handler and
// audio, and the Asian font folders. HTTP and audio join with the engine
// services; until then each start says so once.
class WinDesktopVelmorApplication : public VelmorApplication {
public:
    bool Initialize(const app::ApplicationSettings& settings) override;
};

} // namespace engine
