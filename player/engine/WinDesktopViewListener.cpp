#include "engine/WinDesktopViewListener.h"

#include "engine/VelmorApplication.h"
#include "logging/LogOnce.h"

namespace {

void AudioGap()
{
    LogOnce(velmor::Logging::Warning, "Audio streams of pages are not supported yet");
}

} // namespace

void WinDesktopViewListener::SetIMECandidatePosition(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (Host() && Host()->GetDesktop())
        Host()->GetDesktop()->SetImeCandidatePosition(x + width + 1, y + height - 10);
}

void WinDesktopViewListener::OnAudioStreamCreated(int32_t, int32_t, int32_t, int32_t)
{
    AudioGap();
}

void WinDesktopViewListener::OnAudioStreamClosed(int32_t)
{
    AudioGap();
}

void WinDesktopViewListener::OnAudioStreamPlay(int32_t)
{
    AudioGap();
}

void WinDesktopViewListener::OnAudioStreamPause(int32_t)
{
    AudioGap();
}

void WinDesktopViewListener::OnAudioDataReceived(int32_t, int32_t, float**, int32_t)
{
    AudioGap();
}

void WinDesktopViewListener::OnAudioStreamEnded(int32_t)
{
    AudioGap();
}

void WinDesktopViewListener::OnAudioStreamVolumeChanged(int32_t, float)
{
    AudioGap();
}

velmor::IWebSocket* WinDesktopViewListener::OnCreateWebSocket(velmor::IWebSocketListener*, const char*,
                                                              const char* const*, uint32_t)
{
    LogOnce(velmor::Logging::Warning, "Client websockets are not supported yet");
    return nullptr;
}
