/*
 * Runs the server thread. It opens a loopback listener, then loops until the stop flag is set, and
 * at the end closes every socket. Each pass first runs the sends and closes the engine queued and
 * drops clients whose linger time is over. It then waits up to kWaitMs on the listener and a
 * window of clients, and serves accepts, sends and receives. Connections, disconnections and
 * received data reach the engine only through m_CallerBound. m_BytesAwaitingUpdate, raised here
 * for each receive and lowered by Update, decides whether clients are read at all. A close drains
 * what is queued, then shuts the sending side and lets the socket linger until the peer ends or
 * the linger time passes.
 */
#include "TCPServerImplBSDAPI.h"

#include <chrono>
#include <limits>
#include <string>
#include <thread>

namespace harbex {

using velmor::server::TCPServerBSDAPIStringData;

namespace {

constexpr int kBacklog = 128;
// This is the longest one wait blocks, so Destroy's stop flag and newly queued commands are seen
// within about this many milliseconds. It is also the pause after a failed wait.
constexpr int kWaitMs = 10;
// After a failed accept (out of descriptors, say) the listener stays ready;
// it is left unwatched this long instead of spinning on it.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// How long a closed client's socket waits for its peer to end the stream
// too; a peer that neither ends nor stops sending is cut off after it.
constexpr auto kLingerTime = std::chrono::seconds(2);

} // namespace

// Clients are closed even when set-up fails, and CloseAllClients also closes a listener socket
// that was opened before a later step failed.
void TCPServerImplBSDAPI::RunServerThread()
{
    if (SetUpListener())
        RunLoop();
    CloseAllClients();
    // The loop flushes at most once a second; whatever is left, set-up
    // failures included, is written as the thread ends.
    m_Errors.FlushAll();
}

// Each failed step records its call's name with the platform error and returns false. A port of 0
// lets the system choose one, and onListening then gets the port actually bound, read back with
// LocalPort.
bool TCPServerImplBSDAPI::SetUpListener()
{
    m_Listener.socket = OpenStreamSocket();
    if (m_Listener.socket == kInvalidSocket) {
        RecordError("socket()");
        return false;
    }
    if (!SetNonBlocking(m_Listener.socket)) {
        RecordError("socket()");
        return false;
    }
    if (!SetNoDelay(m_Listener.socket)) {
        RecordError("setsockopt(TCP_NODELAY)");
        return false;
    }
    if (!SetAddressReuse(m_Listener.socket)) {
        RecordError("setsockopt(SO_REUSEADDR)");
        return false;
    }
    // A port outside 0..65535 would wrap to another one.
    if (m_Port < 0 || m_Port > 65535) {
        // No socket call failed here, so there is no error to read back; the platform's
        // invalid-argument number is recorded instead.
        m_Errors.Record("bind()", PlatformError(KnownError::InvalidArgument));
        return false;
    }
    if (!BindLoopback(m_Listener.socket, static_cast<std::uint16_t>(m_Port))) {
        RecordError("bind()");
        return false;
    }
    if (!Listen(m_Listener.socket, kBacklog)) {
        RecordError("listen()");
        return false;
    }
    if (m_Options.onListening)
        m_Options.onListening(LocalPort(m_Listener.socket));
    return true;
}

void TCPServerImplBSDAPI::RunLoop()
{
    std::vector<Client*> window;
    std::vector<WaitEntry> entries;
    std::vector<int> toClose;
    window.reserve(kMaxWaitEntries);
    entries.reserve(kMaxWaitEntries);
    for (;;) {
        m_Errors.FlushIfDue(ErrorLog::Clock::now());
        // The acquire load pairs with Destroy's release store. Once the flag is seen,
        // RunServerThread closes everything.
        if (m_Stop.load(std::memory_order_acquire))
            break;
        // Commands run before the wait, so the engine's sends are tried at once. Expired lingering
        // clients are removed before the window is chosen.
        RunServerCommands();
        EndLingering(ErrorLog::Clock::now());

        // This is read once per pass. When one more full receive buffer would pass
        // maxBytesAwaitingUpdate, only lingering clients are watched for reading. A client marked
        // closeWhenSent is never read, only flushed.
        const bool canReceive = CanReceive();
        const auto wantsRead = [canReceive](const Client& client) {
            // Lingering reads are dropped, so they need no room.
            return client.lingering || (canReceive && !client.closeWhenSent);
        };
        window.clear();
        // One slot is left for the listener, which is entry 0. Afterwards entries[i] describes
        // window[i - 1], and the loop below relies on that order.
        m_Clients.NextWindow(window, kMaxWaitEntries - 1,
                             [&](const Client& client) { return !client.unsent.empty() || wantsRead(client); });
        entries.clear();
        // For kAcceptRetryDelay after a failed accept, the listener stays in the entries but wants
        // nothing, so its readable flag stays false.
        const bool canAccept = ErrorLog::Clock::now() >= m_AcceptRetryTime;
        entries.push_back({ m_Listener.socket, canAccept, false, false, false });
        for (const Client* client : window)
            entries.push_back({ client->socket, wantsRead(*client), !client->unsent.empty(), false, false });

        const int ready = WaitForSockets(entries.data(), entries.size(), kWaitMs);
        if (ready < 0) {
            // The wait's text stays "select()" whatever call waits.
            RecordError("select()");
            // Do not spin on a wait that keeps failing.
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
            continue;
        }
        // Zero is a timeout, or on POSIX an interrupted wait, and no entry is ready.
        if (ready == 0)
            continue;
        // At most one connection is accepted per pass.
        if (entries[0].readable)
            AcceptClient();

        toClose.clear();
        for (std::size_t i = 1; i < entries.size(); ++i) {
            Client& client = *window[i - 1];
            // Writing comes before reading. When SendUnsent reports that a closing client is done,
            // the client starts lingering, or is closed if the shutdown fails. Either way it is
            // not read this pass.
            if (entries[i].writable && !SendUnsent(client)) {
                if (!StartLingering(client))
                    toClose.push_back(client.id);
                continue;
            }
            if (entries[i].readable)
                ReceiveFrom(client, toClose);
        }
        // Removal waits until the scan ends, because window still points at clients in the table
        // while entries are handled.
        for (const int id : toClose)
            RemoveClient(id);
    }
}

// All queued commands are taken in one batch and run in queue order. So a Send queued before a
// Close reaches the client's queue before closeWhenSent is set.
void TCPServerImplBSDAPI::RunServerCommands()
{
    m_ServerCommands.clear();
    m_ServerBound.TakeAll(m_ServerCommands);
    for (ServerCommand& command : m_ServerCommands) {
        if (command.type == CommandType::Send) {
            SendToClient(command.clientId, std::move(command.data));
        } else if (command.type == CommandType::Close) {
            Client* client = m_Clients.Find(command.clientId);
            // An id already removed, or a second close for the same client, is ignored.
            if (client == nullptr || client->closeWhenSent)
                continue;
            // Bytes the engine queued before the close still go out.
            client->closeWhenSent = true;
            // With nothing left to send, the close goes ahead now. Otherwise SendUnsent returns
            // false once the queue is empty, and RunLoop starts the lingering then.
            if (client->unsent.empty() && !StartLingering(*client))
                RemoveClient(command.clientId);
        }
    }
    m_ServerCommands.clear();
}

void TCPServerImplBSDAPI::AcceptClient()
{
    char name[22];
    const SocketHandle socket = harbex::AcceptClient(m_Listener.socket, name, sizeof(name));
    if (socket == kInvalidSocket) {
        RecordError("Failed to accept a new client");
        // RunLoop compares this time with the clock before each wait and leaves the listener
        // unwatched until then.
        m_AcceptRetryTime = ErrorLog::Clock::now() + kAcceptRetryDelay;
        return;
    }
    // Ids are never reused in a server's life, so a late Send cannot reach
    // a newer client.
    if (m_NextClientId == std::numeric_limits<int>::max()) {
        CloseSocket(socket);
        RecordError("Failed to accept a new client");
        return;
    }
    const int id = m_NextClientId++;
    m_Clients.Add(id, socket, name);
    // The engine hears of the client only at its next Update, through the caller-bound queue.
    m_CallerBound.Push({ id, CommandType::Connected, nullptr });
}

void TCPServerImplBSDAPI::ReceiveFrom(Client& client, std::vector<int>& toClose)
{
    // A lingering client's bytes are read into a stack buffer and thrown away. Only the end of the
    // stream or a failure ends it before its linger time.
    if (client.lingering) {
        char dropped[TCPServerBSDAPIStringData::kCapacity];
        const TransferStatus status = ReceiveSome(client.socket, dropped, sizeof(dropped)).status;
        if (status == TransferStatus::Closed || status == TransferStatus::Failed)
            toClose.push_back(client.id);
        return;
    }
    // This is checked again because earlier clients in the same pass may have used up the budget.
    if (!CanReceive())
        return;
    auto* data = new TCPServerBSDAPIStringData;
    DataPtr owned(data);
    // The bytes land directly in the data object that OnData later sees. owned releases it on
    // every path that does not hand it to the queue.
    const TransferResult result = ReceiveSome(client.socket, data->m_Data, TCPServerBSDAPIStringData::kCapacity);
    switch (result.status) {
    case TransferStatus::Done:
        data->m_Length = static_cast<int>(result.bytes);
        // The whole capacity is counted, not result.bytes. A 10-byte receive still adds 4096, and
        // Update subtracts the same 4096 when it delivers it.
        m_BytesAwaitingUpdate.fetch_add(TCPServerBSDAPIStringData::kCapacity, std::memory_order_acq_rel);
        m_CallerBound.Push({ client.id, CommandType::Data, std::move(owned) });
        break;
    case TransferStatus::WouldBlock:
        break;
    case TransferStatus::Closed:
    case TransferStatus::Failed:
        toClose.push_back(client.id);
        break;
    }
}

// Queued buffers are written in order until the socket would block. A partial send advances
// front.offset; for example, 3000 bytes sent of a 5000-byte buffer leave offset 3000 and 2000
// bytes for a later pass.
bool TCPServerImplBSDAPI::SendUnsent(Client& client)
{
    while (!client.unsent.empty()) {
        UnsentData& front = client.unsent.front();
        const char* bytes = front.data->GetData() + front.offset;
        const std::size_t remaining = static_cast<std::size_t>(front.data->GetSize()) - front.offset;
        const TransferResult result = SendSome(client.socket, bytes, remaining);
        if (result.status == TransferStatus::WouldBlock)
            return true;
        if (result.status != TransferStatus::Done) {
            // The stream is broken: what is queued can never arrive. The
            // client stays until its receive side sees the end.
            RecordSendFailure(client.id, LastSocketError());
            client.unsent.clear();
            client.unsentBytes = 0;
            break;
        }
        front.offset += result.bytes;
        client.unsentBytes -= result.bytes;
        if (front.offset == static_cast<std::size_t>(front.data->GetSize()))
            client.unsent.pop_front();
    }
    // The result reflects only closing. It is false when a closing client's queue is empty or was
    // dropped, and true otherwise, including after a would-block return above.
    return !client.closeWhenSent;
}

void TCPServerImplBSDAPI::SendToClient(int clientId, DataPtr data)
{
    Client* client = m_Clients.Find(clientId);
    if (client == nullptr || client->closeWhenSent) {
        RecordSendFailure(clientId, PlatformError(KnownError::NotConnected));
        return;
    }
    // Empty or null data is dropped without an error, and it is released when data goes out of
    // scope.
    if (data->GetSize() <= 0 || data->GetData() == nullptr)
        return;
    const std::size_t size = static_cast<std::size_t>(data->GetSize());
    // The limit counts what is still queued plus this buffer. With the default 64 MiB, a client
    // holding 63.5 MiB unsent that is sent 1 MiB more is closed.
    if (client->unsentBytes + size > m_Options.maxUnsentBytesPerClient) {
        RecordSendFailure(clientId, PlatformError(KnownError::NoBufferSpace));
        RemoveClient(clientId);
        return;
    }
    client->unsent.push_back({ std::move(data), 0 });
    client->unsentBytes += size;
    // The result is not needed here: a client marked closeWhenSent was turned away above, so this
    // call returns true.
    SendUnsent(*client);
}

void TCPServerImplBSDAPI::RemoveClient(int clientId)
{
    // The client is taken out of the table before it is closed, so an id that is already gone does
    // nothing.
    Client client;
    if (m_Clients.Take(clientId, client))
        CloseClient(client);
}

bool TCPServerImplBSDAPI::StartLingering(Client& client)
{
    if (!ShutdownSend(client.socket)) {
        RecordError("shutdown()");
        return false;
    }
    // The engine hears of the disconnection now rather than when the socket finally closes.
    // CloseClient skips the report for lingering clients.
    m_CallerBound.Push({ client.id, CommandType::Disconnected, nullptr });
    client.unsent.clear();
    client.unsentBytes = 0;
    client.lingering = true;
    client.lingerUntil = ErrorLog::Clock::now() + kLingerTime;
    m_Lingering.push_back(client.id);
    return true;
}

void TCPServerImplBSDAPI::EndLingering(ErrorLog::Clock::time_point now)
{
    // All linger equally long, so the oldest come first.
    while (!m_Lingering.empty()) {
        const Client* client = m_Clients.Find(m_Lingering.front());
        // An id no longer in the table, for example one removed after a read saw the end, is
        // simply dropped from the list; RemoveClient then does nothing.
        if (client != nullptr && client->lingerUntil > now)
            return;
        const int id = m_Lingering.front();
        m_Lingering.pop_front();
        RemoveClient(id);
    }
}

void TCPServerImplBSDAPI::CloseClient(Client& client)
{
    // A lingering client was shut down and reported when its close began.
    if (!client.lingering) {
        if (!ShutdownBoth(client.socket))
            RecordError("shutdown()");
        m_CallerBound.Push({ client.id, CommandType::Disconnected, nullptr });
    }
    if (!CloseSocket(client.socket))
        RecordError("close()");
    client.socket = kInvalidSocket;
    client.unsent.clear();
    client.unsentBytes = 0;
}

void TCPServerImplBSDAPI::CloseAllClients()
{
    if (m_Listener.socket != kInvalidSocket) {
        if (!CloseSocket(m_Listener.socket))
            RecordError("close()");
        m_Listener.socket = kInvalidSocket;
    }
    // Every client that was not lingering still gets a Disconnected command pushed to the
    // caller-bound queue.
    for (auto& [id, client] : m_Clients.TakeAll())
        CloseClient(client);
}

bool TCPServerImplBSDAPI::CanReceive() const
{
    // This is true while one more full buffer fits. With the default 8 MiB limit, reading stops
    // once 2048 receives (8 MiB / 4096) await Update.
    return m_BytesAwaitingUpdate.load(std::memory_order_acquire) + TCPServerBSDAPIStringData::kCapacity <=
           m_Options.maxBytesAwaitingUpdate;
}

void TCPServerImplBSDAPI::RecordError(const char* text)
{
    // Read first: building the text may allocate, which may change it.
    const int error = LastSocketError();
    m_Errors.Record(text, error);
}

void TCPServerImplBSDAPI::RecordSendFailure(int clientId, int error)
{
    m_Errors.Record(
        "Maybe client disconnected. Failed to send data to socket (socket=" + std::to_string(clientId) + ")", error);
}

} // namespace harbex
