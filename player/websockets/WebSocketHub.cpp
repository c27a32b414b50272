#include "websockets/WebSocketHub.h"

#include "websockets/Connection.h"
#ifdef _WIN32
#include "websockets/WindowsRootCertificates.h"
#endif

#include <libwebsockets.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace websockets {
namespace {

constexpr uint64_t kTaskPeriodMs = 16;
#ifndef _WIN32
constexpr const char* kSystemCAFile = "/etc/ssl/certs/ca-certificates.crt";
#endif
constexpr const char* kErrorText = "unknown";
constexpr unsigned kErrorLength = 7;
// No close frame came: the connection ended abnormally.
constexpr unsigned kAbnormalClose = 1006;
// The library's write kind for a close frame (its public header leaves it
// out: the value between http 3 and ping 5).
constexpr auto kWriteClose = static_cast<lws_write_protocol>(4);

void* IdToUserData(uint64_t id)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

uint64_t IdOf(lws* socket)
{
    return socket ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(lws_get_opaque_user_data(socket))) : 0;
}

// The library sets up and tears down the TLS library's global state with each
// context: hubs on other threads must not do so at the same time.
std::mutex& LibraryLifetimeMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

void Connection::QueueOutgoing(std::string data, bool binary)
{
    std::lock_guard lock(m_Mutex);
    // A failing connection sends nothing more than its close.
    if (!m_Socket || m_Failing)
        return;
    m_Outgoing.push_back({std::move(data), binary});
    lws_callback_on_writable(m_Socket);
}

void Connection::QueueClose(int code, std::string reason)
{
    std::lock_guard lock(m_Mutex);
    if (!m_Socket || m_CloseRequested)
        return;
    m_CloseRequested = true;
    m_CloseCode = code;
    m_CloseReason = std::move(reason);
    lws_callback_on_writable(m_Socket);
}

WebSocketHub::WebSocketHub(HubOptions options)
    : m_Options(std::move(options))
{
    // Failures reach the engine as OnError; the library writes no lines.
    lws_set_log_level(0, nullptr);
    // The thread sets the library up (loading the certificate authorities
    // takes a while): sockets asked for meanwhile wait in the task queue.
    m_Thread = std::thread([this] { NetworkThread(); });
}

WebSocketHub::~WebSocketHub()
{
    Shutdown();
}

int WebSocketHub::Callback(lws* socket, int reason, void*, void* in, size_t length)
{
    auto* hub = static_cast<WebSocketHub*>(lws_context_user(lws_get_context(socket)));
    if (!hub)
        return 0;
    switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        return hub->OnConnected(socket);
    case LWS_CALLBACK_CLIENT_RECEIVE:
        return hub->OnReceive(socket, static_cast<const char*>(in), length);
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return hub->OnWritable(socket);
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
        hub->OnPeerClose(socket, static_cast<const unsigned char*>(in), length);
        return 0;
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        hub->OnError(socket);
        // Some failures (a refused certificate) leave the library holding
        // the connection until its time-out: it goes now.
        if (socket)
            lws_set_timeout(socket, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        return 0;
    case LWS_CALLBACK_CLIENT_CLOSED:
        hub->OnDisconnected(socket);
        return 0;
    case LWS_CALLBACK_WSI_DESTROY:
        hub->OnSocketDestroyed(socket);
        return 0;
    default:
        return 0;
    }
}

