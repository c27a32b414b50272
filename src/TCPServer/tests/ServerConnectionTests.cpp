#include "support/ServerFixture.h"

#include <StringData.h>

#include <gmock/gmock.h>

#include <thread>

using namespace std::chrono_literals;
using velmor::server::TCPServerBSDAPIStringData;

namespace {

using ServerConnectionTest = ServerTest;

// Prompt means without waiting for a client: ThreadSanitizer checks every
// byte the release frees, which alone takes seconds for the 16 MiB below.
#if defined(MIRZEL_THREAD_SANITIZER)
constexpr auto kPromptly = 10s;
#else
constexpr auto kPromptly = 1s;
#endif

TEST_F(ServerConnectionTest, ConnectionsComeBeforeTheirDataInArrivalOrderAndOnlyInsideUpdate)
{
    StartServer();
    // The second client connects only once the server holds the first one's
    // bytes (one data object each), however slowly its thread runs.
    TestSocket first = ConnectClient();
    ASSERT_TRUE(first.SendAll("first"));
    ASSERT_TRUE(WaitForCondition([] { return TCPServerBSDAPIStringData::LiveCount() == 1; }));
    TestSocket second = ConnectClient();
    ASSERT_TRUE(second.SendAll("second"));
    ASSERT_TRUE(WaitForCondition([] { return TCPServerBSDAPIStringData::LiveCount() == 2; }));
    EXPECT_TRUE(m_Handler.events.empty()) << "callbacks before any Update";

    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.Count(ServerEvent::Data) == 2; }));
    const std::vector<int> ids = m_Handler.ConnectedIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_LT(ids[0], ids[1]);
    const std::vector<ServerEvent>& events = m_Handler.events;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, ServerEvent::Connect);
    EXPECT_EQ(events[1].kind, ServerEvent::Data);
    EXPECT_EQ(events[1].bytes, "first");
    EXPECT_EQ(events[2].kind, ServerEvent::Connect);
    EXPECT_EQ(events[3].kind, ServerEvent::Data);
    EXPECT_EQ(events[3].bytes, "second");
    EXPECT_EQ(m_Handler.callsOutsideUpdate.load(), 0);
}

// Every way a peer can leave gives exactly one OnDisconnect.
TEST_F(ServerConnectionTest, EachWayOfLeavingGivesOneDisconnect)
{
    enum class Leaving { Close, ResetMidStream, HalfClose };
    StartServer();
    for (const Leaving leaving : { Leaving::Close, Leaving::ResetMidStream, Leaving::HalfClose }) {
        SCOPED_TRACE(static_cast<int>(leaving));
        TestSocket socket;
        const int id = ConnectAndIdentify(socket);
        ASSERT_GT(id, 0);
        switch (leaving) {
        case Leaving::Close:
            socket.Close();
            break;
        case Leaving::ResetMidStream:
            ASSERT_TRUE(socket.SendAll(std::string(100000, 'x')));
            socket.Reset();
            break;
        case Leaving::HalfClose:
            socket.ShutdownWrite();
            break;
        }
        ASSERT_TRUE(UpdateUntil([&] { return m_Handler.Count(ServerEvent::Disconnect, id) > 0; }));
        // Nothing more comes for it, whatever else happens.
        Server().Close(id);
        UpdateUntil([] { return false; }, 100);
        EXPECT_EQ(m_Handler.Count(ServerEvent::Disconnect, id), 1);
    }
}

TEST_F(ServerConnectionTest, CloseOfAnIdNotConnectedDoesNothing)
{
    StartServer();
    TestSocket socket;
    const int id = ConnectAndIdentify(socket);
    ASSERT_GT(id, 0);
    Server().Close(id + 1000);
    Server().Close(-1);
    UpdateUntil([] { return false; }, 100);
    EXPECT_EQ(m_Handler.Count(ServerEvent::Disconnect), 0);
    ASSERT_TRUE(socket.SendAll("still here"));
    EXPECT_TRUE(UpdateUntil([&] { return m_Handler.BytesFrom(id) == "still here"; }));
    EXPECT_TRUE(m_Output->Lines().empty());
}

TEST_F(ServerConnectionTest, CloseFromTheEngineSendsWhatWasQueuedThenDisconnectsOnce)
{
    StartServer();
    TestSocket socket;
    const int id = ConnectAndIdentify(socket);
    ASSERT_GT(id, 0);
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        std::string part(10000, static_cast<char>('a' + i % 26));
        expected += part;
        Server().Send(id, new CountedData(part));
    }
    Server().Close(id);

    std::string received;
    ASSERT_TRUE(socket.ReceiveUntilClosed(received, 20000));
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.Count(ServerEvent::Disconnect, id) == 1; }));
    EXPECT_EQ(CountedData::Live(), 0);
}

// Bytes the peer sends after the engine's Close are dropped; a socket already
// closed under them would answer with a reset that throws away the end of
// what was queued.
TEST_F(ServerConnectionTest, BytesArrivingAfterCloseDoNotCutOffWhatWasQueued)
{
    StartServer();
    TestSocket socket;
    const int id = ConnectAndIdentify(socket);
    ASSERT_GT(id, 0);
    const std::string response(1 << 20, 'r');
    Server().Send(id, new CountedData(response));
    Server().Close(id);
    // Once the server has taken the close.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(socket.SendAll("one more request"));

    std::string received;
    EXPECT_TRUE(socket.ReceiveUntilClosed(received, 20000));
    EXPECT_EQ(received.size(), response.size());
    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.Count(ServerEvent::Disconnect, id) == 1; }));
    EXPECT_EQ(m_Handler.BytesFrom(id), "");
    EXPECT_EQ(CountedData::Live(), 0);
}

