#pragma once

#include "engine/VelmorApplication.h"

// The desktop engine host: the engine host plus the HTTP resource handler and
// audio, and the Asian font folders. HTTP and audio join with the engine
// services; until then each start says so once.
class WinDesktopVelmorApplication : public VelmorApplication {
public:
    bool Initialize(const ApplicationSettings& settings) override;
};
