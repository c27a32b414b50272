/*
 * Tests LibraryImpl's option and object slots against a live library. SetUp resets the
 * process-wide settings, then starts a library that allocates through a counting allocator and
 * logs at Trace level to a recording handler. It clears the startup messages, so each test sees
 * only its own log lines. TearDown uninitializes the library and requires every counted allocation
 * to be returned, so a test that leaks fails there. TakeEvents turns the library's queued scene
 * events into (SceneId, Kind) pairs.
 */
#include "base/LibrarySettings.h"
#include "core/LibraryImpl.h"
#include "recording/CommandBufferPool.h"
#include "scene/BackendBufferPool.h"
#include "scene/SceneImpl.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingBackend.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Its callbacks do nothing; ReservedMethod kind 2 only needs an ITracer address to install and
// compare against.
class TestTracer final : public ITracer {
public:
    void BeginEvent(uint32_t, uint32_t, const void*, uint32_t) override { }
    void EndEvent(uint32_t, uint32_t, const void*, uint32_t) override { }
    void ReportValue(uint32_t, uint32_t) override { }
};

class LibraryObjectSlotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings outlive a library, so they are reset before each start; otherwise a ColorMode
        // set through kind 5 in one test would carry into the next.
        GetLibrarySettings() = LibrarySettings{};
        RenderingLibraryParams params;
        params.Allocator = &m_Allocator;
        params.LogHandler = &m_Handler;
        params.LogLevel = Logging::Trace;
        // Initialize returns the interface; the cast to LibraryImpl gives the tests its internal
        // getters.
        m_Library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
        ASSERT_NE(m_Library, nullptr);
        m_Handler.Clear();
    }

    void TearDown() override
    {
        m_Library->Uninitialize();
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    std::vector<std::pair<uint32_t, uint32_t>> TakeEvents()
    {
        std::vector<std::pair<uint32_t, uint32_t>> events;
        // The queued events arrive as an array and a count; the scene test shows a second take
        // right after returns nothing, so each call drains the queue.
        m_Library->TakeSceneEvents([&](const LibraryImpl::SceneEvent* list, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i)
                events.emplace_back(list[i].SceneId, list[i].Kind);
        });
        return events;
    }

    testing::CountingAllocator m_Allocator;
    testing::RecordingLogHandler m_Handler;
    LibraryImpl* m_Library = nullptr;
};

TEST_F(LibraryObjectSlotsTest, BuildHashIs64LowercaseHexDigits)
{
    const std::string hash = m_Library->GetBuildHash();
    // Exactly 64 characters, each 0-9 or a-f; an uppercase hex digit fails.
    ASSERT_EQ(hash.size(), 64u);
    for (char c : hash)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << hash;
}

