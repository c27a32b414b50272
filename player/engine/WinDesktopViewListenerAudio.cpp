/*
 * Forwards each audio-stream event of a view to the shared audio player by stream id, and does
 * nothing when no player was given. The sample rate goes on as a float, a pause stops the stream,
 * and a close stops it before closing it.
 */
#include "engine/WinDesktopViewListener.h"

#include "audio/AudioPlayer.h"

void WinDesktopViewListener::OnAudioStreamCreated(int32_t id, int32_t bitDepth, int32_t channels, int32_t sampleRate)
{
    if (m_Audio)
        m_Audio->CreateStream(id, bitDepth, channels, static_cast<float>(sampleRate));
}

void WinDesktopViewListener::OnAudioStreamClosed(int32_t id)
{
    if (!m_Audio)
        return;
    // The same stop that a pause uses runs first, so a stream that is still playing is halted
    // before CloseStream sees it.
    m_Audio->StopStream(id);
    m_Audio->CloseStream(id);
}

void WinDesktopViewListener::OnAudioStreamPlay(int32_t id)
{
    if (m_Audio)
        m_Audio->PlayStream(id);
}

void WinDesktopViewListener::OnAudioStreamPause(int32_t id)
{
    if (m_Audio)
        m_Audio->StopStream(id);
}

void WinDesktopViewListener::OnAudioDataReceived(int32_t id, int32_t samplesPerChannel, float** channelPlanes,
                                                 int32_t channelCount)
{
    if (m_Audio)
        m_Audio->AppendStreamData(id, samplesPerChannel, channelPlanes, channelCount);
}

void WinDesktopViewListener::OnAudioStreamEnded(int32_t id)
{
    if (m_Audio)
        m_Audio->MarkStreamEnded(id);
}

void WinDesktopViewListener::OnAudioStreamVolumeChanged(int32_t id, float volume)
{
    if (m_Audio)
        m_Audio->SetStreamVolume(id, volume);
}
