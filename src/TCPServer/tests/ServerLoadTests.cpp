/*
 * Runs an echo load test: eight worker threads play 200 loopback clients, each sending three
 * random messages and blocking until the same bytes return, while the main thread calls Update and
 * echoes each recorded Data event through Send. Workers can finish only while that loop keeps
 * echoing. Afterwards it checks one connect and one disconnect per client, and that no CountedData
 * outlives the server.
 */
#include "support/ServerFixture.h"

#include <atomic>
#include <random>
#include <thread>

namespace {

// The engine's side of the load test: every byte goes straight back.
class EchoingTest : public ServerTest {
protected:
    void EchoNewData()
    {
        // m_Echoed is a cursor into the event list, so across repeated calls each Data event is
        // echoed exactly once and in order.
        for (; m_Echoed < m_Handler.events.size(); ++m_Echoed) {
            const ServerEvent& event = m_Handler.events[m_Echoed];
            if (event.kind == ServerEvent::Data)
                Server().Send(event.clientId, new CountedData(event.bytes));
        }
    }

    std::size_t m_Echoed = 0;
};

// Many clients at once on loopback, bounded in clients, messages and time.
TEST_F(EchoingTest, TwoHundredClientsEchoEveryByte)
{
    constexpr int kClients = 200;
    constexpr int kThreads = 8;
    constexpr int kMessages = 3;
    constexpr std::size_t kMaxMessage = 64 * 1024;
    StartServer();

    std::vector<TestSocket> sockets(kClients);
    for (TestSocket& socket : sockets)
        socket = ConnectClient();

    std::atomic<int> finished{ 0 };
    std::atomic<int> failures{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int m = 0; m < kMessages; ++m) {
                // Thread t owns clients t, t+8, t+16 and so on (25 each), so no socket is used by
                // two threads.
                for (int c = t; c < kClients; c += kThreads) {
                    // Sizes run from 1 to 65536 bytes.
                    std::string message(1 + random() % kMaxMessage, '\0');
                    for (char& byte : message)
                        byte = static_cast<char>(random());
                    TestSocket& socket = sockets[static_cast<std::size_t>(c)];
                    std::string echoed(message.size(), '\0');
                    if (!socket.SendAll(message) || !socket.ReceiveExactly(echoed.data(), echoed.size(), 10000) ||
                        echoed != message)
                        ++failures;
                }
            }
            for (int c = t; c < kClients; c += kThreads)
                sockets[static_cast<std::size_t>(c)].Close();
            ++finished;
        });
    }

    const bool done = UpdateUntil(
        [&] {
            EchoNewData();
            return finished.load() == kThreads && m_Handler.Count(ServerEvent::Disconnect) == kClients;
        },
        60000);
    // Joined before ASSERT_TRUE can return, since destroying a joinable std::thread terminates the
    // process.
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(m_Handler.Count(ServerEvent::Connect), kClients);
    for (const int id : m_Handler.ConnectedIds()) {
        EXPECT_EQ(m_Handler.Count(ServerEvent::Connect, id), 1);
        EXPECT_EQ(m_Handler.Count(ServerEvent::Disconnect, id), 1);
    }
    DestroyServer();
    EXPECT_EQ(CountedData::Live(), 0);
}

} // namespace
