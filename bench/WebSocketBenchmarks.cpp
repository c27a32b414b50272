// 10,000 messages of 1 KiB echoed by a local server: through the hub, and
// through a client written directly on libwebsockets, same server, same run.
#include "support/RawWebSocketServer.h"

#include "websockets/WebSocketHub.h"

#include <benchmark/benchmark.h>

#include <libwebsockets.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The server's handler passes the same 10000 to Echo, so change both together.
constexpr int kMessages = 10000;
const std::string kMessage(1024, 'm');

RawWebSocketServer& EchoServer()
{
    // A function-local static, so one server is started on first use and shared by both benchmarks
    // and all their repetitions. A peer whose handshake fails is dropped unaccepted.
    static RawWebSocketServer server([](RawPeer& peer) {
        if (!peer.ReadHandshake())
            return;
        peer.Accept();
        peer.Echo(10000);
    });
    return server;
}

// Every callback, the open and both message overloads, raises one shared count under the mutex and
// wakes the waiters.
class CountingListener final : public velmor::ISocketListener {
public:
    void OnOpen() override { Bump(); }
    void OnMessage(const char*, unsigned, velmor::websocket::OpCode) override { Bump(); }
    void OnMessage(const char*, unsigned) override { Bump(); }
    bool WaitFor(int count)
    {
        std::unique_lock lock(m_Mutex);
        // The predicate covers a count reached before the wait and spurious wakeups. The wait
        // returns false after 60 s without reaching the count.
        return m_Condition.wait_for(lock, std::chrono::seconds(60), [&] { return m_Count >= count; });
    }
    void Reset()
    {
        std::lock_guard lock(m_Mutex);
        // The open raised the count to 1, so without this the first iteration would stop at 9,999
        // echoes.
        m_Count = 0;
    }

private:
    void Bump()
    {
        std::lock_guard lock(m_Mutex);
        ++m_Count;
        m_Condition.notify_all();
    }
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    int m_Count = 0;
};

void BM_EchoThroughTheHub(benchmark::State& state)
{
    websockets::WebSocketHub hub;
    CountingListener listener;
    velmor::IClientSideSocket* socket = hub.CreateSocket(&listener, EchoServer().URL().c_str(), nullptr, 0);
    if (!listener.WaitFor(1)) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        listener.Reset();
        for (int i = 0; i < kMessages; ++i)
            socket->Send(kMessage.data(), static_cast<unsigned>(kMessage.size()));
        if (!listener.WaitFor(kMessages))
            state.SkipWithError("echoes missing");
    }
    // 1000 is the WebSocket normal-closure code.
    socket->CloseAndRelease(1000, "", 0);
}
// Real time, because the echoes are counted on other threads than the benchmark's.
BENCHMARK(BM_EchoThroughTheHub)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on the library alone: one context served by its own loop.
struct DirectClient {
    int Sent = 0;
    int Received = 0;
    bool Open = false;
    bool Failed = false;
};

int DirectCallback(lws* socket, lws_callback_reasons reason, void*, void*, size_t)
{
    // The client is reached through the context's user pointer, set from info.user at creation.
    auto* client = static_cast<DirectClient*>(lws_context_user(lws_get_context(socket)));
    switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        client->Open = true;
        // Sending starts as soon as the connection opens. Each writable callback sends one message
        // and asks for the next, until Sent reaches kMessages.
        lws_callback_on_writable(socket);
        break;
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
        if (client->Sent >= kMessages)
            break;
        // lws_write needs LWS_PRE bytes of headroom before the payload, so the message is copied
        // in after them.
        std::vector<unsigned char> frame(LWS_PRE + kMessage.size());
        std::memcpy(frame.data() + LWS_PRE, kMessage.data(), kMessage.size());
        lws_write(socket, frame.data() + LWS_PRE, kMessage.size(), LWS_WRITE_TEXT);
        if (++client->Sent < kMessages)
            lws_callback_on_writable(socket);
        break;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE:
        // Only final fragments are counted, so a message arriving in pieces counts once.
        if (lws_is_final_fragment(socket))
            ++client->Received;
        break;
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_CLOSED:
        // Failed ends both the connect loop and the timed service loop.
        client->Failed = true;
        break;
    default:
        break;
    }
    return 0;
}

void BM_EchoDirectlyOnTheLibrary(benchmark::State& state)
{
    lws_set_log_level(0, nullptr);
    static const lws_protocols protocols[] = {{"direct", DirectCallback, 0, 0, 0, nullptr, 0},
                                              {nullptr, nullptr, 0, 0, 0, nullptr, 0}};
    DirectClient client;
    lws_context_creation_info info;
    // Zeroed so every field not set below keeps its default.
    std::memset(&info, 0, sizeof info);
    // A client-only context that listens on no port.
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    info.user = &client;
    lws_context* context = lws_create_context(&info);
    lws_client_connect_info connect;
    std::memset(&connect, 0, sizeof connect);
    connect.context = context;
    connect.address = "127.0.0.1";
    connect.port = EchoServer().Port();
    connect.path = "/";
    connect.host = "127.0.0.1";
    lws* socket = lws_client_connect_via_info(&connect);
    // At most 1000 service passes to finish the handshake. If the connection never opens, the
    // benchmark skips.
    for (int i = 0; i < 1000 && socket && !client.Open && !client.Failed; ++i)
        lws_service(context, 0);
    if (!client.Open) {
        state.SkipWithError("no connection");
        lws_context_destroy(context);
        return;
    }
    for (auto _ : state) {
        client.Sent = 0;
        client.Received = 0;
        // Restarts the chain of writes that each callback re-arms. The loop then services the
        // context until every echo is counted or the connection fails.
        lws_callback_on_writable(socket);
        while (client.Received < kMessages && !client.Failed)
            lws_service(context, 0);
    }
    lws_context_destroy(context);
}
BENCHMARK(BM_EchoDirectlyOnTheLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
