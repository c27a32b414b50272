#pragma once

#include "engine/WindowsViewListener.h"

#include <memory>

namespace audiosys {
class AudioPlayer;
}
namespace websockets {
class WebSocketHub;
}

// The desktop player's listener: the IME candidate window, the page's audio
// streams (through the host's one audio player) and its client websockets
// (through a hub of this listener's own, made at the first socket).
class WinDesktopViewListener : public WindowsViewListener {
public:
    // `audio` is not owned and may be null (the streams are then ignored).
    explicit WinDesktopViewListener(audiosys::AudioPlayer* audio = nullptr);
    // Closes this view's websockets and stops their network thread.
    ~WinDesktopViewListener() override;
    WinDesktopViewListener(const WinDesktopViewListener&) = delete;
    WinDesktopViewListener& operator=(const WinDesktopViewListener&) = delete;

    void SetIMECandidatePosition(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void OnAudioStreamCreated(int32_t id, int32_t bitDepth, int32_t channels, int32_t sampleRate) override;
    void OnAudioStreamClosed(int32_t id) override;
    void OnAudioStreamPlay(int32_t id) override;
    void OnAudioStreamPause(int32_t id) override;
    void OnAudioDataReceived(int32_t id, int32_t samplesPerChannel, float** channelPlanes,
                             int32_t channelCount) override;
    void OnAudioStreamEnded(int32_t id) override;
    void OnAudioStreamVolumeChanged(int32_t id, float volume) override;
    velmor::IClientSideSocket* OnCreateWebSocket(velmor::ISocketListener* listener, const char* url,
                                                 const char* const* protocols, uint32_t protocolCount) override;
    // Same audio player, a hub of its own.
    WinDesktopViewListener* Clone() override { return new WinDesktopViewListener(m_Audio); }

private:
    // Defined beside the hub's own code, so builds without websockets need none.
    struct HubDeleter {
        void operator()(websockets::WebSocketHub* hub) const;
    };

    audiosys::AudioPlayer* m_Audio;
    std::unique_ptr<websockets::WebSocketHub, HubDeleter> m_Hub;
};