void WebSocketHub::NetworkThread()
{
    uv_loop_init(&m_Loop);
    static const lws_protocols protocols[] = {
        {"velmor-client", [](lws* s, lws_callback_reasons r, void* u, void* in, size_t len) {
             return Callback(s, static_cast<int>(r), u, in, len);
         }, 0, 0, 0, nullptr, 0},
        {nullptr, nullptr, 0, 0, 0, nullptr, 0},
    };
    void* loops[] = {&m_Loop};
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    info.options = LWS_SERVER_OPTION_LIBUV | LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.foreign_loops = loops;
    info.user = this;
    // Cleared by the library once its destruction has finished.
    info.pcontext = &m_Context;
    info.connect_timeout_secs = m_Options.ConnectTimeoutSeconds;
    info.timeout_secs = m_Options.ConnectTimeoutSeconds;
#ifdef _WIN32
    // The TLS library cannot read the Windows store: its authorities are
    // handed over as PEM, read afresh for each hub (the user may change them).
    const std::string systemAuthorities = m_Options.CAFile.empty() ? WindowsRootCertificatesPem() : std::string();
    if (m_Options.CAFile.empty()) {
        info.client_ssl_ca_mem = systemAuthorities.data();
        info.client_ssl_ca_mem_len = static_cast<unsigned>(systemAuthorities.size());
    } else {
        info.client_ssl_ca_filepath = m_Options.CAFile.c_str();
    }
#else
    info.client_ssl_ca_filepath = m_Options.CAFile.empty() ? kSystemCAFile : m_Options.CAFile.c_str();
#endif
    {
        std::lock_guard lifetime(LibraryLifetimeMutex());
        m_Context = lws_create_context(&info);
    }

    uv_timer_init(&m_Loop, &m_Timer);
    m_Timer.data = this;
    uv_timer_start(
        &m_Timer, [](uv_timer_t* timer) { static_cast<WebSocketHub*>(timer->data)->RunTasks(); }, kTaskPeriodMs,
        kTaskPeriodMs);

    uv_run(&m_Loop, UV_RUN_DEFAULT);
    // On a foreign loop the library finishes its destruction once its
    // handles have closed, when asked again.
    if (m_Context) {
        {
            std::lock_guard lifetime(LibraryLifetimeMutex());
            lws_context_destroy(m_Context);
        }
        uv_run(&m_Loop, UV_RUN_DEFAULT);
    }
    for (int i = 0; i < 100 && uv_loop_close(&m_Loop) == UV_EBUSY; ++i)
        uv_run(&m_Loop, UV_RUN_NOWAIT);
}

void WebSocketHub::RunTasks()
{
    for (;;) {
        std::deque<app::TaskQueue::Task> tasks;
        {
            std::lock_guard lock(m_Mutex);
            tasks.swap(m_Tasks);
        }
        if (tasks.empty())
            return;
        for (auto& task : tasks)
            task();
    }
}

void WebSocketHub::PostTask(app::TaskQueue::Task task)
{
    std::lock_guard lock(m_Mutex);
    m_Tasks.push_back(std::move(task));
}

size_t WebSocketHub::ConnectionCount()
{
    std::lock_guard lock(m_Mutex);
    return m_Connections.size();
}

velmor::IClientSideSocket* WebSocketHub::CreateSocket(velmor::ISocketListener* listener, const char* url,
                                                      const char** protocols, unsigned count)
{
    Connection* connection = nullptr;
    uint64_t id = 0;
    {
        std::lock_guard lock(m_Mutex);
        id = m_NextId++;
        m_Connections.push_back(std::make_unique<Connection>(this, listener, id));
        connection = m_Connections.back().get();
    }
    std::string joined;
    for (unsigned i = 0; protocols && i < count; ++i) {
        if (!protocols[i])
            continue;
        if (!joined.empty())
            joined += ',';
        joined += protocols[i];
    }
    PostTask([this, id, target = std::string(url ? url : ""), joined] { ConnectTask(id, target, joined); });
    return connection;
}

Connection* WebSocketHub::Find(uint64_t id)
{
    auto found = std::find_if(m_Connections.begin(), m_Connections.end(),
                              [id](const auto& connection) { return connection->m_Id == id; });
    return found == m_Connections.end() ? nullptr : found->get();
}

Connection* WebSocketHub::ConnectionOf(lws* socket)
{
    const uint64_t id = IdOf(socket);
    if (!id)
        return nullptr;
    std::lock_guard lock(m_Mutex);
    return Find(id);
}

