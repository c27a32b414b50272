/*
 * Audio-stream callbacks for builds without page audio: each one ignores its arguments and only
 * reports the gap through AudioGap.
 */
#include "engine/WinDesktopViewListener.h"

#include "logging/LogOnce.h"

#include <velmor/Interfaces.h>

namespace {

void AudioGap()
{
    // One shared warning text serves all seven callbacks below, logged through LogOnce at warning
    // level.
    LogOnce(velmor::Logging::Warning, "Audio streams of pages are not supported yet");
}

} // namespace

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
