#pragma once

#include "engine/WindowsViewListener.h"

// The desktop player's listener: the IME candidate window, the page's audio
// streams and its client websockets.
class WinDesktopViewListener : public WindowsViewListener {
public:
    void SetIMECandidatePosition(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void OnAudioStreamCreated(int32_t id, int32_t bitDepth, int32_t channels, int32_t sampleRate) override;
    void OnAudioStreamClosed(int32_t id) override;
    void OnAudioStreamPlay(int32_t id) override;
    void OnAudioStreamPause(int32_t id) override;
    void OnAudioDataReceived(int32_t id, int32_t samplesPerChannel, float** channelPlanes,
                             int32_t channelCount) override;
    void OnAudioStreamEnded(int32_t id) override;
    void OnAudioStreamVolumeChanged(int32_t id, float volume) override;
    velmor::IWebSocket* OnCreateWebSocket(velmor::IWebSocketListener* listener, const char* url,
                                          const char* const* protocols, uint32_t protocolCount) override;
    WinDesktopViewListener* Clone() override { return new WinDesktopViewListener(); }
};