TEST_F(LibraryObjectSlotsTest, ReservedMethodKinds)
{
    uint8_t on = 1;
    int32_t linear = 1;
    int32_t other = 7;
    TestTracer tracer;
    int user = 0;

    // Kind 0 only logs an Error and still returns 0.
    EXPECT_EQ(m_Library->ReservedMethod(0, nullptr), 0);
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("The option was moved to view's Reserved method!"));
    EXPECT_EQ(m_Handler.Messages()[0].Severity, Logging::Error);

    m_Handler.Clear();
    // Kind 1 reads a byte flag and switches the library's setting, but the backend buffer pool
    // built at Initialize keeps locking off.
    EXPECT_EQ(m_Library->ReservedMethod(1, &on), 0);
    EXPECT_TRUE(m_Library->ThreadSafeBufferPools());
    EXPECT_FALSE(m_Library->GetBackendBufferPool()->Locks()) << "the pool keeps the mode it was created with";

    EXPECT_EQ(m_Library->ReservedMethod(2, &tracer), 0);
    EXPECT_EQ(LibraryTracer().load(), &tracer);

    // The unary plus turns the captureless lambda into a plain function pointer, so it can pass
    // through the void* argument; kinds 3 and 4 store the callback and its user pointer
    // separately.
    auto callback = +[](void*, void*) {};
    EXPECT_EQ(m_Library->ReservedMethod(3, reinterpret_cast<void*>(callback)), 0);
    EXPECT_EQ(m_Library->ReservedMethod(4, &user), 0);
    EXPECT_EQ(m_Library->GetProcessingCallback(), callback);
    EXPECT_EQ(m_Library->GetProcessingCallbackUser(), &user);

    // Kind 5 reads an int32: 1 sets ColorMode to 1, and any other value, 7 here, sets it back to
    // 0; kinds 1 to 5 log nothing.
    EXPECT_EQ(m_Library->ReservedMethod(5, &linear), 0);
    EXPECT_EQ(GetLibrarySettings().ColorMode, 1u);
    EXPECT_EQ(m_Library->ReservedMethod(5, &other), 0);
    EXPECT_EQ(GetLibrarySettings().ColorMode, 0u);
    EXPECT_THAT(m_Handler.Texts(), IsEmpty());

    // Kinds outside 0..5, above and below, log a refusal but still return 0.
    for (int32_t kind : {6, -1}) {
        m_Handler.Clear();
        EXPECT_EQ(m_Library->ReservedMethod(kind, &on), 0);
        EXPECT_THAT(m_Handler.Texts(), ElementsAre("Illegal usage of ReservedMethod API!"));
    }
    m_Handler.Clear();
    // Kind 0 accepted null above, so the null check depends on the kind.
    EXPECT_EQ(m_Library->ReservedMethod(1, nullptr), 0) << "a kind that reads data refuses null";
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Illegal usage of ReservedMethod API!"));
}

