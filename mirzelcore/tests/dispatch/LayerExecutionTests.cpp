/*
 * Tests ExecuteLayerBatches, which runs one layer's batches through a LayerExecution. EventTracer
 * logs the begin and end events, and ReleaseCounter counts the releases of held objects. SetUp
 * builds a LayerExecution over the dispatch state, with colour target 5 at level 0 and no user
 * target. Add builds composite batches from type bytes and Execute runs them.
 * LayerDepthStencilTest adds scratch depth-stencil textures for scene 3, and LayerClipRowsTest
 * runs real executor rows for a sublayer that sits inside a shared target.
 */
#include "ExecutorTestSupport.h"
#include "StateTestSupport.h"

#include "backend/PipelineDescTable.h"
#include "base/LibrarySettings.h"
#include "dispatch/ExecutorRows.h"
#include "dispatch/LayerExecution.h"
#include "dispatch/LayerExecutionChecks.h"
#include "recording/RecordedCommands.h"
#include "resources/BackendIds.h"
#include "resources/ScratchTextureManager.h"
#include "stream/BackendResourceBuffer.h"

#include <mirzel/Tracing.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mirzel {
namespace {

class EventTracer final : public ITracer {
public:
    void BeginEvent(uint32_t id, uint32_t, const void*, uint32_t mask) override
    {
        // Logs "begin id mask"; the other arguments are ignored.
        Events.push_back("begin " + std::to_string(id) + " " + std::to_string(mask));
    }
    void EndEvent(uint32_t id, uint32_t, const void*, uint32_t mask) override
    {
        Events.push_back("end " + std::to_string(id) + " " + std::to_string(mask));
    }
    void ReportValue(uint32_t, uint32_t) override { }
    std::vector<std::string> Events;
};

// Counts the releases of the layer's held objects.
class ReleaseCounter final : public LayerDispatchHooks {
public:
    explicit ReleaseCounter(int& released)
        : m_Released(released)
    {
    }
    // Each test expects exactly one release per layer, whether the layer succeeds or fails.
    void ReleaseHeld() override { ++m_Released; }

private:
    int& m_Released;
};

class LayerExecutionTest : public testing::StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        if (State().Depth() == 0)
            State().PushState();
        uint32_t ids[ShaderTypeCount];
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            ids[i] = i;
        m_Table.ApplyShaderMapping(ids, ids);
        // Tracing is on for every test, so each layer's begin and end events land in m_Tracer.
        LibraryTracer().store(&m_Tracer);
        TracingEnabled().store(true);
        BatchDispatch dispatch(Context().Commands(), State(), m_Table, m_Executors, m_Reported, m_TransformChanged);
        dispatch.Context = &Context();
        dispatch.Target = &m_Target;
        dispatch.Hooks = &m_Hooks;
        m_Layer.emplace(dispatch, m_Setup, nullptr, 0, m_Cleared);
        // Batches keep raw pointers into m_Storage, so it must not reallocate; 8 exceeds the most
        // commands any test adds.
        m_Storage.reserve(8);
    }
    void TearDown() override
    {
        TracingEnabled().store(false);
        LibraryTracer().store(nullptr);
        for (BatchItem& item : m_Batches)
            item.Release();
        StateTest::TearDown();
    }
    void Add(std::initializer_list<uint8_t> types)
    {
        // Every batch is composite and uses pipeline key 0x2180; each command is 80 zeroed bytes
        // with its type in the first byte.
        BatchItem& item = m_Batches.emplace_back();
        item.Init(*types.begin(), nullptr);
        for (uint8_t type : types) {
            m_Storage.emplace_back();
            m_Storage.back()[0] = type;
            item.Commands.PushBack(m_Storage.back().data());
        }
        item.CompositeBatch = 1;
        item.PipelineKey = 0x2180;
    }
    bool Execute()
    {
        m_Layer->Batches = m_Batches.data();
        m_Layer->BatchCount = uint32_t(m_Batches.size());
        return ExecuteLayerBatches(*m_Layer, m_Table);
    }

    PipelineDescTable m_Table;
    EventTracer m_Tracer;
    RenderTargetDesc m_Target = testing::MakeTarget(5);
    ExecutorTable m_Executors;
    // Level 0 with empty region and content rectangles.
    LayerTargetSetup m_Setup{m_Target, 0, Rect{}, Rect{}, false};
    ClearedLevelTargets m_Cleared;
    uint8_t m_TransformChanged = 0;
    std::vector<std::array<uint8_t, 80>> m_Storage;
    std::vector<BatchItem> m_Batches;
    uint64_t m_Reported = 0;
    int m_Released = 0;
    // Holds m_Released by reference, so the tests read the count straight from the fixture.
    ReleaseCounter m_Hooks{m_Released};
    std::optional<LayerExecution> m_Layer;
};

