/*
 * Supplies the Windows side of the websocket test server: Winsock sockets with WSAPoll, and mbed
 * TLS when a certificate is given. ServerTls holds the shared server configuration, and each
 * connection thread runs its own mbedtls_ssl_context over the socket through the SendBytes and
 * ReceiveBytes callbacks. The flow matches the POSIX side, with two differences. After a
 * successful handshake, each thread first waits to see whether the client hangs up before sending
 * anything, and only then runs the script. The constructor's WSAStartup is paired with WSACleanup
 * in the destructor.
 */
#include "support/RawWebSocketServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>

#include <cstdlib>
#include <memory>

namespace {

SOCKET Handle(std::intptr_t socket)
{
    return static_cast<SOCKET>(socket);
}

// The server side of TLS over mbed TLS (Windows has no OpenSSL).
struct ServerTls {
    // The configuration points at Chain, Key and Random, so these must outlive every connection's
    // session. The destructor frees them only after all threads are joined.
    mbedtls_ssl_config Config;
    mbedtls_x509_crt Chain;
    mbedtls_pk_context Key;
    mbedtls_entropy_context Entropy;
    mbedtls_ctr_drbg_context Random;

    ServerTls()
    {
        // Every context is initialised before any can be freed, so the destructor is well-defined
        // even when Load stopped early.
        mbedtls_ssl_config_init(&Config);
        mbedtls_x509_crt_init(&Chain);
        mbedtls_pk_init(&Key);
        mbedtls_entropy_init(&Entropy);
        mbedtls_ctr_drbg_init(&Random);
    }
    ~ServerTls()
    {
        mbedtls_ssl_config_free(&Config);
        mbedtls_x509_crt_free(&Chain);
        mbedtls_pk_free(&Key);
        mbedtls_ctr_drbg_free(&Random);
        mbedtls_entropy_free(&Entropy);
    }
    bool Load(const std::string& certificate, const std::string& key)
    {
        // Each step runs only if the previous one succeeded. The comma expression is there because
        // mbedtls_ssl_conf_rng returns nothing, so the configuration step is simply chained to the
        // certificate setup.
        return mbedtls_ctr_drbg_seed(&Random, mbedtls_entropy_func, &Entropy, nullptr, 0) == 0 &&
               mbedtls_x509_crt_parse_file(&Chain, certificate.c_str()) == 0 &&
               mbedtls_pk_parse_keyfile(&Key, key.c_str(), nullptr) == 0 &&
               mbedtls_ssl_config_defaults(&Config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                           MBEDTLS_SSL_PRESET_DEFAULT) == 0 &&
               (mbedtls_ssl_conf_rng(&Config, mbedtls_ctr_drbg_random, &Random),
                mbedtls_ssl_conf_own_cert(&Config, &Chain, &Key) == 0);
    }
};

// Connects mbed TLS to the socket. The context points at the connection thread's local SOCKET,
// which outlives the session. Winsock failures become mbed TLS's network error codes.
int SendBytes(void* context, const unsigned char* data, size_t length)
{
    const int sent = ::send(*static_cast<SOCKET*>(context), reinterpret_cast<const char*>(data),
                            static_cast<int>(length), 0);
    return sent >= 0 ? sent : MBEDTLS_ERR_NET_SEND_FAILED;
}

int ReceiveBytes(void* context, unsigned char* data, size_t length)
{
    const int got = ::recv(*static_cast<SOCKET*>(context), reinterpret_cast<char*>(data), static_cast<int>(length), 0);
    // A return of 0 is passed through as the end of the stream.
    return got >= 0 ? got : MBEDTLS_ERR_NET_RECV_FAILED;
}

} // namespace

long RawPeer::Receive(char* chunk, int timeoutMs)
{
    auto* tls = static_cast<mbedtls_ssl_context*>(m_Tls);
    // Bytes mbed TLS has already decrypted are not visible to WSAPoll, so they are read without
    // waiting.
    if (!tls || mbedtls_ssl_get_bytes_avail(tls) == 0) {
        WSAPOLLFD waiting{Handle(m_Socket), POLLRDNORM, 0};
        if (::WSAPoll(&waiting, 1, timeoutMs) <= 0)
            return -1;
    }
    if (tls) {
        const int got = mbedtls_ssl_read(tls, reinterpret_cast<unsigned char*>(chunk), 4096);
        // Errors and close notices alike are reported as 0, the end of the stream.
        return got > 0 ? got : 0;
    }
    const int got = ::recv(Handle(m_Socket), chunk, 4096, 0);
    return got > 0 ? got : 0;
}

