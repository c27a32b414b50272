#include <velmor/Library.h>
#include <velmor/StandIn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velmor;
using standin::Operation;

// One frame-ready report, with the thread it arrived on.
struct Ready {
    uint32_t ViewId;
    uint32_t FrameId;
    std::thread::id Thread;
};

struct ReadyLog {
    std::mutex Mutex;
    std::vector<Ready> Reports;
};

// Locks because reports may arrive on the engine's thread while the test thread reads them.
void OnReady(void* userData, uint32_t viewId, uint32_t frameId)
{
    auto* log = static_cast<ReadyLog*>(userData);
    std::lock_guard lock(log->Mutex);
    log->Reports.push_back({viewId, frameId, std::this_thread::get_id()});
}

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        standin::Reset();
        standin::SetCallJournal(true);
    }
    void TearDown() override
    {
        const standin::LiveObjects live = standin::CountLiveObjects();
        EXPECT_EQ(live.Libraries + live.Systems + live.Views + live.SystemRenderers + live.ViewRenderers, 0u);
    }

    ViewSettings ViewWithCallback()
    {
        ViewSettings settings;
        settings.OnFrameReady = OnReady;
        settings.CallbackUserData = &m_Ready;
        return settings;
    }

    ReadyLog m_Ready;
};

TEST_F(StandInTest, ReportsTheEngineVersionUnlessToldAnother)
{
    Library* library = Library::Initialize({});
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(library->GetLibraryVersion(), "1.65.2.1");
    library->Uninitialize(true);

    // The new version applies to libraries initialized after this call.
    standin::SetVersion("2.0.0.0");
    library = Library::Initialize({});
    EXPECT_STREQ(library->GetLibraryVersion(), "2.0.0.0");
    library->Uninitialize(true);
}

TEST_F(StandInTest, InjectedFailuresMakeThatCreationReturnNull)
{
    // An injected failure hits only the next matching creation: in the loop below,
    // Library::Initialize succeeds again.
    standin::InjectFailure(standin::Failure::LibraryInitialize);
    EXPECT_EQ(Library::Initialize({}), nullptr);

    const standin::Failure failures[] = {standin::Failure::CreateSystem, standin::Failure::CreateView,
                                         standin::Failure::CreateSystemRenderer,
                                         standin::Failure::CreateViewRenderer};
    for (standin::Failure failure : failures) {
        standin::InjectFailure(failure);
        Library* library = Library::Initialize({});
        ASSERT_NE(library, nullptr);
        System* system = library->CreateSystem({});
        View* view = system ? system->CreateView({}) : nullptr;
        SystemRenderer* systemRenderer = system ? system->CreateSystemRenderer({}) : nullptr;
        ViewRenderer* viewRenderer = systemRenderer && view ? systemRenderer->CreateViewRenderer(view, {}) : nullptr;
        EXPECT_EQ(system == nullptr, failure == standin::Failure::CreateSystem);
        // Relies on the Failure order: failure <= CreateView holds for CreateSystem, where no
        // system means no view, and for CreateView itself.
        EXPECT_EQ(view == nullptr, failure <= standin::Failure::CreateView);
        EXPECT_EQ(systemRenderer == nullptr, failure == standin::Failure::CreateSystemRenderer || !system);
        // Every injected failure removes the view renderer or something it needs, so it is null in
        // each round.
        EXPECT_EQ(viewRenderer == nullptr, failure != standin::Failure::None);
        if (viewRenderer)
            viewRenderer->Destroy();
        if (systemRenderer)
            systemRenderer->Destroy();
        if (view)
            view->Destroy();
        if (system)
            system->Destroy();
        library->Uninitialize(true);
    }
    EXPECT_EQ(standin::ProtocolErrorCount(), 0u);
}

TEST_F(StandInTest, ViewsGiveRisingFrameIdsEachReportedReadyOnceDuringAdvance)
{
    Library* library = Library::Initialize({});
    System* system = library->CreateSystem({});
    View* first = system->CreateView(ViewWithCallback());
    View* second = system->CreateView(ViewWithCallback());
    // Views are numbered per system from 0 in creation order; frames are numbered per view from 1.
    EXPECT_EQ(first->GetId(), 0u);
    EXPECT_EQ(second->GetId(), 1u);
    EXPECT_EQ(first->Advance(16.0), 1u);
    EXPECT_EQ(first->Advance(32.0), 2u);
    EXPECT_EQ(second->Advance(32.0), 1u);
    EXPECT_EQ(first->Advance(48.0), 3u);

    ASSERT_EQ(m_Ready.Reports.size(), 4u);
    const std::pair<uint32_t, uint32_t> expected[] = {{0, 1}, {0, 2}, {1, 1}, {0, 3}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m_Ready.Reports[i].ViewId, expected[i].first);
        EXPECT_EQ(m_Ready.Reports[i].FrameId, expected[i].second);
        // With delivery as Reset leaves it, each report runs on the thread calling Advance before
        // Advance returns.
        EXPECT_EQ(m_Ready.Reports[i].Thread, std::this_thread::get_id());
    }
    first->Destroy();
    second->Destroy();
    system->Destroy();
    library->Uninitialize(true);
}

