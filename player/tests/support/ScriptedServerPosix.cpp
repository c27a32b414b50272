/*
 * A POSIX loopback server: the constructor binds an ephemeral port and starts AcceptLoop, which
 * gives each accepted connection its own Serve thread. Serve reads one request, records it, sends
 * the script's answer, may hold the connection, then shuts its write side, waits briefly and
 * closes. The destructor sets the stop flag, joins the acceptor, then joins every connection
 * thread.
 */
#include "support/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t MaxRequestBytes = 1 << 20;

} // namespace

ScriptedServer::ScriptedServer(Script script)
    : m_Script(std::move(script))
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    m_Listener = listener;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back into address; any
    // failure aborts the test program.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    m_Port = ntohs(address.sin_port);
    m_Acceptor = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer()
{
    m_Stopping = true;
    // The acceptor is joined before the listener closes, so its poll and accept never use a closed
    // descriptor and no thread is added after the swap.
    m_Acceptor.join();
    ::close(static_cast<int>(m_Listener));
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_Mutex);
        connections.swap(m_Connections);
    }
    for (std::thread& connection : connections)
        connection.join();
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
        pollfd waiting{static_cast<int>(m_Listener), POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        const int connection = ::accept(static_cast<int>(m_Listener), nullptr, nullptr);
        if (connection < 0)
            continue;
        std::lock_guard lock(m_Mutex);
        m_Connections.emplace_back([this, connection] { Serve(connection); });
    }
}

void ScriptedServer::Serve(std::intptr_t handle)
{
    const int connection = static_cast<int>(handle);
    // A silent client ends the read after 5 seconds, which bounds how long a Serve thread can
    // delay the destructor.
    timeval timeout{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string request;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while (request.size() < MaxRequestBytes) {
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
        }
        // Complete once head, blank line and body are in: a head ending at offset 100 with
        // Content-Length 10 needs 114 bytes.
        if (headEnd != std::string::npos && request.size() >= headEnd + 4 + RequestContentLength(request.substr(0, headEnd)))
            break;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<size_t>(got));
    }
    {
        // Recorded before the script runs, so Requests() shows it even while the script blocks.
        std::lock_guard lock(m_Mutex);
        m_Requests.push_back(request);
    }
    const std::string answer = m_Script(request);
    size_t sent = 0;
    while (sent < answer.size()) {
        // MSG_NOSIGNAL makes a send to a departed client fail instead of raising SIGPIPE.
        const ssize_t wrote = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            break;
        sent += static_cast<size_t>(wrote);
    }
    // Held in 20 ms polls, so a limit of 100 gives about five; a readable socket whose read
    // returns zero or an error means the client hung up.
    for (int held = 0; held < m_HoldMs && !m_Stopping; held += 20) {
        pollfd waiting{connection, POLLIN, 0};
        char chunk[256];
        if (::poll(&waiting, 1, 20) > 0 && ::recv(connection, chunk, sizeof chunk, 0) <= 0)
            break; // the client hung up
    }
    ::shutdown(connection, SHUT_WR);
    // Let the client read everything before the close.
    pollfd waiting{connection, POLLIN, 0};
    ::poll(&waiting, 1, 200);
    ::close(connection);
}