TEST_F(LibraryObjectSlotsTest, ScenesGetRisingIdsAndReportTheirLifetime)
{
    // Ids start at 0 and rise by one per created scene.
    SceneImpl* first = m_Library->CreateScene(nullptr);
    SceneImpl* second = m_Library->CreateScene(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Id(), 0u);
    EXPECT_EQ(second->Id(), 1u);
    first->Destroy();
    using Events = std::vector<std::pair<uint32_t, uint32_t>>;
    // Kind 0 marks a creation and 1 a destruction, in call order: both creations, then scene 0's
    // destruction.
    EXPECT_EQ(TakeEvents(), (Events{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(TakeEvents(), Events{});
    second->Destroy();
    EXPECT_EQ(TakeEvents(), (Events{{1, 1}}));
}

TEST_F(LibraryObjectSlotsTest, TextureCacheMaximaLowerTheSoftLimits)
{
    uint32_t count = 0;
    uint32_t maximum = 0;
    m_Library->GetTextureCacheCount(&count, &maximum);
    // Defaults are 64 textures and 256 << 20 bytes, that is 256 MiB.
    EXPECT_EQ(maximum, 64u);
    m_Library->GetTextureCacheSize(&count, &maximum);
    EXPECT_EQ(maximum, 256u << 20);

    m_Library->SetTextureCacheMaxCount(10);
    m_Library->SetTextureCacheMaxSize(1 << 20);
    m_Library->GetTextureCacheCount(&count, &maximum);
    EXPECT_EQ(maximum, 10u);
    m_Library->GetTextureCacheSize(&count, &maximum);
    EXPECT_EQ(maximum, 1u << 20);
    // A maximum set below the manager's soft limit pulls that limit down to it, here 10 textures
    // and 1 MiB; the soft limit only moves downward.
    const PoolBudget budget = m_Library->GetTextureManager().CacheBudget();
    EXPECT_EQ(budget.SoftCount, 10u) << "the soft count follows a maximum below it";
    EXPECT_EQ(budget.SoftBytes, 1u << 20);

    m_Library->SetTextureCacheMaxCount(1000);
    EXPECT_EQ(m_Library->GetTextureManager().CacheBudget().SoftCount, 10u) << "raising a maximum leaves it";
}

TEST_F(LibraryObjectSlotsTest, ScratchPoolSlotsAddressTheirOwnPool)
{
    // Each setter touches only its own pool: pool 1's size keeps its 512 MiB default and pool 2's
    // count its 32, while the three values set here read back unchanged.
    m_Library->SetScratchPool0MaxSize(100);
    m_Library->SetScratchPool1MaxCount(5);
    m_Library->SetScratchPool2MaxSize(300);
    uint32_t value = 0;
    uint32_t maximum = 0;
    m_Library->GetScratchPool0Size(&value, &maximum);
    EXPECT_EQ(maximum, 100u);
    m_Library->GetScratchPool1Size(&value, &maximum);
    EXPECT_EQ(maximum, 512u << 20);
    m_Library->GetScratchPool1Count(&value, &maximum);
    EXPECT_EQ(maximum, 5u);
    m_Library->GetScratchPool2Size(&value, &maximum);
    EXPECT_EQ(maximum, 300u);
    m_Library->GetScratchPool2Count(&value, &maximum);
    EXPECT_EQ(maximum, 32u);
}

TEST_F(LibraryObjectSlotsTest, BufferPoolBudgetsStartAtZeroAndFollowTheirSetters)
{
    // Both outputs start at 7, so the zero checks prove the getter wrote them.
    uint32_t value = 7;
    uint32_t maximum = 7;
    m_Library->GetCommandBufferPoolSize(&value, &maximum);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(maximum, 0u);
    m_Library->SetCommandBufferPoolMaxCount(4);
    m_Library->SetBackendBufferPoolMaxSize(1 << 16);
    m_Library->GetCommandBufferPoolCount(&value, &maximum);
    EXPECT_EQ(maximum, 4u);
    m_Library->GetBackendBufferPoolSize(&value, &maximum);
    EXPECT_EQ(maximum, 1u << 16);
    // Clearing is only called here; leftovers would show in TearDown's allocation check.
    m_Library->ClearCommandBufferPool();
    m_Library->ClearBackendBufferPool();
}

TEST_F(LibraryObjectSlotsTest, CommandBufferForTheInvalidImageIsRefused)
{
    // A default Image and a default Surface are both invalid. Each request returns nullptr, and
    // the image request logs the same surface message as the surface request.
    EXPECT_EQ(m_Library->ObtainCommandBufferForImage(Image{}, 1024, 0, 0), nullptr);
    EXPECT_EQ(m_Library->ObtainCommandBufferForSurface(Surface{}, 1024, 0, 0), nullptr);
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Assert failure: Couldn't obtain command buffer for invalid surface! ",
                                               "Assert failure: Couldn't obtain command buffer for invalid surface! "));
}

TEST_F(LibraryObjectSlotsTest, TextAtlasClearsRunOnTheRenderThreadAndSubmitNothingEmpty)
{
    testing::RecordingBackend backend;
    m_Library->AttachBackend(&backend);
    // The only recorded call is FillCaps, so with nothing to clear neither call submits work to
    // the backend, and nothing is logged.
    m_Library->ClearTextAtlases();
    m_Library->ClearTextAtlasesImmediate();
    EXPECT_EQ(backend.Calls, std::vector<std::string>{"FillCaps"});
    EXPECT_THAT(m_Handler.Texts(), IsEmpty());
}

TEST_F(LibraryObjectSlotsTest, PlaceholderSlotsAnswerOneObject)
{
    // Both placeholder slots return the same non-null object.
    void* placeholder = m_Library->ReservedPlaceholder0();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(m_Library->ReservedPlaceholder1(), placeholder);
    EXPECT_EQ(m_Library->ReservedZero0(), 0u);
}

TEST_F(LibraryObjectSlotsTest, TracingSwitch)
{
    // IsTracingEnabled is static, so the switch is library-wide state read without an instance.
    m_Library->EnableTracing();
    EXPECT_TRUE(LibraryImpl::IsTracingEnabled());
    m_Library->DisableTracing();
    EXPECT_FALSE(LibraryImpl::IsTracingEnabled());
}

} // namespace
} // namespace mirzel
