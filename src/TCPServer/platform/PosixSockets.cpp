/*
 * Implements the socket layer over POSIX calls. Descriptors travel in SocketHandle, and errors are
 * read back from errno. Would-block and interrupted calls become TransferStatus::WouldBlock, so
 * the server simply tries again on a later pass. Sockets are created and accepted with
 * close-on-exec, accepted clients are non-blocking, and waiting uses poll over a fixed array of
 * kMaxWaitEntries. SocketLibrary needs no start-up here and does nothing.
 */
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace harbex {

// This is -1 converted to the unsigned handle type, and Descriptor converts it back to -1.
const SocketHandle kInvalidSocket = static_cast<SocketHandle>(-1);

namespace {

int Descriptor(SocketHandle socket)
{
    return static_cast<int>(socket);
}

bool SetIntOption(SocketHandle socket, int level, int option)
{
    // An int: Linux rejects a one-byte value with EINVAL.
    const int enabled = 1;
    return setsockopt(Descriptor(socket), level, option, &enabled, sizeof(enabled)) == 0;
}

bool IsWouldBlock(int error)
{
    // EINTR counts as would-block too, so an interrupted call is retried on a later pass instead
    // of closing the client.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

SocketLibrary::SocketLibrary() = default;
SocketLibrary::~SocketLibrary() = default;

int LastSocketError()
{
    return errno;
}

int PlatformError(KnownError error)
{
    switch (error) {
    case KnownError::InvalidArgument:
        return EINVAL;
    case KnownError::NotConnected:
        return ENOTCONN;
    case KnownError::NoBufferSpace:
        return ENOBUFS;
    }
    return 0;
}

SocketHandle OpenStreamSocket()
{
    // SOCK_CLOEXEC keeps the listener out of child processes started with exec.
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return descriptor < 0 ? kInvalidSocket : static_cast<SocketHandle>(descriptor);
}

bool SetNoDelay(SocketHandle socket)
{
    return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY);
}

bool SetAddressReuse(SocketHandle socket)
{
    return SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR);
}

bool SetNonBlocking(SocketHandle socket)
{
    const int flags = fcntl(Descriptor(socket), F_GETFL, 0);
    return flags >= 0 && fcntl(Descriptor(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

bool BindLoopback(SocketHandle socket, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // INADDR_LOOPBACK is 127.0.0.1. Both the port and the address are stored in network byte
    // order.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(Descriptor(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

bool Listen(SocketHandle socket, int backlog)
{
    return listen(Descriptor(socket), backlog) == 0;
}

int LocalPort(SocketHandle socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // After binding port 0, this reads back the port the system chose.
    if (getsockname(Descriptor(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

SocketHandle AcceptClient(SocketHandle listener, char* name, std::size_t nameSize)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // accept4 sets non-blocking and close-on-exec on the new socket in the same call, so no
    // separate fcntl step is needed.
    const int descriptor =
        accept4(Descriptor(listener), reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor < 0)
        return kInvalidSocket;
    // inet_ntop fails when nameSize is too small for the address; the name then falls back to
    // "---".
    if (inet_ntop(AF_INET, &address.sin_addr, name, static_cast<socklen_t>(nameSize)) == nullptr)
        std::snprintf(name, nameSize, "---");
    return static_cast<SocketHandle>(descriptor);
}

TransferResult ReceiveSome(SocketHandle socket, char* buffer, std::size_t size)
{
    const ssize_t received = recv(Descriptor(socket), buffer, size, 0);
    if (received > 0)
        return { TransferStatus::Done, static_cast<std::size_t>(received) };
    // A zero-byte receive means the peer ended its stream.
    if (received == 0)
        return { TransferStatus::Closed, 0 };
    return { IsWouldBlock(errno) ? TransferStatus::WouldBlock : TransferStatus::Failed, 0 };
}

TransferResult SendSome(SocketHandle socket, const char* data, std::size_t size)
{
    const ssize_t sent = send(Descriptor(socket), data, size, MSG_NOSIGNAL);
    // sent may be less than size. The caller keeps an offset and sends the rest on a later pass.
    if (sent >= 0)
        return { TransferStatus::Done, static_cast<std::size_t>(sent) };
    return { IsWouldBlock(errno) ? TransferStatus::WouldBlock : TransferStatus::Failed, 0 };
}

bool ShutdownBoth(SocketHandle socket)
{
    return shutdown(Descriptor(socket), SHUT_RDWR) == 0;
}

bool ShutdownSend(SocketHandle socket)
{
    return shutdown(Descriptor(socket), SHUT_WR) == 0;
}

bool CloseSocket(SocketHandle socket)
{
    return close(Descriptor(socket)) == 0;
}

int WaitForSockets(WaitEntry* entries, std::size_t count, int timeoutMs)
{
    // poll, not select: an fd_set cannot hold descriptors of 1024 and above.
    pollfd descriptors[kMaxWaitEntries];
    // Entries past kMaxWaitEntries are not watched, so the fixed pollfd array is never overrun.
    if (count > kMaxWaitEntries)
        count = kMaxWaitEntries;
    for (std::size_t i = 0; i < count; ++i) {
        descriptors[i].fd = Descriptor(entries[i].socket);
        descriptors[i].events =
            static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
        descriptors[i].revents = 0;
    }
    const int ready = poll(descriptors, static_cast<nfds_t>(count), timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    for (std::size_t i = 0; i < count; ++i) {
        const short events = descriptors[i].revents;
        // poll reports these conditions even when they were not requested. They mark the entry
        // ready for whatever it wanted, so the next recv or send returns the failure.
        const bool broken = (events & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        entries[i].readable = entries[i].wantRead && ((events & POLLIN) != 0 || broken);
        entries[i].writable = entries[i].wantWrite && ((events & POLLOUT) != 0 || broken);
    }
    return ready;
}

void WriteDebugOutput(const char* text)
{
    std::fputs(text, stderr);
    // The flush makes each line appear at once instead of waiting in the stream's buffer.
    std::fflush(stderr);
}

} // namespace harbex
