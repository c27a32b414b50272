#include "TCPServerImplBSDAPI.h"

#include <system_error>

namespace harbex {

using velmor::server::TCPServerBSDAPIStringData;

TCPServerImplBSDAPI* TCPServerImplBSDAPI::Create(velmor::server::IServerHandler* handler, int port,
                                                 ServerOptions options)
{
    auto* server = new TCPServerImplBSDAPI(handler, port, std::move(options));
    server->Start();
    return server;
}

TCPServerImplBSDAPI::TCPServerImplBSDAPI(velmor::server::IServerHandler* handler, int port, ServerOptions options)
    : m_Handler(handler)
    , m_Port(port)
    , m_Options(std::move(options))
    , m_Errors(m_Options.debugOutput ? m_Options.debugOutput : ErrorLog::Output(WriteDebugOutput))
{
    m_Listener.name = "Velmor Inspector Server";
    // A limit below one receive would never let anything be read.
    if (m_Options.maxBytesAwaitingUpdate < TCPServerBSDAPIStringData::kCapacity)
        m_Options.maxBytesAwaitingUpdate = TCPServerBSDAPIStringData::kCapacity;
}

void TCPServerImplBSDAPI::Start()
{
    if (m_Started)
        return;
    m_SocketLibrary.emplace();
    m_Stop.store(false, std::memory_order_relaxed);
    // The plug-in does not let exceptions out: a thread that cannot start
    // leaves a silent server, said once on the debugger output.
    try {
        m_Thread = std::thread(&TCPServerImplBSDAPI::RunServerThread, this);
    } catch (const std::system_error& error) {
        m_SocketLibrary.reset();
        ErrorLog log(m_Options.debugOutput ? m_Options.debugOutput : ErrorLog::Output(WriteDebugOutput));
        log.Record("Server thread start", error.code().value());
        log.FlushAll();
        return;
    }
    m_Started = true;
}

void TCPServerImplBSDAPI::Destroy()
{
    if (m_Started) {
        m_Stop.store(true, std::memory_order_release);
        m_Thread.join();
        m_SocketLibrary.reset();
        m_Started = false;
    }
    // The queues release the data objects still in them.
    delete this;
}

void TCPServerImplBSDAPI::Update()
{
    // A call from inside the handler delivers nothing: whatever it took out
    // would be newer than the commands this call still holds, and would
    // overtake them.
    if (m_Updating)
        return;
    m_Updating = true;
    m_CallerBound.TakeAll(m_UpdateCommands);
    for (ServerCommand& command : m_UpdateCommands) {
        switch (command.type) {
        case CommandType::Connected:
            if (m_Handler)
                m_Handler->OnConnect(command.clientId);
            break;
        case CommandType::Disconnected:
            if (m_Handler)
                m_Handler->OnDisconnect(command.clientId);
            break;
        case CommandType::Data:
            if (m_Handler)
                m_Handler->OnData(command.clientId, command.data->GetData(), command.data->GetSize());
            command.data.reset();
            m_BytesAwaitingUpdate.fetch_sub(TCPServerBSDAPIStringData::kCapacity, std::memory_order_acq_rel);
            break;
        case CommandType::Send:
        case CommandType::Close:
            break;
        }
    }
    m_UpdateCommands.clear();
    m_Updating = false;
}

void TCPServerImplBSDAPI::Send(int clientId, velmor::server::TCPServerData* data)
{
    if (data == nullptr)
        return;
    m_ServerBound.Push({ clientId, CommandType::Send, DataPtr(data) });
}

void TCPServerImplBSDAPI::Close(int clientId)
{
    m_ServerBound.Push({ clientId, CommandType::Close, nullptr });
}

} // namespace harbex
