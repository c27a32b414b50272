#include "engine/WinDesktopViewListener.h"

#include "audio/AudioPlayer.h"
#include "websockets/WebSocketHub.h"

void WinDesktopViewListener::HubDeleter::operator()(websockets::WebSocketHub* hub) const
{
    delete hub;
}

WinDesktopViewListener::WinDesktopViewListener(audiosys::AudioPlayer* audio)
    : m_Audio(audio)
{
}

WinDesktopViewListener::~WinDesktopViewListener() = default;

void WinDesktopViewListener::OnAudioStreamCreated(int32_t id, int32_t bitDepth, int32_t channels, int32_t sampleRate)
{
    if (m_Audio)
        m_Audio->CreateStream(id, bitDepth, channels, static_cast<float>(sampleRate));
}

void WinDesktopViewListener::OnAudioStreamClosed(int32_t id)
{
    if (!m_Audio)
        return;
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

velmor::IClientSideSocket* WinDesktopViewListener::OnCreateWebSocket(velmor::ISocketListener* listener,
                                                                     const char* url, const char* const* protocols,
                                                                     uint32_t protocolCount)
{
    // Made at the page's first socket: every hub holds a network thread, and
    // the websocket library leaves its certificate store behind when one of
    // two live hubs goes, so views without websockets start none.
    if (!m_Hub)
        m_Hub.reset(new websockets::WebSocketHub());
    // The hub only reads the protocol texts.
    return m_Hub->CreateSocket(listener, url, const_cast<const char**>(protocols), protocolCount);
}
