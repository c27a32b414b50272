#include "engine/WinDesktopViewListener.h"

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