void WebSocketHub::ConnectTask(uint64_t id, const std::string& url, const std::string& protocols)
{
    std::lock_guard hubLock(m_Mutex);
    Connection* connection = Find(id);
    if (!connection || m_Stopped)
        return;
    std::vector<char> parsed(url.begin(), url.end());
    parsed.push_back('\0');
    const char* scheme = nullptr;
    const char* address = nullptr;
    const char* path = nullptr;
    int port = 0;
    lws* socket = nullptr;
    if (m_Context && !m_Stopped && lws_parse_uri(parsed.data(), &scheme, &address, &port, &path) == 0 && *address) {
        const bool secure = strcasecmp(scheme, "wss") == 0;
        if (secure || strcasecmp(scheme, "ws") == 0) {
            const std::string fullPath = std::string("/") + path;
            const std::string host =
                port == (secure ? 443 : 80) ? std::string(address) : std::string(address) + ":" + std::to_string(port);
            lws_client_connect_info info;
            std::memset(&info, 0, sizeof info);
            info.context = m_Context;
            info.address = address;
            info.port = port;
            info.path = fullPath.c_str();
            info.host = host.c_str();
            info.protocol = protocols.empty() ? nullptr : protocols.c_str();
            // Peers are verified: certificate chain and host name.
            info.ssl_connection = secure ? LCCSCF_USE_SSL : 0;
            info.opaque_user_data = IdToUserData(id);
            socket = lws_client_connect_via_info(&info);
        }
    }
    if (!socket)
        OnError(nullptr, id);
}

int WebSocketHub::OnConnected(lws* socket)
{
    std::lock_guard hubLock(m_Mutex);
    Connection* connection = ConnectionOf(socket);
    // Released while connecting (its removal may still wait in the queue):
    // the socket is not wanted.
    std::unique_lock<std::recursive_mutex> lock;
    if (connection)
        lock = std::unique_lock(connection->m_Mutex);
    if (!connection || connection->m_Released) {
        lws_set_opaque_user_data(socket, nullptr);
        return -1;
    }
    connection->m_Socket = socket;
    connection->m_Opened = true;
    connection->m_Listener->OnOpen();
    return 0;
}

int WebSocketHub::OnReceive(lws* socket, const char* data, size_t length)
{
    Connection* connection = ConnectionOf(socket);
    if (!connection)
        return 0;
    // Network thread: only this thread deletes connections.
    std::lock_guard lock(connection->m_Mutex);
    if (connection->m_Failing)
        return 0;
    if (!data)
        length = 0;
    if (!connection->m_InMessage) {
        connection->m_InMessage = true;
        connection->m_MessageBinary = lws_frame_is_binary(socket) != 0;
        connection->m_Message.clear();
        connection->m_MessageText.Reset();
    }
    // The library tells of each data frame as soon as its header is in, with
    // no payload yet: a frame announcing more than the message may still take
    // fails at once, neither held nor waited for.
    const size_t frameRest = lws_remaining_packet_payload(socket);
    const size_t held = connection->m_Message.size();
    const size_t limit = m_Options.MaxMessageBytes;
    if (length > limit - held || frameRest > limit - held - length) {
        FailConnection(*connection, socket, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, "Message too big");
        return 0;
    }
    if (!connection->m_MessageBinary && !connection->m_MessageText.Add(data, length)) {
        FailConnection(*connection, socket, LWS_CLOSE_STATUS_INVALID_PAYLOAD, "Invalid UTF-8");
        return 0;
    }
    // Grown to what this frame needs, at most the limit: never twice the
    // limit by doubling.
    const size_t needed = held + length + frameRest;
    if (needed > connection->m_Message.capacity())
        connection->m_Message.reserve(std::min(limit, std::max(needed, 2 * connection->m_Message.capacity())));
    connection->m_Message.append(data ? data : "", length);
    if (!lws_is_final_fragment(socket))
        return 0;
    if (!connection->m_MessageBinary && !connection->m_MessageText.Complete()) {
        FailConnection(*connection, socket, LWS_CLOSE_STATUS_INVALID_PAYLOAD, "Invalid UTF-8");
        return 0;
    }
    connection->m_InMessage = false;
    const std::string message = std::move(connection->m_Message);
    connection->m_Message = std::string();
    const auto size = static_cast<unsigned>(message.size());
    if (connection->m_MessageBinary)
        connection->m_Listener->OnMessage(message.data(), size, velmor::websocket::OpCode::Binary);
    else
        connection->m_Listener->OnMessage(message.data(), size);
    return 0;
}

