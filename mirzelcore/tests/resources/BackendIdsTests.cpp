/*
 * These tests cover BackendIdCounters and CheckNewBackendId. Each of the seven id kinds counts
 * from zero independently of the others, ids drawn concurrently are unique and leave no gaps, and
 * the invalid id is rejected with a logged message.
 */
#include "BackendStreamTestSupport.h"

#include "resources/BackendIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;

using NewId = uint32_t (BackendIdCounters::*)();

// Kind pairs a label with the member function that draws the next id of that kind, so one loop can
// test every counter.
struct Kind {
    const char* Name;
    NewId Draw;
};

const Kind Kinds[] = {
    {"pipeline states", &BackendIdCounters::NewPipelineStateId},
    {"vertex buffers", &BackendIdCounters::NewVertexBufferId},
    {"index buffers", &BackendIdCounters::NewIndexBufferId},
    {"constant buffers", &BackendIdCounters::NewConstantBufferId},
    {"textures", &BackendIdCounters::NewTextureId},
    {"samplers", &BackendIdCounters::NewSamplerId},
    {"depth stencils", &BackendIdCounters::NewDepthStencilId},
};

TEST(BackendIds, EachKindCountsFromZeroOnItsOwn)
{
    BackendIdCounters ids;
    // One counters object serves all kinds. Every kind must still start at 0 after the earlier
    // kinds have drawn, which shows the counters are separate.
    for (const Kind& kind : Kinds) {
        std::vector<uint32_t> drawn;
        for (int i = 0; i < 3; ++i)
            drawn.push_back((ids.*kind.Draw)());
        EXPECT_THAT(drawn, ElementsAre(0u, 1u, 2u)) << kind.Name;
    }
}

// Eight threads draw 2000 texture ids each, 16000 in total. After sorting there must be no
// duplicates, the smallest must be 0 and the largest 15999, which together means exactly 0 to
// 15999.
TEST(BackendIds, IdsDrawnOnManyThreadsAreUnique)
{
    BackendIdCounters ids;
    constexpr int Threads = 8;
    constexpr int PerThread = 2000;
    std::vector<std::vector<uint32_t>> drawn(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // Each thread writes only to its own drawn[t], so the only state the threads share is the
        // counter being tested.
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
                drawn[t].push_back(ids.NewTextureId());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<uint32_t> all;
    for (const std::vector<uint32_t>& list : drawn)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), size_t(Threads * PerThread));
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), 0u);
    EXPECT_EQ(all.back(), uint32_t(Threads * PerThread - 1));
}

class BackendIdCheckTest : public testing::StreamTest {};

// Id 0 passes without any log. InvalidBackendId fails, and its value is printed in decimal in the
// message.
TEST_F(BackendIdCheckTest, AnInvalidIdIsReported)
{
    EXPECT_TRUE(CheckNewBackendId(0));
    EXPECT_TRUE(m_Handler.Texts().empty());
    EXPECT_FALSE(CheckNewBackendId(InvalidBackendId));
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Invalid Backend ID: 4294967295"));
}

} // namespace
} // namespace mirzel
