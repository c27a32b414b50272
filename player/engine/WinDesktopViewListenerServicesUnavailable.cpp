/*
 * Listener members for builds with neither page audio nor client websockets. The constructor only
 * keeps the audio pointer, every audio callback logs the same warning through AudioGap, and
 * OnCreateWebSocket logs its own warning and returns no socket. The hub pointer is never set here,
 * so the empty HubDeleter has nothing to free.
 */
#include "engine/WinDesktopViewListener.h"

#include "logging/LogOnce.h"

#include <velmor/Interfaces.h>

namespace {

void AudioGap()
{
    LogOnce(velmor::Logging::Warning, "Audio streams of pages are not supported yet");
}

} // namespace

// This build has no hub: nothing to delete.
void WinDesktopViewListener::HubDeleter::operator()(websockets::WebSocketHub*) const { }

// The audio pointer is kept even though these callbacks never use it, so Clone still passes it on.
WinDesktopViewListener::WinDesktopViewListener(audiosys::AudioPlayer* audio)
    : m_Audio(audio)
{
}

// There is nothing to close, since no hub is ever made in this build.
WinDesktopViewListener::~WinDesktopViewListener() = default;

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

velmor::IClientSideSocket* WinDesktopViewListener::OnCreateWebSocket(velmor::ISocketListener*, const char*,
                                                                     const char* const*, uint32_t)
{
    LogOnce(velmor::Logging::Warning, "Client websockets are not supported yet");
    return nullptr;
}