void WebSocketHub::FailConnection(Connection& connection, lws* socket, int code, const char* reason)
{
    connection.m_Failing = true;
    connection.m_InMessage = false;
    connection.m_Message = std::string();
    connection.m_Outgoing.clear();
    // A close the page asked for already went out: the peer has its code.
    if (!connection.m_CloseSent) {
        connection.m_CloseRequested = true;
        connection.m_CloseCode = code;
        connection.m_CloseReason = reason;
    }
    lws_callback_on_writable(socket);
}

int WebSocketHub::OnWritable(lws* socket)
{
    Connection* connection = ConnectionOf(socket);
    if (!connection)
        return -1;
    std::lock_guard lock(connection->m_Mutex);
    if (!connection->m_Outgoing.empty()) {
        Connection::Outgoing outgoing = std::move(connection->m_Outgoing.front());
        connection->m_Outgoing.pop_front();
        std::vector<unsigned char> frame(LWS_PRE + outgoing.Data.size());
        std::memcpy(frame.data() + LWS_PRE, outgoing.Data.data(), outgoing.Data.size());
        const int written = lws_write(socket, frame.data() + LWS_PRE, outgoing.Data.size(),
                                      outgoing.Binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT);
        if (written < static_cast<int>(outgoing.Data.size()))
            return -1;
        if (!connection->m_Outgoing.empty() || connection->m_CloseRequested)
            lws_callback_on_writable(socket);
        return 0;
    }
    if (connection->m_CloseRequested && !connection->m_CloseSent) {
        // Written here: a reason set for the library's own close is lost
        // when the close comes from this callback.
        const auto code = static_cast<uint16_t>(connection->m_CloseCode);
        std::vector<unsigned char> frame(LWS_PRE + 2 + connection->m_CloseReason.size());
        frame[LWS_PRE] = static_cast<unsigned char>(code >> 8);
        frame[LWS_PRE + 1] = static_cast<unsigned char>(code & 0xFF);
        std::memcpy(frame.data() + LWS_PRE + 2, connection->m_CloseReason.data(), connection->m_CloseReason.size());
        connection->m_CloseSent = true;
        if (lws_write(socket, frame.data() + LWS_PRE, frame.size() - LWS_PRE, kWriteClose) < 0)
            return -1;
        // The peer answers the close, or the connection goes anyway.
        lws_set_timeout(socket, PENDING_TIMEOUT_CLOSE_ACK, 3);
    }
    return 0;
}

void WebSocketHub::OnPeerClose(lws* socket, const unsigned char* payload, size_t length)
{
    Connection* connection = ConnectionOf(socket);
    if (!connection)
        return;
    std::lock_guard lock(connection->m_Mutex);
    connection->m_PeerClosed = true;
    // A close frame without a code says no status (1005).
    connection->m_PeerCloseCode = length >= 2 ? (unsigned(payload[0]) << 8) | payload[1] : 1005;
    connection->m_PeerCloseReason.assign(length > 2 ? reinterpret_cast<const char*>(payload) + 2 : "",
                                         length > 2 ? length - 2 : 0);
}

void WebSocketHub::OnError(lws* socket, uint64_t knownId)
{
    const uint64_t id = socket ? IdOf(socket) : knownId;
    std::lock_guard hubLock(m_Mutex);
    Connection* connection = id ? Find(id) : nullptr;
    if (!connection)
        return;
    std::lock_guard lock(connection->m_Mutex);
    // The library may report a failed connect both from inside the connect
    // call and by its result.
    if (connection->m_ErrorReported)
        return;
    connection->m_ErrorReported = true;
    connection->m_Listener->OnError(kErrorText, kErrorLength);
}

