#pragma once

#include "engine/HttpResources.h"
#include "engine/VelmorApplication.h"
#include "engine/WinDesktopViewListener.h"

#include <memory>

namespace engine {

// The desktop engine host: the engine host plus the HTTP resource handler and
// audio, and the Asian font folders. Audio joins with the engine services;
// until then each start says so once.
class WinDesktopVelmorApplication : public VelmorApplication {
public:
    WinDesktopVelmorApplication() = default;
    ~WinDesktopVelmorApplication() override;

    bool Initialize(const app::ApplicationSettings& settings) override;
    // Stops the HTTP thread first, then the engine; the handler and libcurl
    // go once the engine is gone.
    void Uninitialize() override;
    // Every view gets a desktop listener of its own.
    bool CreateViews(const app::ApplicationSettings& settings) override;

private:
    std::unique_ptr<HttpResources> m_Http;
    WinDesktopViewListener m_ListenerPrototype;
};

} // namespace engine
