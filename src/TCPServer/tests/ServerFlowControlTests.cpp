#include "support/ServerFixture.h"

#include <StringData.h>

#include <thread>

using namespace std::chrono_literals;
using velmor::server::TCPServerBSDAPIStringData;

namespace {

using ServerFlowControlTest = ServerTest;

// While the engine does not call Update the server holds at most the limit
// and TCP holds the rest back; afterwards every byte arrives, in order.
TEST_F(ServerFlowControlTest, TheReceiveLimitHoldsWhileUpdatePausesAndEveryByteArrivesAfterwards)
{
    harbex::ServerOptions options;
    options.maxBytesAwaitingUpdate = 64 * 1024;
    StartServer(options);
    TestSocket socket;
    const int id = ConnectAndIdentify(socket);
    ASSERT_GT(id, 0);

    std::string bytes(4 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::thread sender([&] { EXPECT_TRUE(socket.SendAll(bytes)); });

    // The server fills up to the limit (however slowly it runs), then holds.
    const int objectLimit = static_cast<int>(options.maxBytesAwaitingUpdate / TCPServerBSDAPIStringData::kCapacity);
    int mostHeld = 0;
    const auto noteHeld = [&] { mostHeld = std::max(mostHeld, TCPServerBSDAPIStringData::LiveCount()); };
    EXPECT_TRUE(WaitForCondition([&] {
        noteHeld();
        return mostHeld >= objectLimit;
    }));
    for (int i = 0; i < 50; ++i) {
        noteHeld();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(mostHeld, objectLimit);

    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.BytesReceived() >= bytes.size(); }, 20000));
    sender.join();
    EXPECT_TRUE(m_Handler.BytesFrom(id) == bytes);
    EXPECT_EQ(TCPServerBSDAPIStringData::LiveCount(), 0);
}

// The wait watches at most 64 sockets at a time; every client is still read.
TEST_F(ServerFlowControlTest, EveryClientIsReadWithManyMoreThanOneWatchedSetConnected)
{
    StartServer();
    constexpr int kClients = 150;
    std::vector<TestSocket> sockets(kClients);
    for (TestSocket& socket : sockets)
        socket = ConnectClient();
    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.ConnectedIds().size() == kClients; }));
    const std::vector<int> ids = m_Handler.ConnectedIds();

    // Only the clients last in table order speak, once each.
    for (int i = 100; i < kClients; ++i)
        ASSERT_TRUE(sockets[static_cast<std::size_t>(i)].SendAll("hello " + std::to_string(i)));
    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.Count(ServerEvent::Data) == kClients - 100; }));
    for (int i = 100; i < kClients; ++i)
        EXPECT_EQ(m_Handler.BytesFrom(ids[static_cast<std::size_t>(i)]), "hello " + std::to_string(i));
}

} // namespace

namespace {

// An engine that pumps its server again from inside a callback.
class ReenteringHandler final : public velmor::server::IServerHandler {
public:
    void OnConnect(int) override { }
    void OnDisconnect(int) override { }
    void OnData(int, const char* data, int size) override
    {
        bytes.append(data, static_cast<std::size_t>(size));
        // The second of the three held receives: once the server has read a
        // fourth behind them, pump again.
        if (++calls == 2) {
            WaitForCondition([] { return TCPServerBSDAPIStringData::LiveCount() == 3; });
            server->Update();
        }
    }

    velmor::server::TCPServer* server = nullptr;
    std::string bytes;
    int calls = 0;
};

TEST(ServerReentryTest, AnUpdateFromInsideTheHandlerKeepsTheBytesInOrder)
{
    TestSocketLibrary socketLibrary;
    ReenteringHandler handler;
    auto port = std::make_shared<std::atomic<int>>(-1);
    harbex::ServerOptions options;
    options.maxBytesAwaitingUpdate = 3 * TCPServerBSDAPIStringData::kCapacity;
    options.onListening = [port](int bound) { port->store(bound); };
    options.debugOutput = [](const char*) {};
    harbex::TCPServerImplBSDAPI* server = harbex::TCPServerImplBSDAPI::Create(&handler, 0, options);
    handler.server = server;
    ASSERT_TRUE(WaitForCondition([&] { return port->load() > 0; }));

    TestSocket socket = TestSocket::Connect(port->load());
    std::string bytes(64 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i / TCPServerBSDAPIStringData::kCapacity);
    ASSERT_TRUE(socket.SendAll(bytes));
    ASSERT_TRUE(WaitForCondition([] { return TCPServerBSDAPIStringData::LiveCount() == 3; }));

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (handler.bytes.size() < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        server->Update();
        std::this_thread::sleep_for(1ms);
    }
    server->Destroy();
    EXPECT_EQ(handler.bytes.size(), bytes.size());
    EXPECT_TRUE(handler.bytes == bytes);
}

} // namespace
