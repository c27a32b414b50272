#include "support/ServerFixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

using ServerDescriptorTest = ServerTest;

// Descriptors of 1024 and above do not fit an fd_set; the server must serve
// them all the same.
TEST_F(ServerDescriptorTest, ServesSocketsWithDescriptorsAbove1024)
{
    constexpr int kFillers = 1100;
    if (!RaiseDescriptorLimit(kFillers + 256))
        GTEST_SKIP() << "the descriptor limit cannot be raised";
    std::vector<int> fillers;
    for (int i = 0; i < kFillers; ++i) {
        const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        fillers.push_back(descriptor);
    }

    StartServer();
    std::vector<TestSocket> sockets(4);
    std::vector<int> ids;
    for (TestSocket& socket : sockets)
        ids.push_back(ConnectAndIdentify(socket));
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const std::string text = "client " + std::to_string(i);
        ASSERT_TRUE(sockets[i].SendAll(text));
        ASSERT_TRUE(UpdateUntil([&] { return m_Handler.BytesFrom(ids[i]) == text; }));
        Server().Send(ids[i], new CountedData(text));
        std::string echoed(text.size(), '\0');
        ASSERT_TRUE(sockets[i].ReceiveExactly(echoed.data(), echoed.size(), 20000));
        EXPECT_EQ(echoed, text);
    }
    sockets.clear();
    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.Count(ServerEvent::Disconnect) == 4; }));
    DestroyServer();
    for (const int descriptor : fillers)
        close(descriptor);
}

} // namespace

namespace {

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Out of descriptors, the listener stays ready while accept keeps failing;
// the server must wait instead of spinning, and accept once it can again.
TEST_F(ServerDescriptorTest, RunningOutOfDescriptorsNeitherSpinsNorLosesWaitingClients)
{
    StartServer();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    // Every descriptor left is taken here, then exactly one is freed for the
    // client's socket: with no connection pending, the server cannot take it
    // first, so the accept that follows the connect is bound to fail.
    std::vector<int> fillers;
    for (int i = 0; i < 64; ++i) {
        const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            break;
        fillers.push_back(descriptor);
    }
    std::vector<TestSocket> clients;
    if (!fillers.empty()) {
        close(fillers.back());
        fillers.pop_back();
        TestSocket socket = TestSocket::Connect(Port());
        if (socket.Valid())
            clients.push_back(std::move(socket));
    }
    const bool failed = WaitForOutput("Failed to accept a new client");
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double used = ProcessCpuSeconds() - before;
    for (const int descriptor : fillers)
        close(descriptor);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_TRUE(failed);
    EXPECT_FALSE(clients.empty());
    EXPECT_LT(used, 0.2) << "the server spun on its listener";
    EXPECT_TRUE(UpdateUntil([&] { return m_Handler.ConnectedIds().size() == clients.size(); }));
}

} // namespace