TEST_F(LayerExecutionTest, WithoutATargetTheLayerIsSkippedAndClosed)
{
    // HasUserTarget is false by default, so the layer is skipped: Execute returns false and no
    // commands are sent, yet the release and the trace pair still happen.
    Add({0});
    EXPECT_FALSE(Execute());
    EXPECT_EQ(m_Released, 1);
    EXPECT_EQ(m_Tracer.Events, (std::vector<std::string>{"begin 5 131136", "end 5 131136"}));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(LayerExecutionTest, UnknownTypeStopsTheLayerButReleasesAndCloses)
{
    m_Layer->HasUserTarget = true;
    // Type 30 aborts, but the layer still releases once, traces its pair, and ends the stream with
    // the group's closing command.
    Add({0, 30, 0});
    Add({0});
    EXPECT_FALSE(Execute());
    EXPECT_EQ(m_Released, 1);
    EXPECT_EQ(m_Tracer.Events, (std::vector<std::string>{"begin 5 131136", "end 5 131136"}));
    const std::vector<std::string> commands = Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "Type 23"); // the group is closed
}

TEST_F(LayerExecutionTest, EmptySublayerRegionEndsAtOnce)
{
    m_Layer->HasUserTarget = true;
    m_Layer->Setup.Level = 1;
    // A region only 0.0005 wide at level 1 ends the layer before it sends any command.
    m_Layer->Setup.Region = Rect{0, 0, 0, 0.0005f, 1};
    Add({0});
    EXPECT_FALSE(Execute());
    EXPECT_EQ(m_Released, 1);
    EXPECT_TRUE(Commands().empty());
}

// Scratch depth-stencil textures for scene 3.
class LayerDepthStencilTest : public LayerExecutionTest {
protected:
    static constexpr uint32_t Scene = 3;

    void SetUp() override
    {
        LayerExecutionTest::SetUp();
        m_Scratch = std::make_unique<ScratchTextureManager>();
        TextureManagerOwner owner;
        owner.Ids = &m_Ids;
        owner.Caps = &m_Caps;
        owner.LibraryBuffer = &m_Resources;
        owner.LibraryMutex = &m_ResourcesMutex;
        m_Scratch->SetOwner(owner);
        // The scene must be registered and its frame begun before a layer can get a depth-stencil
        // for it.
        ASSERT_TRUE(m_Scratch->RegisterScene(Scene));
        m_Scratch->BeginSceneFrame(Scene, 1);
        m_Layer->HasUserTarget = true;
        // Stencil clipping makes the layer need a depth-stencil.
        m_Layer->Dispatch.StencilClipping = true;
        m_Layer->SceneId = Scene;
    }
    void TearDown() override
    {
        // The scratch manager is destroyed before the resource buffer it was given is cleared.
        m_Scratch.reset();
        m_Resources.Clear();
        LayerExecutionTest::TearDown();
    }

    RendererCaps m_Caps{};
    BackendIdCounters m_Ids;
    BackendResourceBuffer m_Resources;
    std::mutex m_ResourcesMutex;
    std::unique_ptr<ScratchTextureManager> m_Scratch;
};

TEST_F(LayerDepthStencilTest, StencilClippedLayerGetsADepthStencilClearedWithItsTarget)
{
    m_Layer->DepthStencils = m_Scratch.get();
    Add({0});
    Execute();
    // The target had no depth-stencil, so one is taken from the scratch textures at the target's
    // size of 256 x 128.
    const uint32_t depth = m_Layer->Setup.Target.DepthStencilId;
    ASSERT_NE(depth, InvalidBackendId);
    EXPECT_EQ(m_Layer->Setup.Target.DepthStencil.Width, 256u);
    EXPECT_EQ(m_Layer->Setup.Target.DepthStencil.Height, 128u);
    // The batches request the same target, so the one clear holds colour
    // untouched, depth 1 and stencil 1.
    EXPECT_EQ(State().Top()->RenderTarget.DepthStencilId, depth);
    const std::vector<std::string> commands = Commands();
    const std::string clear = "TargetClear 5 " + std::to_string(depth) + " c0 d1 s1 0 1";
    EXPECT_EQ(std::count(commands.begin(), commands.end(), clear), 1) << ::testing::PrintToString(commands);

    // A target that has one keeps it.
    m_Layer->Setup.Target = testing::MakeTarget(5, 77);
    m_Layer->Dispatch.Target = &m_Target;
    m_Layer->Setup.Clear = ClearRequest{};
    Execute();
    EXPECT_EQ(m_Layer->Setup.Target.DepthStencilId, 77u);
}

