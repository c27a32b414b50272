#include "support/ServerFixture.h"

#include <fcntl.h>
#include <unistd.h>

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
        ASSERT_TRUE(sockets[i].ReceiveExactly(echoed.data(), echoed.size(), 3000));
        EXPECT_EQ(echoed, text);
    }
    sockets.clear();
    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.Count(ServerEvent::Disconnect) == 4; }));
    DestroyServer();
    for (const int descriptor : fillers)
        close(descriptor);
}

} // namespace
