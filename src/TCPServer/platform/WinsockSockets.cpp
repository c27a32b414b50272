/*
 * Implements the platform socket calls on Winsock: IPv4 TCP sockets bound to loopback,
 * non-blocking sends and receives mapped to a TransferStatus, and a select-based wait over a
 * bounded array of WaitEntry records. A SocketLibrary object must be alive before any other call
 * here works, since it brackets their use with WSAStartup and WSACleanup. Handles pass between
 * SocketHandle and SOCKET by plain casts. Failing calls leave their cause for LastSocketError, and
 * AcceptClient restores that cause after its own cleanup.
 */
#include "platform/Sockets.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>

namespace harbex {

// The handle every failing open or accept here returns, compared by callers to detect failure.
const SocketHandle kInvalidSocket = static_cast<SocketHandle>(INVALID_SOCKET);

// Keeps the casts between SOCKET and SocketHandle lossless in both directions.
static_assert(sizeof(SOCKET) == sizeof(SocketHandle));
// A Winsock fd_set holds a count of handles rather than a bitmap of values, so this bound alone
// lets every watched entry fit.
static_assert(FD_SETSIZE >= kMaxWaitEntries);

namespace {

SOCKET Native(SocketHandle socket)
{
    return static_cast<SOCKET>(socket);
}

// Sets an integer option to 1; Winsock takes the value as a char pointer, hence the cast. True
// only when setsockopt returns zero.
bool SetIntOption(SocketHandle socket, int level, int option)
{
    const int enabled = 1;
    return setsockopt(Native(socket), level, option, reinterpret_cast<const char*>(&enabled), sizeof(enabled)) == 0;
}

bool IsWouldBlock(int error)
{
    // Interrupted and in-progress calls are reported as would-block too, so the caller retries on
    // a later wait instead of treating the socket as failed.
    return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS;
}

} // namespace

// A failed start-up is not reported: the first socket call then fails and
// says so.
SocketLibrary::SocketLibrary()
{
    WSADATA data;
    // Requests Winsock version 2.2.
    m_Started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLibrary::~SocketLibrary()
{
    // Only a successful start-up is matched by a cleanup.
    if (m_Started)
        WSACleanup();
}

int LastSocketError()
{
    return WSAGetLastError();
}

int PlatformError(KnownError error)
{
    // Maps each portable error to its Winsock code; any value outside the switch yields 0.
    switch (error) {
    case KnownError::InvalidArgument:
        return WSAEINVAL;
    case KnownError::NotConnected:
        return WSAENOTCONN;
    case KnownError::NoBufferSpace:
        return WSAENOBUFS;
    }
    return 0;
}

SocketHandle OpenStreamSocket()
{
    return static_cast<SocketHandle>(socket(AF_INET, SOCK_STREAM, 0));
}

bool SetNoDelay(SocketHandle socket)
{
    return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY);
}

bool SetAddressReuse(SocketHandle socket)
{
    // On Windows this sets SO_EXCLUSIVEADDRUSE, which stops any other socket binding the same
    // address and port.
    return SetIntOption(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE);
}

bool SetNonBlocking(SocketHandle socket)
{
    u_long enabled = 1;
    // A nonzero FIONBIO value turns non-blocking mode on.
    return ioctlsocket(Native(socket), FIONBIO, &enabled) == 0;
}

bool BindLoopback(SocketHandle socket, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only the loopback address is bound, so no other host can connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(Native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

bool Listen(SocketHandle socket, int backlog)
{
    return listen(Native(socket), backlog) == 0;
}

// Returns -1 when the address cannot be read; after a bind to port 0 it gives the port the system
// chose.
int LocalPort(SocketHandle socket)
{
    sockaddr_in address{};
    int length = sizeof(address);
    if (getsockname(Native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

SocketHandle AcceptClient(SocketHandle listener, char* name, std::size_t nameSize)
{
    sockaddr_in address{};
    int length = sizeof(address);
    const SOCKET accepted = accept(Native(listener), reinterpret_cast<sockaddr*>(&address), &length);
    if (accepted == INVALID_SOCKET)
        return kInvalidSocket;
    // Accepted sockets inherit the listener's non-blocking mode; set it anyway
    // so the loop never depends on that.
    if (!SetNonBlocking(static_cast<SocketHandle>(accepted))) {
        // closesocket can overwrite the error, so it is saved and put back for LastSocketError.
        const int error = WSAGetLastError();
        closesocket(accepted);
        WSASetLastError(error);
        return kInvalidSocket;
    }
    // The peer address goes into name as dotted text, or "---" when it cannot be formatted.
    if (inet_ntop(AF_INET, &address.sin_addr, name, nameSize) == nullptr)
        std::snprintf(name, nameSize, "---");
    return static_cast<SocketHandle>(accepted);
}

TransferResult ReceiveSome(SocketHandle socket, char* buffer, std::size_t size)
{
    // A positive count is bytes read, zero is the peer's orderly end, and anything else is checked
    // for would-block. The size is cast to int, as recv takes it.
    const int received = recv(Native(socket), buffer, static_cast<int>(size), 0);
    if (received > 0)
        return { TransferStatus::Done, static_cast<std::size_t>(received) };
    if (received == 0)
        return { TransferStatus::Closed, 0 };
    return { IsWouldBlock(WSAGetLastError()) ? TransferStatus::WouldBlock : TransferStatus::Failed, 0 };
}

TransferResult SendSome(SocketHandle socket, const char* data, std::size_t size)
{
    const int sent = send(Native(socket), data, static_cast<int>(size), 0);
    // A send of zero bytes counts as Done with nothing written.
    if (sent >= 0)
        return { TransferStatus::Done, static_cast<std::size_t>(sent) };
    return { IsWouldBlock(WSAGetLastError()) ? TransferStatus::WouldBlock : TransferStatus::Failed, 0 };
}

bool ShutdownBoth(SocketHandle socket)
{
    return shutdown(Native(socket), SD_BOTH) == 0;
}

bool ShutdownSend(SocketHandle socket)
{
    return shutdown(Native(socket), SD_SEND) == 0;
}

bool CloseSocket(SocketHandle socket)
{
    return closesocket(Native(socket)) == 0;
}

int WaitForSockets(WaitEntry* entries, std::size_t count, int timeoutMs)
{
    // Entries past the limit are neither watched nor updated.
    if (count > kMaxWaitEntries)
        count = kMaxWaitEntries;
    // No exception set: it reports out-of-band data, which a receive never
    // takes, so a peer could keep the loop spinning. Ends and resets show in
    // the read set.
    fd_set readSet;
    fd_set writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    bool watching = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].wantRead)
            FD_SET(Native(entries[i].socket), &readSet);
        if (entries[i].wantWrite)
            FD_SET(Native(entries[i].socket), &writeSet);
        watching = watching || entries[i].wantRead || entries[i].wantWrite;
    }
    // select refuses empty sets; nothing to watch is a plain wait.
    if (!watching) {
        // With nothing to watch, the timeout is spent sleeping, and every entry is marked not
        // ready.
        Sleep(static_cast<DWORD>(timeoutMs));
        for (std::size_t i = 0; i < count; ++i)
            entries[i].readable = entries[i].writable = false;
        return 0;
    }
    timeval timeout{};
    // Splits milliseconds for timeval: 1500 ms becomes 1 s and 500000 us.
    timeout.tv_sec = timeoutMs / 1000;
    timeout.tv_usec = (timeoutMs % 1000) * 1000;
    // Winsock ignores the first argument; select rewrites both sets down to the ready sockets.
    const int ready = select(0, &readSet, &writeSet, nullptr, &timeout);
    if (ready == SOCKET_ERROR)
        return -1;
    for (std::size_t i = 0; i < count; ++i) {
        const SOCKET socket = Native(entries[i].socket);
        // The want flags guard each test, since a socket only appears in the sets it was added to.
        entries[i].readable = entries[i].wantRead && FD_ISSET(socket, &readSet) != 0;
        entries[i].writable = entries[i].wantWrite && FD_ISSET(socket, &writeSet) != 0;
    }
    // The count is of ready handles across both sets, so a socket ready both ways counts twice.
    return ready;
}

void WriteDebugOutput(const char* text)
{
    // The text goes to an attached debugger, or nowhere if none is attached.
    OutputDebugStringA(text);
}

} // namespace harbex
