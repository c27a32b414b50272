#pragma once

#include "threading/TaskQueue.h"

#include <velmor/WebSockets.h>

#include <uv.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct lws;
struct lws_context;

namespace websockets {

class Connection;

struct HubOptions {
    // A connect that has not opened by then fails.
    unsigned ConnectTimeoutSeconds = 5;
    // Certificate authorities that verify "wss://" peers (a PEM file); empty:
    // the system's.
    std::string CAFile;
    // Longer messages close the connection with 1009.
    size_t MaxMessageBytes = 16u << 20;
};

// Client websockets over one event loop on a network thread of their own.
// Engine threads create sockets and call them; everything that touches the
// network runs on the network thread as tasks, started by a 16 ms timer.
// Lock order: the hub mutex before a connection's, never the reverse.
class WebSocketHub {
public:
    explicit WebSocketHub(HubOptions options = {});
    // Shutdown. Never on the hub's own network thread.
    virtual ~WebSocketHub();
    WebSocketHub(const WebSocketHub&) = delete;
    WebSocketHub& operator=(const WebSocketHub&) = delete;

    // A socket connecting to `url` ("ws://" or "wss://") offering the
    // protocols; returned at once, not yet open. Owned by the hub.
    virtual velmor::IClientSideSocket* CreateSocket(velmor::ISocketListener* listener, const char* url,
                                                    const char** protocols, unsigned count);

    // Closes every socket without waiting for the peers or telling the
    // engine (its listeners may be gone with the view), stops the network
    // thread and deletes the connections. Later sockets never open.
    void Shutdown();

    // Runs `task` on the network thread within about 16 ms, in posting order.
    void PostTask(app::TaskQueue::Task task);
    // Connections not yet deleted.
    size_t ConnectionCount();

private:
    friend class Connection;

    static int Callback(lws* socket, int reason, void* user, void* in, size_t length);
    void NetworkThread();
    void RunTasks();
    void ConnectTask(uint64_t id, const std::string& url, const std::string& protocols);
    void RemoveConnection(uint64_t id);
    void StopTask();
    // Hub mutex held.
    Connection* Find(uint64_t id);
    Connection* ConnectionOf(lws* socket);

    int OnConnected(lws* socket);
    int OnReceive(lws* socket, const char* data, size_t length);
    // Connection mutex held. Closes with `code` from the writable callback:
    // the library's receive path must not be left mid-frame.
    void FailConnection(Connection& connection, lws* socket, int code, const char* reason);
    int OnWritable(lws* socket);
    void OnPeerClose(lws* socket, const unsigned char* payload, size_t length);
    // `socket` null: a connect that failed before the library took it.
    void OnError(lws* socket, uint64_t knownId = 0);
    void OnDisconnected(lws* socket);
    void OnSocketDestroyed(lws* socket);

    const HubOptions m_Options;
    lws_context* m_Context = nullptr;
    uv_loop_t m_Loop{};
    uv_timer_t m_Timer{};
    std::vector<std::unique_ptr<Connection>> m_Connections; // m_Mutex
    std::deque<app::TaskQueue::Task> m_Tasks;                // m_Mutex
    std::thread m_Thread;
    std::recursive_mutex m_Mutex;
    uint64_t m_NextId = 1;  // m_Mutex
    bool m_Stopped = false; // m_Mutex
};

} // namespace websockets