void RawPeer::SendRaw(const std::string& bytes)
{
    auto* tls = static_cast<mbedtls_ssl_context*>(m_Tls);
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Loops over partial writes. Any failure, including mbed TLS asking to be called again,
        // drops the rest.
        const int n = tls ? mbedtls_ssl_write(tls, reinterpret_cast<const unsigned char*>(bytes.data()) + sent,
                                              bytes.size() - sent)
                          : ::send(Handle(m_Socket), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

RawWebSocketServer::RawWebSocketServer(Script script, const std::string& certificate, const std::string& key)
    : m_Script(std::move(script))
{
    WSADATA data;
    // WinSock 2.2 must be started before any socket call. The destructor's WSACleanup balances it.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        std::abort();
    if (!certificate.empty()) {
        // The unique_ptr frees the contexts if loading aborts the process path is not taken.
        // Ownership passes to m_Tls only after Load succeeds.
        auto tls = std::make_unique<ServerTls>();
        if (!tls->Load(certificate, key))
            std::abort();
        m_Tls = tls.release();
    }
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    m_Listener = static_cast<std::intptr_t>(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With the port left at 0, getsockname reports the one the system chose.
    int length = sizeof address;
    if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    m_Port = ntohs(address.sin_port);
    m_Acceptor = std::thread([this] { AcceptLoop(); });
}

RawWebSocketServer::~RawWebSocketServer()
{
    // As on POSIX, the acceptor is joined before the list is taken, so no thread is added after
    // the swap.
    m_Stopping = true;
    m_Acceptor.join();
    ::closesocket(Handle(m_Listener));
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_Mutex);
        connections.swap(m_Connections);
    }
    for (std::thread& connection : connections)
        connection.join();
    // Deleting a null m_Tls, the plain-TCP case, does nothing.
    delete static_cast<ServerTls*>(m_Tls);
    WSACleanup();
}

void RawWebSocketServer::AcceptLoop()
{
    while (!m_Stopping) {
        WSAPOLLFD waiting{Handle(m_Listener), POLLRDNORM, 0};
        // The 20 ms wait bounds how long a stop request goes unseen.
        if (::WSAPoll(&waiting, 1, 20) <= 0)
            continue;
        const SOCKET connection = ::accept(Handle(m_Listener), nullptr, nullptr);
        if (connection == INVALID_SOCKET)
            continue;
        ++m_Accepted;
        std::lock_guard lock(m_Mutex);
        m_Connections.emplace_back([this, connection] {
            // Copied into a local so the BIO callbacks have an address that lives as long as this
            // thread.
            SOCKET socket = connection;
            mbedtls_ssl_context tls;
            // Initialised even without TLS, so the mbedtls_ssl_free at the end is always balanced.
            mbedtls_ssl_init(&tls);
            bool secure = false;
            if (m_Tls) {
                // The receive time-out stops the handshake from blocking forever on a silent
                // client.
                const DWORD limit = 5000;
                ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
                mbedtls_ssl_setup(&tls, &static_cast<ServerTls*>(m_Tls)->Config);
                mbedtls_ssl_set_bio(&tls, &socket, SendBytes, ReceiveBytes, nullptr);
                int result = 0;
                // The handshake is repeated while mbed TLS only asks for more I/O. Any other
                // result ends the loop.
                while ((result = mbedtls_ssl_handshake(&tls)) == MBEDTLS_ERR_SSL_WANT_READ ||
                       result == MBEDTLS_ERR_SSL_WANT_WRITE) {
                }
                // A client that refuses the certificate ends here.
                if (result != 0) {
                    WSAPOLLFD hangUp{socket, POLLRDNORM, 0};
                    char received = 0;
                    // Counted only if the socket becomes readable within 20 seconds and recv then
                    // shows the client gone.
                    if (::WSAPoll(&hangUp, 1, 20000) > 0 && ::recv(socket, &received, 1, 0) <= 0)
                        ++m_HungUpAfterRefusal;
                    mbedtls_ssl_free(&tls);
                    ::closesocket(socket);
                    return;
                }
                secure = true;
            }
            RawPeer peer(static_cast<std::intptr_t>(socket), secure ? &tls : nullptr);
            // A client checking the certificate after the handshake
            // (libwebsockets over mbed TLS) refuses it by hanging up unheard.
            if (secure && peer.ClosesBeforeSending(20000))
                ++m_HungUpAfterRefusal;
            else
                m_Script(peer);
            // A close notice is sent only on a session whose handshake finished.
            if (secure)
                mbedtls_ssl_close_notify(&tls);
            mbedtls_ssl_free(&tls);
            ::closesocket(socket);
        });
    }
}
