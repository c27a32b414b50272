/*
 * The Winsock build of the scripted server, with the same flow as the POSIX one: the constructor
 * starts Winsock, binds an ephemeral loopback port and starts AcceptLoop; each accepted connection
 * gets a Serve thread that reads a request, records it, sends the script's answer, may hold, then
 * shuts down and closes. The destructor joins all threads and then ends Winsock.
 */
#include "support/ScriptedServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>

namespace {

constexpr size_t MaxRequestBytes = 1 << 20;

// Sockets travel as std::intptr_t through the shared header; this turns one back into a SOCKET.
SOCKET Socket(std::intptr_t handle)
{
    return static_cast<SOCKET>(handle);
}

} // namespace

ScriptedServer::ScriptedServer(Script script)
    : m_Script(std::move(script))
{
    WSADATA data;
    // Each server calls WSAStartup here and WSACleanup in its destructor, so the calls stay paired
    // with several servers alive.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        std::abort();
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    m_Listener = static_cast<std::intptr_t>(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    // An invalid socket or a failed bind, listen or getsockname aborts; port 0 makes the system
    // choose, and getsockname reports the choice.
    if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    m_Port = ntohs(address.sin_port);
    m_Acceptor = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer()
{
    m_Stopping = true;
    // The acceptor notices the flag within one 20 ms poll and is joined before the listener
    // closes; connection threads are swapped out under the lock and joined without it, since Serve
    // takes the same lock to record its request.
    m_Acceptor.join();
    ::closesocket(Socket(m_Listener));
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_Mutex);
        connections.swap(m_Connections);
    }
    for (std::thread& connection : connections)
        connection.join();
    WSACleanup();
}

std::string ScriptedServer::URL(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_Port) + path;
}

std::vector<std::string> ScriptedServer::Requests() const
{
    std::lock_guard lock(m_Mutex);
    return m_Requests;
}

void ScriptedServer::AcceptLoop()
{
    while (!m_Stopping) {
        WSAPOLLFD waiting{Socket(m_Listener), POLLRDNORM, 0};
        if (::WSAPoll(&waiting, 1, 20) <= 0)
            continue;
        const SOCKET connection = ::accept(Socket(m_Listener), nullptr, nullptr);
        if (connection == INVALID_SOCKET)
            continue;
        std::lock_guard lock(m_Mutex);
        m_Connections.emplace_back([this, connection] { Serve(static_cast<std::intptr_t>(connection)); });
    }
}

void ScriptedServer::Serve(std::intptr_t handle)
{
    const SOCKET connection = Socket(handle);
    // Winsock takes the receive timeout as milliseconds in a DWORD, here 5 seconds, where POSIX
    // takes a timeval.
    const DWORD timeoutMs = 5000;
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
    std::string request;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while (request.size() < MaxRequestBytes) {
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
        }
        // Stops once the head and its Content-Length bytes are in; a head without that header
        // needs only its blank line.
        if (headEnd != std::string::npos &&
            request.size() >= headEnd + 4 + RequestContentLength(request.substr(0, headEnd)))
            break;
        const int got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<size_t>(got));
    }
    {
        std::lock_guard lock(m_Mutex);
        m_Requests.push_back(request);
    }
    const std::string answer = m_Script(request);
    size_t sent = 0;
    while (sent < answer.size()) {
        // Sends in pieces until all is written or send fails; the remaining size is narrowed to
        // int for Winsock.
        const int wrote = ::send(connection, answer.data() + sent, static_cast<int>(answer.size() - sent), 0);
        if (wrote <= 0)
            break;
        sent += static_cast<size_t>(wrote);
    }
    // Each 20 ms step polls for readability; a read of zero or an error ends the hold early.
    for (int held = 0; held < m_HoldMs && !m_Stopping; held += 20) {
        WSAPOLLFD waiting{connection, POLLRDNORM, 0};
        char chunk[256];
        if (::WSAPoll(&waiting, 1, 20) > 0 && ::recv(connection, chunk, sizeof chunk, 0) <= 0)
            break; // the client hung up
    }
    ::shutdown(connection, SD_SEND);
    // Let the client read everything before the close.
    WSAPOLLFD waiting{connection, POLLRDNORM, 0};
    ::WSAPoll(&waiting, 1, 200);
    ::closesocket(connection);
}
