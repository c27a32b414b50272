#pragma once

#include <cstdint>

// Client websockets: the engine asks its host for a socket (the view
// listener's OnCreateWebSocket), gets an IClientSideSocket back and hears of
// it through its ISocketListener.
namespace velmor {

namespace websocket {
// Frame kinds, by their values on the wire.
enum class OpCode : uint8_t {
    Continuation = 0,
    Text = 1,
    Binary = 2,
    Close = 8,
    Ping = 9,
    Pong = 10,
};
} // namespace websocket

// What the engine hears of one socket, on the host's network thread. The
// bodies are the engine's own behaviour: they ignore the event.
class ISocketListener {
public:
    virtual ~ISocketListener() = default;
    virtual void OnMessage(const char* /*data*/, unsigned /*length*/, websocket::OpCode /*kind*/) {}
    virtual void OnMessage(const char* /*data*/, unsigned /*length*/) {}
    virtual void OnClose(unsigned /*code*/, const char* /*reason*/, unsigned /*length*/) {}
    virtual void OnError(const char* /*message*/, unsigned /*length*/) {}
    virtual void OnOpen() {}
};

// A client websocket the host made; any engine thread may call it.
class IClientSideSocket {
public:
    virtual ~IClientSideSocket() = default;
    virtual void Send(const char* data, unsigned length, websocket::OpCode kind) = 0;
    // A text message.
    virtual void Send(const char* data, unsigned length) = 0;
    virtual int QueryValue() = 0;
    virtual const char* QueryText() = 0;
    virtual void Close(int code, const char* reason, unsigned reasonLength) = 0;
    // Closes, and the engine neither uses the socket nor hears of it again.
    virtual void CloseAndRelease(int code, const char* reason, unsigned reasonLength) = 0;
};

} // namespace velmor