TEST_F(StandInTest, FromTheEngineThreadEveryFrameIsReportedOnceInOrderBeforeFinishFramesReturns)
{
    // With no system renderer, reports come on the engine's thread, and FinishFrames(true, 0)
    // returns only after all 200 have arrived, in frame order.
    standin::SetFrameReadyDelivery(standin::FrameReadyDelivery::EngineThread);
    Library* library = Library::Initialize({});
    System* system = library->CreateSystem({});
    View* view = system->CreateView(ViewWithCallback());
    for (int frame = 0; frame < 200; ++frame)
        view->Advance(frame * 16.0);
    view->FinishFrames(true, 0);
    {
        std::lock_guard lock(m_Ready.Mutex);
        ASSERT_EQ(m_Ready.Reports.size(), 200u);
        for (uint32_t i = 0; i < 200; ++i) {
            EXPECT_EQ(m_Ready.Reports[i].FrameId, i + 1);
            EXPECT_NE(m_Ready.Reports[i].Thread, std::this_thread::get_id());
        }
    }
    view->Destroy();
    system->Destroy();
    library->Uninitialize(true);
}

// The engine reports from its own thread only when rendering is
// multithreaded, which it sees by the thread the system renderer is made on.
TEST_F(StandInTest, ASystemRendererOnTheLibrarysThreadMakesReportsComeDuringAdvance)
{
    standin::SetFrameReadyDelivery(standin::FrameReadyDelivery::EngineThread);
    Library* library = Library::Initialize({});
    System* system = library->CreateSystem({});
    View* view = system->CreateView(ViewWithCallback());
    SystemRenderer* renderer = system->CreateSystemRenderer({});
    for (int frame = 0; frame < 50; ++frame) {
        const uint32_t id = view->Advance(frame * 16.0);
        std::lock_guard lock(m_Ready.Mutex);
        // Frame ids count from 1, so after Advance returns id, exactly id reports must already be
        // in.
        ASSERT_EQ(m_Ready.Reports.size(), id) << "frame " << id << " not reported before Advance returned";
        EXPECT_EQ(m_Ready.Reports.back().Thread, std::this_thread::get_id());
    }
    renderer->Destroy();
    view->Destroy();
    system->Destroy();
    library->Uninitialize(true);
}

TEST_F(StandInTest, ASystemRendererOnAnotherThreadKeepsReportsOnTheEngineThread)
{
    standin::SetFrameReadyDelivery(standin::FrameReadyDelivery::EngineThread);
    Library* library = Library::Initialize({});
    System* system = library->CreateSystem({});
    View* view = system->CreateView(ViewWithCallback());
    SystemRenderer* renderer = nullptr;
    // The renderer is made and destroyed on another thread, so rendering counts as multithreaded
    // and reports stay on the engine's thread.
    std::thread([&] { renderer = system->CreateSystemRenderer({}); }).join();
    view->Advance(16.0);
    view->FinishFrames(true, 0);
    {
        std::lock_guard lock(m_Ready.Mutex);
        ASSERT_EQ(m_Ready.Reports.size(), 1u);
        EXPECT_NE(m_Ready.Reports[0].Thread, std::this_thread::get_id());
    }
    std::thread([&] { renderer->Destroy(); }).join();
    view->Destroy();
    system->Destroy();
    library->Uninitialize(true);
}

TEST_F(StandInTest, WorkLoopsBlockUntilStopWork)
{
    Library* library = Library::Initialize({});
    // With blocking false, the call returns at once.
    library->ExecuteWork(WT_Layout, false, -1); // returns at once
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([&, i] {
            library->HintThreadUsage(i == 0 ? WT_Background : WT_Layout);
            library->ExecuteWork(i == 0 ? WT_Background : WT_Layout, true, -1);
            ++finished;
        });
    }
    // For 20 ms none of the three blocking loops may return; StopWork then releases all of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(finished.load(), 0);
    library->StopWork();
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(finished.load(), 3);
    library->Uninitialize(true);
    EXPECT_EQ(standin::ProtocolErrorCount(), 0u);
}

