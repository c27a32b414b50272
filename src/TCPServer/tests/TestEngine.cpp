// A stand-in engine for the end-to-end test: loads the built plug-in as the
// engine does and answers "GET <path>" requests on the given port with the
// bytes GetResourceData gives ("GET /quit" ends it). The HTTP client is the
// test script.
#include "support/PluginLibrary.h"

#include <velmor/TCPServer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace {

using velmor::server::TCPServerData;

// Bytes the engine owns (response headers).
class OwnedData final : public TCPServerData {
public:
    // Takes the header text by value and keeps it until Release deletes the object.
    explicit OwnedData(std::string bytes)
        : m_Bytes(std::move(bytes))
    {
    }
    void Release() override { delete this; }
    const char* GetData() const override { return m_Bytes.data(); }
    int GetSize() const override { return static_cast<int>(m_Bytes.size()); }

private:
    std::string m_Bytes;
};

// A file of the table, sent in place.
class TableData final : public TCPServerData {
public:
    // Keeps only the pointer and size; Release deletes the wrapper, not the bytes, so the buffer
    // from GetResourceData must stay valid until the server has sent it.
    TableData(const void* data, std::size_t size)
        : m_Data(static_cast<const char*>(data))
        , m_Size(static_cast<int>(size))
    {
    }
    void Release() override { delete this; }
    const char* GetData() const override { return m_Data; }
    int GetSize() const override { return m_Size; }

private:
    const char* m_Data;
    int m_Size;
};

// Serves one request per client: bytes are collected per client id until a blank line ends the
// headers, then Answer sends a response and closes the connection.
class HttpEngine final : public velmor::server::IServerHandler {
public:
    HttpEngine(velmor::server::GetResourceDataFunction getResourceData)
        : m_GetResourceData(getResourceData)
    {
    }

    void OnConnect(int clientId) override { ++m_Clients[clientId].connects; }
    void OnDisconnect(int clientId) override { ++m_Clients[clientId].disconnects; }
    void OnData(int clientId, const char* data, int size) override
    {
        Client& client = m_Clients[clientId];
        // After the response is queued, any further bytes from this client are dropped.
        if (client.answered)
            return;
        client.request.append(data, static_cast<std::size_t>(size));
        // A request longer than 16384 bytes is refused, even if its headers are complete, so
        // buffering per client stays bounded.
        if (client.request.size() > 16384) {
            Answer(clientId, "400 Bad Request", nullptr, 0);
            return;
        }
        if (client.request.find("\r\n\r\n") == std::string::npos)
            return;
        // For "GET /a HTTP/1.1" the space after the path is at 6, so the path is substr(4, 2),
        // "/a"; rfind at 0 is a prefix test for "GET ".
        const std::size_t pathEnd = client.request.find(' ', 4);
        if (client.request.rfind("GET ", 0) != 0 || pathEnd == std::string::npos) {
            Answer(clientId, "400 Bad Request", nullptr, 0);
            return;
        }
        const std::string path = client.request.substr(4, pathEnd - 4);
        const void* bytes = nullptr;
        std::size_t length = 0;
        // /quit is answered like any other request; the main loop then waits for clients to leave.
        if (path == "/quit") {
            quit = true;
            Answer(clientId, "200 OK", nullptr, 0);
        } else if (m_GetResourceData(path.c_str(), &bytes, &length)) {
            Answer(clientId, "200 OK", bytes, length);
        } else {
            Answer(clientId, "404 Not Found", nullptr, 0);
        }
    }

    // Every client that connected has left exactly once.
    bool AllLeftOnce() const
    {
        // Also true when no client ever connected.
        for (const auto& [id, client] : m_Clients) {
            if (client.connects != 1 || client.disconnects != 1)
                return false;
        }
        return true;
    }

    velmor::server::TCPServer* server = nullptr;
    bool quit = false;

private:
    struct Client {
        int connects = 0;
        int disconnects = 0;
        bool answered = false;
        std::string request;
    };

    // Marks the client answered before sending, then queues the header, the body when there is
    // one, and Close in that order; Content-Length is the body size, 0 for errors and /quit.
    void Answer(int clientId, const char* status, const void* body, std::size_t size)
    {
        m_Clients[clientId].answered = true;
        server->Send(clientId, new OwnedData(std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " +
                                             std::to_string(size) + "\r\nConnection: close\r\n\r\n"));
        if (size > 0)
            server->Send(clientId, new TableData(body, size));
        server->Close(clientId);
    }

    velmor::server::GetResourceDataFunction m_GetResourceData;
    std::map<int, Client> m_Clients;
};

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means a usage or load error, 1 a failed run, 0 success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: harbex_test_engine <port>\n");
        return 2;
    }
    PluginLibrary plugin(HARBEX_PLUGIN_PATH);
    const auto create = plugin.Get<velmor::server::CreateTCPServerFunction>("CreateTCPServer");
    const auto getResourceData = plugin.Get<velmor::server::GetResourceDataFunction>("GetResourceData");
    if (create == nullptr || getResourceData == nullptr) {
        std::fprintf(stderr, "harbex_test_engine: cannot load the plug-in %s\n", HARBEX_PLUGIN_PATH);
        return 2;
    }

    HttpEngine engine(getResourceData);
    // std::atoi yields 0 for a non-numeric argument.
    engine.server = create(&engine, std::atoi(argv[1]));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // time_point::max() marks that no quit has been seen yet.
    auto quitAt = std::chrono::steady_clock::time_point::max();
    // The run stops at the 60-second deadline, or once quit is set and every client has left once
    // or 20 seconds have passed since quit.
    while (std::chrono::steady_clock::now() < deadline) {
        engine.server->Update();
        if (engine.quit && quitAt == std::chrono::steady_clock::time_point::max())
            quitAt = std::chrono::steady_clock::now();
        // After the quit request, wait for the last disconnections.
        if (engine.quit &&
            (engine.AllLeftOnce() || std::chrono::steady_clock::now() - quitAt > std::chrono::seconds(20)))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Success needs both the quit request and exactly one connect and one disconnect per client
    // id.
    const bool ok = engine.quit && engine.AllLeftOnce();
    engine.server->Destroy();
    if (!ok)
        std::fprintf(stderr, "harbex_test_engine: %s\n",
                     engine.quit ? "a client did not connect and leave exactly once" : "no quit request in time");
    return ok ? 0 : 1;
}
