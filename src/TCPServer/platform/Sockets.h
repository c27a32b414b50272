#pragma once

#include <cstddef>
#include <cstdint>

// The few socket operations the server needs, over Winsock 2 on Windows and
// POSIX sockets elsewhere (one implementation file each). Every call is
// non-blocking once the socket is set up; failures leave the platform's error
// number for LastSocketError.
namespace harbex {

// A SOCKET on Windows, a descriptor elsewhere.
using SocketHandle = std::uintptr_t;
extern const SocketHandle kInvalidSocket;

// Holds the platform's socket library for one server (WSAStartup 2.2 and
// WSACleanup on Windows, nothing elsewhere).
class SocketLibrary {
public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

private:
    bool m_Started = false;
};

int LastSocketError();

// Error numbers of failures the server finds itself rather than a socket call.
enum class KnownError { InvalidArgument, NotConnected, NoBufferSpace };
int PlatformError(KnownError error);

// IPv4 stream socket, not yet bound.
SocketHandle OpenStreamSocket();
bool SetNoDelay(SocketHandle socket);
// Lets the listening port be reused at once after a restart while never
// letting a second server share it (SO_EXCLUSIVEADDRUSE on Windows, where
// SO_REUSEADDR would allow that).
bool SetAddressReuse(SocketHandle socket);
bool SetNonBlocking(SocketHandle socket);
// Binds to 127.0.0.1 only.
bool BindLoopback(SocketHandle socket, std::uint16_t port);
bool Listen(SocketHandle socket, int backlog);
// The bound port, or -1.
int LocalPort(SocketHandle socket);

// Accepts one waiting connection as a non-blocking socket and writes the
// peer's dotted address into `name` ("---" when it cannot be had).
// kInvalidSocket on failure.
SocketHandle AcceptClient(SocketHandle listener, char* name, std::size_t nameSize);

enum class TransferStatus { Done, WouldBlock, Closed, Failed };
struct TransferResult {
    TransferStatus status;
    std::size_t bytes; // moved when Done
};
TransferResult ReceiveSome(SocketHandle socket, char* buffer, std::size_t size);
// Never raises SIGPIPE.
TransferResult SendSome(SocketHandle socket, const char* data, std::size_t size);

bool ShutdownBoth(SocketHandle socket);
// Ends the sending direction only (the peer sees the end of the stream).
bool ShutdownSend(SocketHandle socket);
bool CloseSocket(SocketHandle socket);

// One socket to wait on. Hang-ups and errors come back as readable (or
// writable when only writing is wanted), so the next call reports them.
struct WaitEntry {
    SocketHandle socket;
    bool wantRead;
    bool wantWrite;
    bool readable;
    bool writable;
};
// The most sockets one WaitForSockets call watches (Winsock's default set).
constexpr std::size_t kMaxWaitEntries = 64;
// Waits up to `timeoutMs` for any entry to become ready; returns the number
// of ready entries, 0 on timeout, -1 on failure.
int WaitForSockets(WaitEntry* entries, std::size_t count, int timeoutMs);

// The debugger output of the platform (OutputDebugStringA on Windows,
// standard error elsewhere).
void WriteDebugOutput(const char* text);

} // namespace harbex