TEST_F(StandInTest, KeepsCopiesOfTheRecordsItReceives)
{
    {
        std::string font = "Droid Sans";
        std::string extra = "--switch";
        LibraryParams params;
        params.DefaultFont = font.c_str();
        params.ExtraArguments = extra.c_str();
        params.LogLevel = 4;
        Library* library = Library::Initialize(params);
        font = "overwritten";
        extra = "overwritten";
        library->Uninitialize(true);
    }
    ASSERT_EQ(standin::LibraryParamsCount(), 1u);
    EXPECT_STREQ(standin::LibraryParamsAt(0)->DefaultFont, "Droid Sans");
    EXPECT_STREQ(standin::LibraryParamsAt(0)->ExtraArguments, "--switch");
    EXPECT_EQ(standin::LibraryParamsAt(0)->LogLevel, 4);
    EXPECT_EQ(standin::LibraryParamsAt(0)->LibraryPath, nullptr);
    // Only one parameter record was kept, so index 1 reads null.
    EXPECT_EQ(standin::LibraryParamsAt(1), nullptr);
    EXPECT_EQ(standin::CallAt(0).Op, Operation::LibraryInitialize);
    EXPECT_STREQ(standin::OperationName(Operation::ViewRendererPaint), "ViewRenderer::Paint");
}

TEST_F(StandInTest, KeepsNoJournalUnlessToldTo)
{
    // Reset turns journaling off again: the 1000 frames below journal nothing but are still all
    // reported ready.
    standin::Reset();
    Library* library = Library::Initialize({});
    System* system = library->CreateSystem({});
    View* view = system->CreateView(ViewWithCallback());
    for (int frame = 0; frame < 1000; ++frame)
        view->Advance(frame * 16.0);
    view->Destroy();
    system->Destroy();
    library->Uninitialize(true);
    EXPECT_EQ(standin::CallCount(), 0u);
    EXPECT_EQ(m_Ready.Reports.size(), 1000u);

    standin::SetCallJournal(true);
    library = Library::Initialize({});
    library->StopWork();
    library->Uninitialize(true);
    // The three calls are Initialize, StopWork and Uninitialize; StopWork carries empty text.
    ASSERT_EQ(standin::CallCount(), 3u);
    EXPECT_EQ(standin::CallAt(1).Op, Operation::StopWork);
    EXPECT_STREQ(standin::CallAt(1).Text, "");
}

TEST_F(StandInTest, NotesCallsThatBreakTheEnginesRules)
{
    Library* library = Library::Initialize({});
    System* system = library->CreateSystem({});
    View* view = system->CreateView({});
    SystemRenderer* systemRenderer = system->CreateSystemRenderer({});
    ViewRenderer* viewRenderer = systemRenderer->CreateViewRenderer(view, {});
    view->Advance(1.0);
    viewRenderer->Paint(1, true);
    EXPECT_EQ(standin::ProtocolErrorCount(), 0u);
    // Frame 5 was never produced by Advance, which counts as one rule break.
    viewRenderer->Paint(5, true); // never advanced
    EXPECT_EQ(standin::ProtocolErrorCount(), 1u);
    viewRenderer->Destroy();
    systemRenderer->Destroy();
    system->Destroy(); // refused: the view is still alive
    library->Uninitialize(true); // refused: the system is still alive
    EXPECT_EQ(standin::ProtocolErrorCount(), 3u);
    EXPECT_EQ(std::string(standin::ProtocolErrorAt(1)), "System::Destroy with 1 live views");
    EXPECT_EQ(std::string(standin::ProtocolErrorAt(2)), "Library::Uninitialize before System::Destroy");
    view->Destroy();
    system->Destroy();
    // The refused destroys left the objects alive, so destroying them in order now adds no error.
    library->Uninitialize(true);
    EXPECT_EQ(standin::ProtocolErrorCount(), 3u);
}

TEST_F(StandInTest, DecodesURLEscapes)
{
    char out[32];
    size_t length = sizeof(out);
    // %20 decodes to a space and %2F to a slash, while %zz and the cut-off %4 are copied as they
    // stand: 10 characters. length goes in as the buffer's size and comes out as the decoded
    // length. A capacity of 3 cannot hold the result, so decoding fails.
    const std::string text = "a%20b%2Fc%zz%4";
    ASSERT_TRUE(Library::DecodeURLString(text.c_str(), text.size(), out, &length));
    EXPECT_EQ(std::string(out, length), "a b/c%zz%4");
    length = 3;
    EXPECT_FALSE(Library::DecodeURLString(text.c_str(), text.size(), out, &length));
}

} // namespace