TEST_F(LayerDepthStencilTest, NoDepthStencilEndsTheLayer)
{
    struct Case {
        const char* Name;
        bool Manager;
        uint32_t Scene;
    };
    // The first case has no manager at all; the second asks for scene 9, which was never
    // registered.
    const Case cases[] = {{"no scratch textures", false, Scene}, {"scene unknown to them", true, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Handler, events, release count and batches are reset so each case is checked on its own.
        m_Handler.Clear();
        m_Tracer.Events.clear();
        m_Released = 0;
        m_Layer->DepthStencils = c.Manager ? m_Scratch.get() : nullptr;
        m_Layer->SceneId = c.Scene;
        m_Batches.clear();
        Add({0});
        EXPECT_FALSE(Execute());
        const auto messages = m_Handler.Messages();
        ASSERT_FALSE(messages.empty());
        // The error is the last message logged. The layer still releases once and traces its pair,
        // and sends no command.
        EXPECT_EQ(messages.back().Text, "Unable to get Depth-Stencil texture for layer!");
        EXPECT_EQ(messages.back().Severity, Logging::Error);
        EXPECT_EQ(m_Released, 1);
        EXPECT_EQ(m_Tracer.Events, (std::vector<std::string>{"begin 5 131136", "end 5 131136"}));
        EXPECT_TRUE(Commands().empty());
    }
}

TEST_F(LayerExecutionTest, ResendByteSendsTheCurrentTargetAgain)
{
    bool resend = false;
    m_Layer->Dispatch.ResendRenderTarget = &resend;
    m_Layer->HasUserTarget = true;
    Add({0});
    Execute();
    // Applying the state here makes target 5 current, so the second run would not need to send it
    // again.
    State().ApplyRequestedState();
    ClearCommands();
    resend = true;
    // Execute sets the resend flag back to false, and applying the state sends target 5 again even
    // though it is unchanged.
    Execute();
    EXPECT_FALSE(resend);
    State().ApplyRequestedState();
    const std::vector<std::string> commands = Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "Target 5 -1"), commands.end())
        << ::testing::PrintToString(commands);
}