// Closed by the engine with bytes still unsent, the client waits for its
// socket to take them; a peer that resets instead must still end it.
TEST_F(ServerConnectionTest, AClosingClientWithBytesUnsentEndsWhenItsPeerResets)
{
    StartServer();
    TestSocket socket;
    const int id = ConnectAndIdentify(socket);
    ASSERT_GT(id, 0);
    socket.SetReceiveBufferSize(4096);
    for (int i = 0; i < 32; ++i)
        Server().Send(id, new CountedData(std::string(256 * 1024, 'u')));
    Server().Close(id);
    // Enough time to fill the socket buffers; the rest stays queued.
    std::this_thread::sleep_for(100ms);
    socket.Reset();
    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.Count(ServerEvent::Disconnect, id) == 1; }));
    // The server thread reports the disconnect before it drops the queue.
    EXPECT_TRUE(WaitForCondition([] { return CountedData::Live() == 0; }));
}

TEST_F(ServerConnectionTest, BytesPassUnchangedBothWays)
{
    StartServer();
    TestSocket socket;
    const int id = ConnectAndIdentify(socket);
    ASSERT_GT(id, 0);
    std::string bytes;
    for (int i = 0; i < 3 * 4096 + 17; ++i)
        bytes.push_back(static_cast<char>(i * 7 % 256)); // NULs and bytes >= 0x80 included
    ASSERT_TRUE(socket.SendAll(bytes));
    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.BytesReceived() == bytes.size(); }));
    EXPECT_TRUE(m_Handler.BytesFrom(id) == bytes);

    Server().Send(id, new CountedData(bytes));
    std::string echoed(bytes.size(), '\0');
    ASSERT_TRUE(socket.ReceiveExactly(echoed.data(), echoed.size(), 20000));
    EXPECT_TRUE(echoed == bytes);
}

TEST_F(ServerConnectionTest, IdsAreNeverReusedSoALateSendReachesNoNewClient)
{
    StartServer();
    TestSocket first;
    const int firstId = ConnectAndIdentify(first);
    first.Close();
    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.Count(ServerEvent::Disconnect, firstId) == 1; }));
    TestSocket second;
    const int secondId = ConnectAndIdentify(second);
    EXPECT_NE(firstId, secondId);

    Server().Send(firstId, new CountedData("late"));
    Server().Send(secondId, new CountedData("ok"));
    char received[2];
    ASSERT_TRUE(second.ReceiveExactly(received, sizeof(received), 20000));
    EXPECT_EQ(std::string(received, 2), "ok");
}

TEST_F(ServerConnectionTest, DestroyReleasesEverythingAndReturnsPromptlyWithAClientThatNeverReads)
{
    harbex::ServerOptions options;
    StartServer(options);
    TestSocket stalled;
    const int stalledId = ConnectAndIdentify(stalled);
    stalled.SetReceiveBufferSize(4096);
    TestSocket talker;
    const int talkerId = ConnectAndIdentify(talker);
    ASSERT_GT(stalledId, 0);
    ASSERT_GT(talkerId, 0);

    // Far more than the socket buffers hold, so some stays unsent; then more
    // queued for the thread, and received data waiting for an Update.
    for (int i = 0; i < 64; ++i)
        Server().Send(stalledId, new CountedData(std::string(256 * 1024, 's')));
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 8; ++i)
        Server().Send(stalledId, new CountedData(std::string(1024, 'q')));
    ASSERT_TRUE(talker.SendAll(std::string(20000, 't')));
    EXPECT_GT(CountedData::Live(), 0);
    EXPECT_TRUE(WaitForCondition([] { return TCPServerBSDAPIStringData::LiveCount() > 0; }));

    const auto start = std::chrono::steady_clock::now();
    DestroyServer();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
    EXPECT_EQ(CountedData::Live(), 0);
    EXPECT_EQ(TCPServerBSDAPIStringData::LiveCount(), 0);
}

TEST_F(ServerConnectionTest, AClientPastTheUnsentLimitIsClosedAndReportedOnce)
{
    harbex::ServerOptions options;
    options.maxUnsentBytesPerClient = 1 << 20;
    StartServer(options);
    TestSocket stalled;
    const int id = ConnectAndIdentify(stalled);
    stalled.SetReceiveBufferSize(4096);
    // Well past what the socket buffers absorb.
    for (int i = 0; i < 32; ++i)
        Server().Send(id, new CountedData(std::string(1 << 20, 'x')));
    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.Count(ServerEvent::Disconnect, id) == 1; }));
    UpdateUntil([] { return false; }, 100);
    EXPECT_EQ(m_Handler.Count(ServerEvent::Disconnect, id), 1);
    // The server thread reports the disconnect before it drops the queue.
    EXPECT_TRUE(WaitForCondition([] { return CountedData::Live() == 0; }));
}

} // namespace
