#pragma once

#include "engine/AudioOutput.h"
#include "engine/HttpResources.h"
#include "engine/VelmorApplication.h"
#include "engine/WinDesktopViewListener.h"

#include <memory>

namespace engine {

// The desktop engine host: the engine host plus the HTTP resource handler,
// the audio player with its audio system, and the Asian font folders.
class WinDesktopVelmorApplication : public VelmorApplication {
public:
    WinDesktopVelmorApplication() = default;
    ~WinDesktopVelmorApplication() override;

    bool Initialize(const app::ApplicationSettings& settings) override;
    // Stops the HTTP thread first, then the engine; the handler and libcurl
    // go once the engine is gone.
    void Uninitialize() override;
    // The engine's frame, then the refill of the sounds.
    void Update(double timeMs, app::FrameSlots* frameSlots) override;
    // Every view gets a desktop listener of its own.
    bool CreateViews(app::ApplicationSettings& settings) override;

    // The one audio player the view listeners forward the engine's audio
    // operations to; null where this build has no audio.
    audiosys::AudioPlayer* GetAudioPlayer() const { return m_Audio ? m_Audio->Player() : nullptr; }

private:
    std::unique_ptr<HttpResources> m_Http;
    std::unique_ptr<AudioOutput> m_Audio;
    // The factory of the views made last, bound to the audio player.
    std::unique_ptr<WinDesktopViewListener> m_ListenerPrototype;
};

} // namespace engine