// A sublayer at (40, 24) of a shared 256 x 128 target with a depth-stencil,
// its content starting at (0, 0): the layer matrix moves it by (40, 24). Its
// batches run through the executor rows, the clip rows reading a context
// made as the frame makes it, before any transform is known.
class LayerClipRowsTest : public testing::ExecutorTest {
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        // The frame is started before the rows and the dispatch are built on it.
        StartFrame();
        uint32_t ids[ShaderTypeCount];
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            ids[i] = i;
        m_Pipelines.ApplyShaderMapping(ids, ids);
        m_Executor.emplace(Target());
        // The rows draw into a 256 x 128 target and place the layer's content at (40, 24).
        m_Rows.emplace(*m_Executor, 256, 128, ImageRectLayer{&m_Setup.Target, m_Setup.Content, 40, 24});
        m_Rows->Clips = &m_Clip;
        m_Table = MakeExecutorTable(*m_Rows);
        BatchDispatch dispatch(Context().Commands(), State(), m_Pipelines, m_Table, m_Reported, m_TransformChanged);
        dispatch.Context = &Context();
        dispatch.Target = &m_Setup.Target;
        dispatch.TargetWidth = 256.0f;
        dispatch.TargetHeight = 128.0f;
        m_Layer.emplace(dispatch, m_Setup, nullptr, 0, m_Cleared);
        m_Layer->HasUserTarget = true;
        m_Layer->Clips = &m_Clip;
    }
    void TearDown() override
    {
        for (BatchItem& item : m_Batches)
            item.Release();
        ExecutorTest::TearDown();
    }
    // A standalone batch of `records`, all of one type.
    template <class Record> void Add(const std::vector<const Record*>& records)
    {
        BatchItem& item = m_Batches.emplace_back();
        item.Init(uint8_t(Record::Id), nullptr);
        for (const Record* record : records)
            item.Commands.PushBack(reinterpret_cast<const uint8_t*>(record));
        // Standalone batches that do not apply state, so each one goes straight to its row.
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
    }
    void Execute()
    {
        m_Layer->Batches = m_Batches.data();
        m_Layer->BatchCount = uint32_t(m_Batches.size());
        // Every layer in these tests is expected to succeed.
        EXPECT_TRUE(ExecuteLayerBatches(*m_Layer, m_Pipelines));
    }

    PipelineDescTable m_Pipelines;
    // Colour target 5 with depth-stencil 7, at level 1, with a 64 x 64 region at (40, 24) and its
    // content at the origin.
    LayerTargetSetup m_Setup{testing::MakeTarget(5, 7), 1, Rect{40, 24, 0, 64, 64}, Rect{0, 0, 0, 64, 64}, false};
    LayerRecord m_Record{};
    ClipLayerContext m_Clip{m_Record, &m_Setup.Target, m_Setup.Content, 256, 128, nullptr, nullptr};
    std::optional<ExecutorTarget> m_Executor;
    std::optional<ExecutorRowContext> m_Rows;
    ExecutorTable m_Table;
    ClearedLevelTargets m_Cleared;
    uint64_t m_Reported = 0;
    std::vector<BatchItem> m_Batches;
    std::optional<LayerExecution> m_Layer;
    SetTransformCommand m_Transform = ScaleAndMove(2.0f, 5.0f, 7.0f);

    // Scale on elements 0 and 5 and translation on elements 3 and 7; m_Transform scales by 2 and
    // moves by (5, 7).
    static SetTransformCommand ScaleAndMove(float scale, float x, float y)
    {
        SetTransformCommand command;
        float* m = command.Matrix.Elements;
        m[0] = m[5] = scale;
        m[10] = m[15] = 1.0f;
        m[3] = x;
        m[7] = y;
        return command;
    }
};

// The scissor is recorded in the buffer's pixels, the recorded transform
// already in it: only the layer matrix the walk set up moves it.
TEST_F(LayerClipRowsTest, AScissorClipLandsWhereTheLayerMatrixPutsIt)
{
    ClipRectWithScissorsCommand scissor;
    // A scissor at (10, 20), 30 x 40.
    scissor.Scissor = RecordedRect{10, 20, 0, 30, 40};
    scissor.EdgeFlags = 1;
    for (bool transformed : {false, true}) {
        SCOPED_TRACE(transformed ? "after a recorded transform" : "the layer matrix alone");
        m_Batches.clear();
        if (transformed)
            Add<SetTransformCommand>({&m_Transform});
        Add<ClipRectWithScissorsCommand>({&scissor});
        Execute();
        const float* r = State().Top()->Scissor;
        // 10 + 40 = 50 and 20 + 24 = 44, with the size unchanged; the recorded transform of scale
        // 2 and move (5, 7) has no effect.
        EXPECT_THAT(std::vector<float>(r, r + 4), ::testing::ElementsAre(50, 44, 30, 40));
        EXPECT_EQ(State().Top()->ScissorFlags & ScissorEnabled, 1u);
    }
}

// A clip of several rectangles tracks each under the transform the walk
// applied, for the next reset to restore only those areas.
TEST_F(LayerClipRowsTest, AClipOfSeveralRectanglesTracksThemUnderTheAppliedTransform)
{
    ClipRectCommand first;
    // Two 4 x 4 rectangles, at (10, 10) and (60, 10).
    first.Rect = RecordedRect{10, 10, 0, 4, 4};
    first.ClipValue = 2;
    ClipRectCommand second = first;
    second.Rect.X = 60;
    Add<SetTransformCommand>({&m_Transform});
    Add<ClipRectCommand>({&first, &second});
    Execute();
    const TrackedClipAreas& tracked = m_Record.TrackedClips;
    ASSERT_EQ(tracked.Count, 2u);
    // (25, 27) and (125, 27), 8 x 8, grown by 2 on every side.
    const Rect& a = tracked.Rects[0];
    const Rect& b = tracked.Rects[1];
    EXPECT_THAT(std::vector<float>({a.X, a.Y, a.Width, a.Height, b.X, b.Y}),
                ::testing::ElementsAre(23, 25, 12, 12, 123, 25));
}

} // namespace
} // namespace mirzel
