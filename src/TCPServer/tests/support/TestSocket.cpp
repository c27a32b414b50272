/*
 * Wraps a blocking IPv4 TCP socket over Winsock or POSIX sockets, storing the handle as an
 * unsigned integer where all bits set means closed. Moves hand the handle over and leave the
 * source closed, and Close runs on destruction, so each handle is closed once. Sends and receives
 * go in chunks of at most 1 MiB; receives set SO_RCVTIMEO from the time left before a deadline.
 * TestSocketLibrary starts Winsock on Windows, and RaiseDescriptorLimit adjusts the open-file soft
 * limit elsewhere.
 */
#include "TestSocket.h"

#include <chrono>
#include <utility>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
using NativeSocket = SOCKET;
using SocketLength = int;
#define CLOSE_SOCKET closesocket
#define SHUT_WR_BOTH SD_SEND
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
using NativeSocket = int;
using SocketLength = socklen_t;
#define CLOSE_SOCKET close
#define SHUT_WR_BOTH SHUT_WR
#endif

namespace {

// Equals INVALID_SOCKET on Windows and -1 converted to unsigned elsewhere, so a failed socket()
// call is already marked closed.
constexpr std::uintptr_t kNone = ~std::uintptr_t(0);

NativeSocket Native(std::uintptr_t socket)
{
    return static_cast<NativeSocket>(socket);
}

#if defined(_WIN32)
constexpr int kNoSignal = 0;
#else
// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

} // namespace

TestSocket::~TestSocket()
{
    Close();
}

TestSocket::TestSocket(TestSocket&& other) noexcept
    : m_Socket(std::exchange(other.m_Socket, kNone))
{
}

TestSocket& TestSocket::operator=(TestSocket&& other) noexcept
{
    // Self-assignment would otherwise close the handle it is about to keep.
    if (this != &other) {
        Close();
        m_Socket = std::exchange(other.m_Socket, kNone);
    }
    return *this;
}

TestSocket TestSocket::Connect(int port)
{
    const NativeSocket socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    TestSocket result(static_cast<std::uintptr_t>(socket));
    // On a failed connect the handle is closed, so Valid() reports false.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        result.Close();
    return result;
}

bool TestSocket::Valid() const
{
    return m_Socket != kNone;
}

bool TestSocket::SendAll(const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // Capped at 1 MiB so the length fits the int that send takes on Windows; partial sends
        // advance the pointer and loop.
        const int chunk = size > (1u << 20) ? (1 << 20) : static_cast<int>(size);
        const auto sent = ::send(Native(m_Socket), bytes, chunk, kNoSignal);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void TestSocket::SetReceiveTimeout(int timeoutMs)
{
#if defined(_WIN32)
    const DWORD timeout = static_cast<DWORD>(timeoutMs);
#else
    timeval timeout{};
    timeout.tv_sec = timeoutMs / 1000;
    timeout.tv_usec = (timeoutMs % 1000) * 1000;
#endif
    setsockopt(Native(m_Socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
}

bool TestSocket::ReceiveExactly(void* data, std::size_t size, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Under one millisecond left counts as timed out, which also keeps a zero, read by
        // SO_RCVTIMEO as no timeout, from being set.
        if (left.count() <= 0)
            return false;
        SetReceiveTimeout(static_cast<int>(left.count()));
        const int chunk = size > (1u << 20) ? (1 << 20) : static_cast<int>(size);
        const auto received = ::recv(Native(m_Socket), bytes, chunk, 0);
        // Zero means the peer closed before all bytes arrived; negative includes the receive
        // timeout.
        if (received <= 0)
            return false;
        bytes += received;
        size -= static_cast<std::size_t>(received);
    }
    return true;
}

bool TestSocket::ReceiveUntilClosed(std::string& out, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[16384];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        SetReceiveTimeout(static_cast<int>(left.count()));
        const auto received = ::recv(Native(m_Socket), buffer, sizeof(buffer), 0);
        // Zero is the orderly end of stream, the only success.
        if (received == 0)
            return true;
        if (received < 0)
            return false;
        out.append(buffer, static_cast<std::size_t>(received));
    }
}

bool TestSocket::WaitForPeerClose(int timeoutMs)
{
    SetReceiveTimeout(timeoutMs);
    char byte;
    const auto received = ::recv(Native(m_Socket), &byte, 1, 0);
    if (received == 0)
        return true;
#if defined(_WIN32)
    const int error = WSAGetLastError();
    // A reset also counts as closed; data or a timeout gives false.
    return received < 0 && (error == WSAECONNRESET || error == WSAECONNABORTED);
#else
    return received < 0 && errno == ECONNRESET;
#endif
}

void TestSocket::SetReceiveBufferSize(int bytes)
{
    setsockopt(Native(m_Socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof(bytes));
}

void TestSocket::ShutdownWrite()
{
    ::shutdown(Native(m_Socket), SHUT_WR_BOTH);
}

void TestSocket::Reset()
{
    linger option{};
    option.l_onoff = 1;
    // Linger on with a zero timeout makes close discard unsent data and send a reset.
    option.l_linger = 0;
    setsockopt(Native(m_Socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option), sizeof(option));
    Close();
}

void TestSocket::Close()
{
    if (m_Socket != kNone)
        CLOSE_SOCKET(Native(m_Socket));
    m_Socket = kNone;
}

#if defined(_WIN32)
TestSocketLibrary::TestSocketLibrary()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}
TestSocketLibrary::~TestSocketLibrary()
{
    WSACleanup();
}
bool RaiseDescriptorLimit(int)
{
    return false;
}
#else
TestSocketLibrary::TestSocketLibrary() = default;
TestSocketLibrary::~TestSocketLibrary() = default;
// Only the soft limit is raised, to exactly wanted; false when the hard limit is finite and below
// wanted or a call fails.
bool RaiseDescriptorLimit(int wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= static_cast<rlim_t>(wanted))
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < static_cast<rlim_t>(wanted))
        return false;
    limit.rlim_cur = static_cast<rlim_t>(wanted);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}
#endif
