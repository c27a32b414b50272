/*
 * Tests ExecuteLayerBatches on a fixture wired to a recording state, command list and tracer.
 * SetUp fills the layer's dispatch pointers, maps each shader type to its own id, and installs a
 * tracer that logs begin and end events as strings. Add builds batches whose commands are 80-byte
 * buffers with the command type in the first byte. The tests check which conditions skip or stop
 * the layer, that the held resource is released once through ReleaseHeld, and that the layer's
 * trace scope is closed on each path shown.
 */
#include "StateTestSupport.h"

#include "backend/PipelineDescTable.h"
#include "core/LibrarySettings.h"
#include "scene/LayerExecution.h"
#include "scene/LayerExecutionChecks.h"

#include <mirzel/Tracing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace mirzel {
namespace {

// Keeps only the id and mask of each begin or end event, so tests can compare exact sequences.
// Reported values are dropped.
class EventTracer final : public ITracer {
public:
    void BeginEvent(uint32_t id, uint32_t, const void*, uint32_t mask) override
    {
        Events.push_back("begin " + std::to_string(id) + " " + std::to_string(mask));
    }
    void EndEvent(uint32_t id, uint32_t, const void*, uint32_t mask) override
    {
        Events.push_back("end " + std::to_string(id) + " " + std::to_string(mask));
    }
    void ReportValue(uint32_t, uint32_t) override { }
    std::vector<std::string> Events;
};

class LayerExecutionTest : public testing::StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        // Execution needs a pushed state, so one is pushed only if the base fixture left the stack
        // empty.
        if (State().Depth() == 0)
            State().PushState();
        // Identity mapping: shader type i uses id i for both arguments.
        uint32_t ids[ShaderTypeCount];
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            ids[i] = i;
        m_Table.ApplyShaderMapping(ids, ids);
        // These settings are shared through accessors, so TearDown resets them before m_Tracer is
        // destroyed.
        LibraryTracer().store(&m_Tracer);
        TracingEnabled().store(true);
        m_Layer.Dispatch.Context = &Context();
        m_Layer.Dispatch.State = &State();
        m_Layer.Dispatch.Commands = &Context().Commands();
        m_Layer.Dispatch.Pipelines = &m_Table;
        m_Layer.Dispatch.ReportedTypes = &m_Reported;
        m_Layer.Dispatch.Target = &m_Target;
        m_Layer.Setup.Target = m_Target;
        m_Layer.Cleared = &m_Cleared;
        m_Layer.HeldUser = &m_Released;
        // Counts releases through the int stored as HeldUser, so tests can assert that the held
        // resource is released exactly once.
        m_Layer.ReleaseHeld = [](void* user) { ++*static_cast<int*>(user); };
        // Batches keep raw pointers into these buffers, so reserving keeps them from moving. At
        // most eight commands per test keep those pointers valid.
        m_Storage.reserve(8);
    }
    void TearDown() override
    {
        TracingEnabled().store(false);
        LibraryTracer().store(nullptr);
        // Each batch's command list is released here explicitly.
        for (BatchItem& item : m_Batches)
            item.Release();
        StateTest::TearDown();
    }
    void Add(std::initializer_list<uint8_t> types)
    {
        BatchItem& item = m_Batches.emplace_back();
        // The batch is initialised with its first command's type.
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
        m_Layer.Batches = m_Batches.data();
        m_Layer.BatchCount = uint32_t(m_Batches.size());
        return ExecuteLayerBatches(m_Layer, m_Table);
    }

    PipelineDescTable m_Table;
    EventTracer m_Tracer;
    RenderTargetDesc m_Target = testing::MakeTarget(5);
    LayerExecution m_Layer;
    ClearedLevelTargets m_Cleared;
    std::vector<std::array<uint8_t, 80>> m_Storage;
    std::vector<BatchItem> m_Batches;
    uint64_t m_Reported = 0;
    int m_Released = 0;
};

TEST_F(LayerExecutionTest, WithoutATargetTheLayerIsSkippedAndClosed)
{
    Add({0});
    EXPECT_FALSE(Execute());
    EXPECT_EQ(m_Released, 1);
    EXPECT_EQ(m_Tracer.Events, (std::vector<std::string>{"begin 5 131136", "end 5 131136"}));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(LayerExecutionTest, UnknownTypeStopsTheLayerButReleasesAndCloses)
{
    m_Layer.HasUserTarget = true;
    // Type 30 is unknown, so execution stops inside the first batch and the second never runs. The
    // held resource is still released and the group is still closed.
    Add({0, 30, 0});
    Add({0});
    EXPECT_FALSE(Execute());
    EXPECT_EQ(m_Released, 1);
    EXPECT_EQ(m_Tracer.Events, (std::vector<std::string>{"begin 5 131136", "end 5 131136"}));
    const std::vector<std::string> commands = Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "Type 23"); // the group is closed
}

// A run of transforms applies its last one, traced once inside the layer.
TEST_F(LayerExecutionTest, OnlyTheAppliedTransformIsTraced)
{
    m_Layer.HasUserTarget = true;
    Add({23, 23, 23, 0});
    EXPECT_TRUE(Execute());
    EXPECT_EQ(m_Tracer.Events,
              (std::vector<std::string>{"begin 5 131136", "begin 28 262208", "end 28 262208", "end 5 131136"}));
}

TEST_F(LayerExecutionTest, EmptySublayerRegionEndsAtOnce)
{
    m_Layer.HasUserTarget = true;
    m_Layer.Setup.Level = 1;
    // At level 1 this near-empty region ends the layer before any command is recorded.
    m_Layer.Setup.Region = Rect{0, 0, 0, 0.0005f, 1};
    Add({0});
    EXPECT_FALSE(Execute());
    EXPECT_EQ(m_Released, 1);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(LayerExecutionTest, AStencilClippedLayerWithoutADepthStencilEnds)
{
    m_Layer.HasUserTarget = true;
    m_Layer.UsesStencilClipping = true;
    // Refusing the depth-stencil ends the layer with the release, the trace close and an error
    // log, but no commands.
    m_Layer.AcquireDepthStencil = [](void*, RenderTargetDesc&) { return false; };
    Add({0});
    EXPECT_FALSE(Execute());
    EXPECT_EQ(m_Released, 1);
    EXPECT_EQ(m_Tracer.Events, (std::vector<std::string>{"begin 5 131136", "end 5 131136"}));
    EXPECT_TRUE(Commands().empty());
    bool logged = false;
    for (const auto& message : m_Handler.Messages())
        logged = logged || message.Text.find("Unable to get Depth-Stencil texture for layer!") != std::string::npos;
    EXPECT_TRUE(logged);
}

// The acquired depth-stencil joins the target and is cleared with it, to
// depth 1 and stencil 1.
TEST_F(LayerExecutionTest, AStencilClippedLayerGetsAClearedDepthStencil)
{
    m_Layer.HasUserTarget = true;
    m_Layer.UsesStencilClipping = true;
    m_Layer.AcquireDepthStencil = [](void*, RenderTargetDesc& target) {
        // Id 7 shows up in the expected clear next to target 5.
        target.DepthStencilId = 7;
        return true;
    };
    EXPECT_TRUE(Execute());
    const std::vector<std::string> commands = Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "TargetClear 5 7 c0 d1 s1 0 1"), commands.end());
}

} // namespace
} // namespace mirzel
