#pragma once

#include "ClientTable.h"
#include "CommandQueue.h"
#include "ErrorLog.h"
#include "ServerOptions.h"
#include "platform/Sockets.h"

#include <velmor/TCPServer.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

namespace harbex {

// The server handed to the engine. The engine's thread calls the public
// operations; a server thread owns every socket, the client table and the
// error log. The two meet only in the two command queues and the count of
// bytes awaiting Update.
class TCPServerImplBSDAPI final : public velmor::server::TCPServer {
public:
    // Always returns a server; one that cannot listen says so only through
    // its error output.
    static TCPServerImplBSDAPI* Create(velmor::server::IServerHandler* handler, int port, ServerOptions options);

    void Destroy() override;
    void Update() override;
    void Send(int clientId, velmor::server::TCPServerData* data) override;
    void Close(int clientId) override;

private:
    TCPServerImplBSDAPI(velmor::server::IServerHandler* handler, int port, ServerOptions options);
    ~TCPServerImplBSDAPI() override = default;

    void Start();

    // Server thread (ServerThread.cpp).
    void RunServerThread();
    bool SetUpListener();
    void RunLoop();
    void RunServerCommands();
    void AcceptClient();
    void ReceiveFrom(Client& client, std::vector<int>& toClose);
    // False when the client is done (closing and all sent).
    bool SendUnsent(Client& client);
    void SendToClient(int clientId, DataPtr data);
    // After the engine's close, once everything queued is out: ends the
    // sending direction, reports the disconnection and keeps the socket
    // until the peer ends or the linger time passes. False when the socket
    // cannot be shut down (the caller closes it).
    bool StartLingering(Client& client);
    void EndLingering(ErrorLog::Clock::time_point now);
    void RemoveClient(int clientId);
    void CloseClient(Client& client);
    void CloseAllClients();
    bool CanReceive() const;
    void RecordError(const char* text);
    void RecordSendFailure(int clientId, int error);

    velmor::server::IServerHandler* m_Handler;
    int m_Port;
    ServerOptions m_Options;

    CommandQueue m_CallerBound;
    CommandQueue m_ServerBound;
    std::atomic<std::size_t> m_BytesAwaitingUpdate{ 0 };
    std::vector<ServerCommand> m_UpdateCommands; // engine thread's scratch
    bool m_Updating = false;                     // engine thread: inside Update

    std::optional<SocketLibrary> m_SocketLibrary;
    std::thread m_Thread;
    bool m_Started = false;
    std::atomic<bool> m_Stop{ false };

    // Server thread only.
    ErrorLog m_Errors;
    ClientTable m_Clients;
    // Kept apart from the clients: never reported, read or sent to.
    Client m_Listener;
    int m_NextClientId = 1;
    std::deque<int> m_Lingering; // ids, oldest first
    ErrorLog::Clock::time_point m_AcceptRetryTime{};
    std::vector<ServerCommand> m_ServerCommands;
};

} // namespace harbex
