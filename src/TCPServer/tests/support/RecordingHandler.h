#pragma once

#include <velmor/TCPServer.h>

#include <atomic>
#include <string>
#include <vector>

// What the engine saw, in order.
struct ServerEvent {
    enum Kind { Connect, Disconnect, Data } kind;
    int clientId;
    std::string bytes;
};

// An engine handler that records every callback and checks each comes from
// inside Update (the fixture raises `insideUpdate` around its calls).
class RecordingHandler final : public velmor::server::IServerHandler {
public:
    void OnConnect(int clientId) override { Note({ ServerEvent::Connect, clientId, {} }); }
    void OnDisconnect(int clientId) override { Note({ ServerEvent::Disconnect, clientId, {} }); }
    void OnData(int clientId, const char* data, int size) override
    {
        bytesReceived += static_cast<std::size_t>(size);
        Note({ ServerEvent::Data, clientId, std::string(data, static_cast<std::size_t>(size)) });
    }

    int Count(ServerEvent::Kind kind, int clientId = -1) const;
    // Bytes received from one client, in order.
    std::string BytesFrom(int clientId) const;
    std::size_t BytesReceived() const { return bytesReceived; }
    // Ids in the order they connected.
    std::vector<int> ConnectedIds() const;

    std::vector<ServerEvent> events;
    std::size_t bytesReceived = 0;
    bool insideUpdate = false;
    std::atomic<int> callsOutsideUpdate{ 0 };

private:
    void Note(ServerEvent event)
    {
        if (!insideUpdate)
            ++callsOutsideUpdate;
        events.push_back(std::move(event));
    }
};

// Data the engine sends: a copy of some bytes, counting the objects alive.
class CountedData final : public velmor::server::TCPServerData {
public:
    explicit CountedData(std::string bytes)
        : m_Bytes(std::move(bytes))
    {
        ++s_Live;
    }
    ~CountedData() override { --s_Live; }
    void Release() override { delete this; }
    const char* GetData() const override { return m_Bytes.data(); }
    int GetSize() const override { return static_cast<int>(m_Bytes.size()); }

    static int Live() { return s_Live.load(); }

private:
    std::string m_Bytes;
    static inline std::atomic<int> s_Live{ 0 };
};
