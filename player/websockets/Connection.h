#pragma once

#include "websockets/Utf8Validator.h"

#include <velmor/WebSockets.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

struct lws;

namespace websockets {

class WebSocketHub;

// One client websocket of a hub. The engine's threads call the socket
// operations, which only copy and hand work to the hub's network thread;
// the hub deletes the connection once it is closed and released.
class Connection : public velmor::IClientSideSocket {
public:
    // Keeps the engine's default for every event; a released connection
    // talks to it instead of the engine's listener.
    class VoidSocketListener : public velmor::ISocketListener {};
    static VoidSocketListener& SharedVoidListener();

    Connection(WebSocketHub* hub, velmor::ISocketListener* listener, uint64_t id);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Send(const char* data, unsigned length, velmor::websocket::OpCode kind) override;
    void Send(const char* data, unsigned length) override;
    int QueryValue() override { return 0; }
    const char* QueryText() override { return "unknown"; }
    void Close(int code, const char* reason, unsigned reasonLength) override;
    void CloseAndRelease(int code, const char* reason, unsigned reasonLength) override;

private:
    friend class WebSocketHub;

    struct Outgoing {
        std::string Data;
        bool Binary = false;
    };

    void PostSend(const char* data, unsigned length, bool binary);
    void PostClose(int code, const char* reason, unsigned reasonLength);
    // Network thread, hub mutex held.
    void QueueOutgoing(std::string data, bool binary);
    void QueueClose(int code, std::string reason);

    std::recursive_mutex m_Mutex;
    velmor::ISocketListener* m_Listener; // m_Mutex
    lws* m_Socket = nullptr;             // m_Mutex; set and cleared on the network thread
    WebSocketHub* const m_Hub;
    bool m_Released = false; // m_Mutex
    // The library knows the connection by this id, never by its address.
    const uint64_t m_Id;

    // Network thread only.
    std::deque<Outgoing> m_Outgoing;
    bool m_CloseRequested = false;
    bool m_CloseSent = false;
    int m_CloseCode = 0;
    std::string m_CloseReason;
    std::string m_Message;
    Utf8Validator m_MessageText;
    bool m_MessageBinary = false;
    // The peer broke the protocol: what it sends is dropped until the close
    // that says so has gone out and the connection ends.
    bool m_Failing = false;
    bool m_PeerClosed = false;
    unsigned m_PeerCloseCode = 0;
    std::string m_PeerCloseReason;
    bool m_InMessage = false;
    bool m_ErrorReported = false;
    bool m_Opened = false;
};

} // namespace websockets
