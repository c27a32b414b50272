/*
 * Supplies the POSIX side of the websocket test server: raw sockets with poll, and OpenSSL when a
 * certificate is given. The constructor binds a loopback listener and starts AcceptLoop on a
 * thread of its own. That loop spawns one thread per connection, which does the TLS handshake,
 * runs the script over a RawPeer and closes the socket. m_Connections is shared between the
 * acceptor and the destructor under m_Mutex. The destructor stops the acceptor before joining the
 * connection threads and freeing the SSL_CTX they use.
 */
#include "support/RawWebSocketServer.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

int Handle(std::intptr_t socket)
{
    return static_cast<int>(socket);
}

} // namespace

long RawPeer::Receive(char* chunk, int timeoutMs)
{
    auto* ssl = static_cast<SSL*>(m_Tls);
    // Data OpenSSL has already decrypted does not show on the socket, so the poll is skipped while
    // SSL_pending reports any. Otherwise it could wait out the time-out with data ready.
    if (!ssl || SSL_pending(ssl) == 0) {
        pollfd waiting{Handle(m_Socket), POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) <= 0)
            return -1;
    }
    if (ssl) {
        const int got = SSL_read(ssl, chunk, 4096);
        // Any failure, not just a clean close, is reported as 0, the end of the stream.
        return got > 0 ? got : 0;
    }
    const ssize_t got = ::recv(Handle(m_Socket), chunk, 4096, 0);
    return got > 0 ? got : 0;
}

void RawPeer::SendRaw(const std::string& bytes)
{
    auto* ssl = static_cast<SSL*>(m_Tls);
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Loops because send and SSL_write may take only part of the bytes. MSG_NOSIGNAL keeps a
        // send to a closed peer from raising SIGPIPE.
        const ssize_t n = ssl ? SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                              : ::send(Handle(m_Socket), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A failed write drops the rest silently. The script notices through its next read.
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

RawWebSocketServer::RawWebSocketServer(Script script, const std::string& certificate, const std::string& key)
    : m_Script(std::move(script))
{
    if (!certificate.empty()) {
        SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
        // A certificate or key that cannot be loaded aborts the test run instead of leaving a
        // server without TLS.
        if (!tls || SSL_CTX_use_certificate_chain_file(tls, certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls, key.c_str(), SSL_FILETYPE_PEM) != 1)
            std::abort();
        m_Tls = tls;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    m_Listener = listener;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one and getsockname reads it back into m_Port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    m_Port = ntohs(address.sin_port);
    m_Acceptor = std::thread([this] { AcceptLoop(); });
}

RawWebSocketServer::~RawWebSocketServer()
{
    // The acceptor must stop first, because it is the only thread that adds to m_Connections. Once
    // it is joined, the list can only shrink.
    m_Stopping = true;
    m_Acceptor.join();
    ::close(Handle(m_Listener));
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_Mutex);
        // The threads are joined outside the lock.
        connections.swap(m_Connections);
    }
    for (std::thread& connection : connections)
        connection.join();
    // Freed last, because connection threads create their SSL objects from this context.
    if (m_Tls)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_Tls));
}

void RawWebSocketServer::AcceptLoop()
{
    while (!m_Stopping) {
        pollfd waiting{Handle(m_Listener), POLLIN, 0};
        // The 20 ms poll bounds how long the loop takes to see m_Stopping.
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        const int connection = ::accept(Handle(m_Listener), nullptr, nullptr);
        if (connection < 0)
            continue;
        ++m_Accepted;
        std::lock_guard lock(m_Mutex);
        m_Connections.emplace_back([this, connection] {
            SSL* ssl = nullptr;
            if (m_Tls) {
                // The 5-second receive time-out keeps a silent client from blocking SSL_accept
                // forever.
                timeval limit{5, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                ssl = SSL_new(static_cast<SSL_CTX*>(m_Tls));
                SSL_set_fd(ssl, connection);
                // A client that refuses the certificate ends here.
                if (SSL_accept(ssl) != 1) {
                    pollfd hangUp{connection, POLLIN, 0};
                    char byte = 0;
                    // Counts a refusal only when the client then hangs up: readable within 20
                    // seconds, with recv giving 0 or failing. A client that stays silent or sends
                    // data is not counted.
                    if (::poll(&hangUp, 1, 20000) > 0 && ::recv(connection, &byte, 1, 0) <= 0)
                        ++m_HungUpAfterRefusal;
                    SSL_free(ssl);
                    ::close(connection);
                    return;
                }
            }
            // The peer does not own the socket or SSL. Both are released here after the script
            // returns.
            RawPeer peer(connection, ssl);
            m_Script(peer);
            if (ssl) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
            ::close(connection);
        });
    }
}