void WebSocketHub::OnDisconnected(lws* socket)
{
    Connection* connection = ConnectionOf(socket);
    if (!connection)
        return;
    {
        std::lock_guard lock(connection->m_Mutex);
        connection->m_Socket = nullptr;
        connection->m_Outgoing.clear();
    }
    {
        std::lock_guard lock(connection->m_Mutex);
        // Without a close frame either way the connection ended abnormally.
        unsigned code = kAbnormalClose;
        std::string reason;
        if (connection->m_Failing) {
            // This side failed it: the code it sent, whatever the peer
            // answered.
            if (connection->m_CloseSent) {
                code = static_cast<unsigned>(connection->m_CloseCode);
                reason = connection->m_CloseReason;
            }
        } else if (connection->m_PeerClosed) {
            code = connection->m_PeerCloseCode;
            reason = connection->m_PeerCloseReason;
        } else if (connection->m_CloseSent) {
            code = static_cast<unsigned>(connection->m_CloseCode);
            reason = connection->m_CloseReason;
        } else if (const int length = lws_get_close_length(socket); length >= 2) {
            // The library failed the connection itself (a masked frame) and
            // closed with this payload, which it keeps unmasked.
            const unsigned char* payload = lws_get_close_payload(socket);
            code = (unsigned(payload[0]) << 8) | payload[1];
            reason.assign(reinterpret_cast<const char*>(payload) + 2, static_cast<size_t>(length - 2));
        }
        connection->m_Listener->OnClose(code, reason.c_str(), static_cast<unsigned>(reason.size()));
        connection->m_Released = true;
    }
    {
        std::lock_guard lock(connection->m_Mutex);
        connection->m_Listener = &Connection::SharedVoidListener();
    }
    const uint64_t id = connection->m_Id;
    PostTask([this, id] { RemoveConnection(id); });
}

// The library closes some failed connects (a refused port) without an
// error callback: whatever ends a socket that never opened is its failure.
void WebSocketHub::OnSocketDestroyed(lws* socket)
{
    Connection* connection = ConnectionOf(socket);
    if (!connection)
        return;
    bool opened = false;
    bool open = false;
    {
        std::lock_guard lock(connection->m_Mutex);
        opened = connection->m_Opened;
        open = connection->m_Socket == socket;
    }
    if (!opened)
        OnError(socket);
    else if (open)
        OnDisconnected(socket);
}

void WebSocketHub::RemoveConnection(uint64_t id)
{
    std::lock_guard hubLock(m_Mutex);
    auto found = std::find_if(m_Connections.begin(), m_Connections.end(),
                              [id](const auto& connection) { return connection->m_Id == id; });
    if (found == m_Connections.end())
        return;
    {
        Connection& connection = **found;
        std::lock_guard lock(connection.m_Mutex);
        if (connection.m_Socket || connection.m_Listener != &Connection::SharedVoidListener() ||
            !connection.m_Released)
            return;
    }
    m_Connections.erase(found);
}

void WebSocketHub::StopTask()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Stopped = true;
        // The hub goes with its view, whose engine listeners may be gone
        // already: the closes below are not reported.
        for (auto& connection : m_Connections) {
            std::lock_guard connectionLock(connection->m_Mutex);
            connection->m_Listener = &Connection::SharedVoidListener();
            connection->m_Released = true;
        }
        // Closed one by one before the library goes: its destruction leaves
        // the resources of connections still open behind.
        std::vector<lws*> open;
        for (auto& connection : m_Connections) {
            std::lock_guard connectionLock(connection->m_Mutex);
            if (connection->m_Socket)
                open.push_back(connection->m_Socket);
        }
        for (lws* socket : open)
            lws_set_timeout(socket, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_SYNC);
    }
    // Closes every socket at once, without waiting for the peers' answers.
    if (m_Context) {
        std::lock_guard lifetime(LibraryLifetimeMutex());
        lws_context_destroy(m_Context);
    }
    uv_timer_stop(&m_Timer);
    uv_close(reinterpret_cast<uv_handle_t*>(&m_Timer), nullptr);
}

void WebSocketHub::Shutdown()
{
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Thread.joinable())
            return;
        m_Tasks.push_back([this] { StopTask(); });
    }
    m_Thread.join();
    std::lock_guard lock(m_Mutex);
    m_Tasks.clear();
    m_Connections.clear();
}

} // namespace websockets
