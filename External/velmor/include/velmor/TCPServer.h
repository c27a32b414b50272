#pragma once

#include <cstddef>

// The inspector's TCP server, as the engine sees it: the plug-in exports
// CreateTCPServer and GetResourceData by plain C names (types below); the
// engine loads it at run time. Header-only: nothing here needs the engine
// library.
namespace velmor::server {

// A block of bytes passed between the engine and the server. Whoever
// receives one owns it and ends it with Release.
struct TCPServerData {
    virtual ~TCPServerData() = default;
    // Frees the object; it must not be used afterwards.
    virtual void Release() = 0;
    virtual const char* GetData() const = 0;
    virtual int GetSize() const = 0;
};

// Implemented by the engine. Called only from inside TCPServer::Update, on
// the thread that calls it. Client ids are the server's own and are never
// reused during the server's life.
class IServerHandler {
public:
    // Never called by the server; holds the engine's first slot.
    virtual void Reserved() { }
    virtual void OnConnect(int clientId) = 0;
    // Exactly once per connected client, whoever ended the connection.
    virtual void OnDisconnect(int clientId) = 0;
    // The bytes are the server's and valid only during the call.
    virtual void OnData(int clientId, const char* data, int size) = 0;

protected:
    ~IServerHandler() = default;
};

// The server object. Every operation runs on the engine's thread; the
// sockets live on the server's own thread.
class TCPServer {
public:
    // Stops the server thread, closes every connection, releases every data
    // object still queued and frees the server. The only way to end it; not
    // from inside the handler.
    virtual void Destroy() = 0;
    // Delivers what happened since the last call to the handler, in order:
    // connections, received bytes, disconnections. A call from inside the
    // handler returns at once (the outer call goes on delivering).
    virtual void Update() = 0;
    // Queues the bytes for the client and takes ownership of `data`; it is
    // released once sent, or when the client is gone. Sends to one client
    // arrive in the order queued.
    virtual void Send(int clientId, TCPServerData* data) = 0;
    // Closes the connection once the bytes queued before it are sent; an id
    // that is not connected is ignored.
    virtual void Close(int clientId) = 0;

protected:
    virtual ~TCPServer() = default;
};

// Exported by the plug-in.
using CreateTCPServerFunction = TCPServer* (*)(IServerHandler* handler, int port);
// True when a front-end file has exactly this name ("/devtools/..."); then
// *data and *size give its bytes, which live as long as the plug-in.
// Otherwise false, and neither output is written.
using GetResourceDataFunction = bool (*)(const char* name, const void** data, size_t* size);

} // namespace velmor::server
