/*
 * Socket operations called on engine threads copy their arguments and post tasks to the hub, which
 * look the connection up by id under the hub mutex before queuing data or a close. CloseAndRelease
 * also detaches the engine's listener and posts the connection's removal.
 */
#include "websockets/Connection.h"

#include "websockets/WebSocketHub.h"

#include <algorithm>

namespace websockets {
namespace {

// A close frame's payload is at most 125 bytes: the code and 123 of reason.
constexpr unsigned kMaxCloseReason = 123;

Connection::VoidSocketListener g_VoidSocketListener;

} // namespace

Connection::VoidSocketListener& Connection::SharedVoidListener()
{
    return g_VoidSocketListener;
}

// A null listener is replaced by the shared void one, so events never go through a null pointer.
Connection::Connection(WebSocketHub* hub, velmor::ISocketListener* listener, uint64_t id)
    : m_Listener(listener ? listener : &g_VoidSocketListener)
    , m_Hub(hub)
    , m_Id(id)
{
}

Connection::~Connection() = default;

void Connection::Send(const char* data, unsigned length, velmor::websocket::OpCode kind)
{
    PostSend(data, length, kind == velmor::websocket::OpCode::Binary);
}

void Connection::Send(const char* data, unsigned length)
{
    PostSend(data, length, false);
}

// The payload is copied under the connection mutex and posted after it is
// released: posting takes the hub mutex, which comes first.
void Connection::PostSend(const char* data, unsigned length, bool binary)
{
    std::string copy;
    {
        std::lock_guard lock(m_Mutex);
        // Nothing is sent before the socket opens or after it ends; a null pointer is accepted
        // only with length 0, which sends an empty message.
        if (!m_Socket || (!data && length))
            return;
        copy.assign(data ? data : "", length);
    }
    WebSocketHub* hub = m_Hub;
    const uint64_t id = m_Id;
    // The task looks the id up again because the connection may have been removed before the task
    // runs.
    hub->PostTask([hub, id, binary, copy = std::move(copy)]() mutable {
        std::lock_guard hubLock(hub->m_Mutex);
        Connection* connection = hub->Find(id);
        if (connection)
            connection->QueueOutgoing(std::move(copy), binary);
    });
}

void Connection::Close(int code, const char* reason, unsigned reasonLength)
{
    bool open = false;
    {
        std::lock_guard lock(m_Mutex);
        open = m_Socket != nullptr;
    }
    if (open)
        PostClose(code, reason, reasonLength);
}

void Connection::CloseAndRelease(int code, const char* reason, unsigned reasonLength)
{
    bool open = false;
    {
        std::lock_guard lock(m_Mutex);
        // From here no event reaches the engine's listener; RemoveConnection erases a connection
        // only once it is released, on the void listener and without a socket.
        m_Listener = &g_VoidSocketListener;
        m_Released = true;
        open = m_Socket != nullptr;
    }
    if (open)
        PostClose(code, reason, reasonLength);
    WebSocketHub* hub = m_Hub;
    const uint64_t id = m_Id;
    hub->PostTask([hub, id] { hub->RemoveConnection(id); });
}

void Connection::PostClose(int code, const char* reason, unsigned reasonLength)
{
    // Reasons are cut to 123 bytes: one of 200 bytes keeps its first 123.
    std::string copy(reason ? reason : "", reason ? std::min(reasonLength, kMaxCloseReason) : 0);
    WebSocketHub* hub = m_Hub;
    const uint64_t id = m_Id;
    hub->PostTask([hub, id, code, copy = std::move(copy)]() mutable {
        std::lock_guard hubLock(hub->m_Mutex);
        Connection* connection = hub->Find(id);
        if (connection)
            connection->QueueClose(code, std::move(copy));
    });
}

} // namespace websockets
