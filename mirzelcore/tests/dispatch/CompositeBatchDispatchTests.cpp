/*
 * Tests DispatchBatches, which walks batches of recorded commands and hands runs of them to
 * executor rows. The fixture wires a BatchDispatch to rows that log each call and to a Recorder
 * that counts the flush and empty hooks. Command and Transform build recorded commands in fixture
 * storage, Batch wraps them in a BatchItem, and Dispatch runs every batch in order. Each test then
 * checks the logged row calls, the backend commands, the top state or the reported messages. SetUp
 * must run before any helper, because the dispatch holds references to the fixture's members.
 */
#include "ResourceTestSupport.h"
#include "StateTestSupport.h"

#include "backend/PipelineDescTable.h"
#include "dispatch/CompositeBatchDispatch.h"
#include "recording/RecordedCommands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;

// Executor rows that record what they were handed, and where in the
// backend stream the call fell.
struct Recorder : LayerDispatchHooks {
    // One entry per row call, in call order, in the form RecordRun writes.
    std::vector<std::string> Calls;
    // Read on every row call to stamp the backend command count, so it must be set before
    // dispatching; SetUp points it at the test context.
    BackendCommandContext* Context = nullptr;
    // Incremented once per FlushPendingDraw call made by the dispatch.
    int Flushes = 0;
    // Incremented once per EmptyPendingDraw call made by the dispatch.
    int Empties = 0;

    void EmptyPendingDraw() override { ++Empties; }
    void FlushPendingDraw() override { ++Flushes; }
};

// A row is a plain function taking a user pointer, so the name is bound as a template argument
// rather than captured. User must point at a Recorder whose Context is set. An entry reads "Name
// length @commands tindex"; for example "FillRect 2 @1 t0" is a run of two commands made after one
// backend command, with text draw index 0.
template <const char* Name> void RecordRun(void* user, const ExecutorRun& run)
{
    auto* recorder = static_cast<Recorder*>(user);
    recorder->Calls.push_back(std::string(Name) + " " + std::to_string(run.Length) + " @" +
                              std::to_string(recorder->Context->Commands().View().CommandCount) + " t" +
                              std::to_string(run.TextDrawIndex));
}

// Character arrays with static storage, so their addresses can serve as RecordRun's template
// argument.
constexpr char FillRectName[] = "FillRect";
constexpr char DrawImageName[] = "DrawImage";
constexpr char DrawTextName[] = "DrawText";
constexpr char FillPathName[] = "FillPath";

class CompositeBatchDispatchTest : public testing::StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        // Pushes a state if the base fixture left the stack empty, so that State().Top() is valid
        // in every test.
        if (State().Depth() == 0)
            State().PushState();
        // Maps every shader type to its own id; the pipeline test relies on this to read shader id
        // 3 back from a key ending in 3.
        uint32_t ids[ShaderTypeCount];
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            ids[i] = i;
        m_Table.ApplyShaderMapping(ids, ids);
        m_Recorder.Context = &Context();
        m_Executors.User = &m_Recorder;
        // A row's index is the command type it runs: Command(0) reaches FillRect and Command(12)
        // reaches DrawImage. Every other row stays unset, which the missing-executor test relies
        // on.
        m_Executors.Rows[0] = RecordRun<FillRectName>;
        m_Executors.Rows[12] = RecordRun<DrawImageName>;
        m_Executors.Rows[13] = RecordRun<DrawTextName>;
        m_Executors.Rows[34] = RecordRun<FillPathName>;
        // Built in place once its references are ready; m_Reported and m_TransformChanged are
        // shared with the dispatch by reference.
        m_Dispatch.emplace(Context().Commands(), State(), m_Table, m_Executors, m_Reported, m_TransformChanged);
        // The target is 256 x 128; the transform test expects a translation of 30 to reach the
        // state as 30 / 256.
        m_Dispatch->TargetWidth = 256;
        m_Dispatch->TargetHeight = 128;
        // Identity layer matrix: ones at elements 0, 5, 10 and 15, zeros elsewhere.
        std::memset(m_Dispatch->LayerMatrix.M, 0, sizeof(m_Dispatch->LayerMatrix.M));
        for (int i = 0; i < 4; ++i)
            m_Dispatch->LayerMatrix.M[i * 5] = 1.0f;
        m_Dispatch->Hooks = &m_Recorder;
        // Batches keep raw pointers into m_Storage, so it must not reallocate during a test; 64
        // entries exceed what any test builds.
        m_Storage.reserve(64);
    }
    void TearDown() override
    {
        // Undoes any tracer a test installed, because that tracer is a local that is about to be
        // destroyed.
        TracingEnabled().store(false);
        LibraryTracer().store(nullptr);
        // Each batch is released explicitly before the base fixture tears down the state.
        for (BatchItem& item : m_Batches)
            item.Release();
        StateTest::TearDown();
    }

    // A recorded command whose first byte is its type and whose other bytes are all zero.
    const uint8_t* Command(uint8_t type)
    {
        m_Storage.emplace_back();
        m_Storage.back().Bytes[0] = type;
        return m_Storage.back().Bytes;
    }
    // An identity transform with element 3, the x translation that the tests read back from
    // RawTransform.M[3], set to tx.
    const uint8_t* Transform(float tx)
    {
        SetTransformCommand t;
        for (int i = 0; i < 4; ++i)
            t.Matrix.Elements[i * 5] = 1.0f;
        t.Matrix.Elements[3] = tx;
        m_Storage.emplace_back();
        std::memcpy(m_Storage.back().Bytes, &t, sizeof(t));
        return m_Storage.back().Bytes;
    }

    // The item is initialised from the first command's type byte, so the list must not be empty.
    // Composite batches are split into runs, and non-composite ones go to their row in a single
    // step.
    BatchItem& Batch(std::initializer_list<const uint8_t*> commands, bool composite = true)
    {
        m_Batches.emplace_back();
        BatchItem& item = m_Batches.back();
        item.Init(**commands.begin(), nullptr);
        for (const uint8_t* c : commands)
            item.Commands.PushBack(c);
        item.CompositeBatch = composite ? 1 : 0;
        item.PipelineKey = 0x2180;
        return item;
    }

    // Returns false when the dispatch aborts the layer, as the unknown-type test shows.
    bool Dispatch() { return DispatchBatches(*m_Dispatch, m_Batches.data(), uint32_t(m_Batches.size())); }

    // One recorded command's bytes. Transform copies a whole SetTransformCommand into it, so the
    // command must fit in 80 bytes.
    struct Storage {
        alignas(16) uint8_t Bytes[80] = {};
    };
    std::vector<Storage> m_Storage;
    std::vector<BatchItem> m_Batches;
    PipelineDescTable m_Table;
    ExecutorTable m_Executors;
    Recorder m_Recorder;
    uint64_t m_Reported = 0;
    uint8_t m_TransformChanged = 0;
    // Optional so that SetUp can construct the dispatch after the table, executors and recorder
    // are wired.
    std::optional<BatchDispatch> m_Dispatch;
};

TEST_F(CompositeBatchDispatchTest, RunsOfOneTypeInsideOneGroup)
{
    // The two leading fills merge into one run of 2, and the image and the final fill each form a
    // run of 1. Every call shows "@1", so the group command was sent before the first row ran.
    Batch({Command(0), Command(0), Command(12), Command(0)});
    EXPECT_TRUE(Dispatch());
    // Group pushed first (1 command), pipeline set on the state only.
    EXPECT_THAT(m_Recorder.Calls, ElementsAre("FillRect 2 @1 t0", "DrawImage 1 @1 t0", "FillRect 1 @1 t0"));
    EXPECT_THAT(Commands(), ElementsAre("Type 22", "Type 23"));
    // A composite batch flushes the pending draw once, after its last run.
    EXPECT_EQ(m_Recorder.Flushes, 1);
    const BackendBufferView view = Context().Commands().View();
    EXPECT_EQ(testing::CommandPayload(view, 1)[0], 1); // pop payload's first byte
}

TEST_F(CompositeBatchDispatchTest, OnlyTheLastTransformOfARunApplies)
{
    // Three transforms in a row apply only the last; the result is checked by comparing pointers,
    // so `third` must be the same pointer that goes into the batch.
    const uint8_t* third = Transform(30);
    Batch({Transform(10), Transform(20), third, Command(0)});
    EXPECT_TRUE(Dispatch());
    EXPECT_EQ(m_Dispatch->LastAppliedTransform, third);
    EXPECT_FLOAT_EQ(m_Dispatch->RawTransform.M[3], 30.0f);
    // The state holds the translation divided by the target width: 30 / 256. A pure translation
    // leaves NotScaleTranslate at 0.
    EXPECT_FLOAT_EQ(State().Top()->Transform[3], 30.0f / 256.0f);
    EXPECT_EQ(State().Top()->NotScaleTranslate, 0);

    // A run ending in the transform already applied does nothing.
    m_Batches.clear();
    // Cleared so the next check sees only what the second dispatch does.
    m_Dispatch->TransformChanged = 0;
    // The run's last transform is the same pointer as LastAppliedTransform, so nothing is applied
    // and the flag stays 0.
    Batch({third, Command(0)});
    EXPECT_TRUE(Dispatch());
    EXPECT_EQ(m_Dispatch->TransformChanged, 0);
}

TEST_F(CompositeBatchDispatchTest, AppliedTransformsAreTraced)
{
    testing::RecordingTracer tracer;
    LibraryTracer().store(&tracer);
    TracingEnabled().store(true);
    m_Dispatch->SceneId = 4;
    const uint8_t* first = Transform(10);
    // Three transforms are applied here: `first`, then Transform(30) for the run of 20 and 30,
    // then `first` again, because by then the last applied transform is the 30 one. The second
    // batch adds nothing, giving 3 begin/end pairs, or 6 events.
    Batch({first, Command(0), Transform(20), Transform(30), Command(0), first});
    Batch({first, Command(0)}); // already applied: no event
    EXPECT_TRUE(Dispatch());
    ASSERT_EQ(tracer.Events.size(), 6u);
    for (size_t i = 0; i < tracer.Events.size(); ++i) {
        const testing::RecordingTracer::Event& e = tracer.Events[i];
        // Events alternate 'B' then 'E', one pair per applied transform; the object id is the
        // dispatch's SceneId.
        EXPECT_EQ(e.Kind, i % 2 ? 'E' : 'B');
        EXPECT_EQ(e.EventId, 28u);
        EXPECT_EQ(e.ObjectId, 4u);
        EXPECT_EQ(e.Id | e.PayloadKind | e.PayloadZero, 0u);
        EXPECT_EQ(e.Mask, 0x40040u);
    }
}

TEST_F(CompositeBatchDispatchTest, StateBatchScissorBoundsAndClipMasks)
{
    // The scissor-bounds flag re-sends the layer's bounds only under
    // anti-aliased clipping; a state batch clears the active clip masks
    // unless the layer draws through one there, which it then binds.
    struct Case {
        uint8_t Flag;
        bool Aa;
        bool Mask;
        bool Resent;
        uint32_t Masks;
    };
    const Case cases[] = {
        {1, true, false, true, 0}, {1, false, false, false, 0}, {0, true, false, false, 0},
        {1, true, true, true, 1},  {0, false, true, false, 0},
    };
    // The two mask targets that layerMasks offers for binding; ClipMaskActive marks the layer as
    // drawing through a mask.
    RegionTarget masks[2];
    masks[0].Target = testing::MakeTarget(40);
    masks[1].Target = testing::MakeTarget(41);
    LayerRecord layer{};
    layer.ClipMaskActive = 1;
    LayerClipMasks layerMasks{masks, &layer, nullptr, InvalidBackendId};
    const float layerBounds[5] = {3, 4, 0, 50, 60};
    const float earlier[5] = {0, 0, 0, 256, 128};
    // Read across the table: the bounds are resent only when the flag is 1 and AaClipping is on. A
    // mask is bound, giving a count of 1, only in the case with flag 1, anti-aliasing and masks;
    // every other case clears the count to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.Flag) << c.Aa << c.Mask);
        m_Batches.clear();
        // Each case starts from the full-target bounds and a mask count of 7, so both a resend and
        // a clear can be seen.
        State().SetScissorBounds(earlier);
        State().Top()->ClipMaskCount = 7;
        std::memcpy(m_Dispatch->ScissorBounds, layerBounds, sizeof(layerBounds));
        m_Dispatch->AaClipping = c.Aa;
        m_Dispatch->ClipMasks = c.Mask ? &layerMasks : nullptr;
        Batch({Command(0)}).AaClip = c.Flag;
        EXPECT_TRUE(Dispatch());
        const float* bounds = State().Top()->ScissorBounds;
        // Elements 0 and 4 tell the bounds apart: 3 and 60 come from the layer, while 0 and 128
        // come from the earlier full-target bounds.
        EXPECT_FLOAT_EQ(bounds[0], c.Resent ? 3.0f : 0.0f);
        EXPECT_FLOAT_EQ(bounds[4], c.Resent ? 60.0f : 128.0f);
        EXPECT_EQ(State().Top()->ClipMaskCount, c.Masks);
    }
}

// A batch's scissor mode (its paint extra) enforces the current scissor
// while it runs, except modes 0 and 2; the scissor is restored after it.
TEST_F(CompositeBatchDispatchTest, ScissorModesOpenAScopeAroundTheBatch)
{
    // The row sees the scissor flags and tries to change the scissor, which
    // the scope's guard reports.
    static uint32_t seenFlags = 0;
    // The row captures nothing so that it converts to a plain function pointer, which is why it
    // reports through the static seenFlags and reaches the state through User.
    m_Executors.User = &State();
    m_Executors.Rows[0] = [](void* user, const ExecutorRun&) {
        StateHandler& state = *static_cast<StateHandler*>(user);
        seenFlags = state.Top()->ScissorFlags;
        const float whole[4] = {0, 0, 256, 128};
        state.SetScissor(whole, 0);
    };
    // The handler keeps every message, so each case compares counts taken before and after its
    // dispatch.
    const auto guardReports = [&] {
        const std::vector<std::string> texts = m_Handler.Texts();
        return std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
            return text.find("SetScissor can't be called while DisableAASwitchGuard is on!") != std::string::npos;
        });
    };
    struct Case {
        int32_t Mode;
        bool Scoped;
    };
    // Modes 0 and 2 run without a scope; 1, 3 and -1 open one.
    const Case cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {-1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        m_Batches.clear();
        const float rect[4] = {1, 2, 30, 40};
        // Reset in every case, because without a scope the row's SetScissor succeeds and leaves
        // the whole target as the scissor.
        State().SetScissor(rect, 0);
        const auto reportsBefore = guardReports();
        Batch({Command(0)}).PaintExtra = c.Mode;
        EXPECT_TRUE(Dispatch());
        // Inside a scope the row sees nonzero scissor flags, and its SetScissor is refused with
        // exactly one guard report.
        EXPECT_EQ(seenFlags != 0, c.Scoped);
        EXPECT_EQ(guardReports() - reportsBefore, c.Scoped ? 1 : 0);
        if (c.Scoped) {
            // After a scoped batch the flags are 0 again and the width is still 30, not the 256
            // the row tried to set.
            EXPECT_EQ(State().Top()->ScissorFlags, 0u);
            EXPECT_FLOAT_EQ(State().Top()->Scissor[2], 30.0f);
        }
    }
}

TEST_F(CompositeBatchDispatchTest, UnknownTypeEndsTheLayerButClosesTheBatch)
{
    // Type 30 has no command meaning: the first fill runs, the rest of this batch and all of the
    // second batch are dropped, and Dispatch returns false.
    Batch({Command(0), Command(30), Command(0)});
    Batch({Command(0)});
    EXPECT_FALSE(Dispatch());
    EXPECT_THAT(m_Recorder.Calls, ElementsAre("FillRect 1 @1 t0"));
    // Even on abort, the flush and the group's closing command are still sent.
    EXPECT_EQ(m_Recorder.Flushes, 1);
    EXPECT_THAT(Commands(), ElementsAre("Type 22", "Type 23"));
    EXPECT_THAT(m_Handler.Texts(), ::testing::Contains(::testing::HasSubstr(
                                       "Encountered unknown recorded command - aborting command buffer execution!")));
}

TEST_F(CompositeBatchDispatchTest, RetiredTypeReportedOncePerRunAndSkipped)
{
    // Each run of type 25 is reported once and skipped: the run of two gives one report and the
    // last command gives another, for 2 in all, while the fill between them still runs.
    Batch({Command(25), Command(25), Command(0), Command(25)});
    EXPECT_TRUE(Dispatch());
    EXPECT_THAT(m_Recorder.Calls, ElementsAre("FillRect 1 @1 t0"));
    int assertions = 0;
    for (const std::string& text : m_Handler.Texts())
        assertions += text.find("This command no longer exists!") != std::string::npos;
    EXPECT_EQ(assertions, 2);
}

TEST_F(CompositeBatchDispatchTest, MissingExecutorReportedOnceAndSkipped)
{
    // Three runs of type 1 across two batches give a single report, because row 1 is unset.
    Batch({Command(1), Command(0), Command(1)});
    Batch({Command(1)});
    EXPECT_TRUE(Dispatch());
    EXPECT_THAT(m_Recorder.Calls, ElementsAre("FillRect 1 @1 t0"));
    int reports = 0;
    for (const std::string& text : m_Handler.Texts())
        reports += text.find("FillCircleCommand is not supported yet!") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

TEST_F(CompositeBatchDispatchTest, TextCommandsOneCallEachWithTheirDrawIndex)
{
    BatchItem& batch = Batch({Command(13), Command(13)});
    // Index 5 reaches the row as 4 and index 9 as 8; each text command gets its own call of length
    // 1.
    batch.CollectionIndices.PushBack(5);
    batch.CollectionIndices.PushBack(9);
    EXPECT_TRUE(Dispatch());
    EXPECT_THAT(m_Recorder.Calls, ElementsAre("DrawText 1 @1 t4", "DrawText 1 @1 t8"));
}

TEST_F(CompositeBatchDispatchTest, NonCompositeBatchesOneStep)
{
    // Non-composite batches make one row call each: the path row gets the batch's list of 2, the
    // image row gets length 0. No backend command is sent, so every call shows "@0", and there is
    // no flush; EmptyPendingDraw runs once per batch.
    Batch({Command(34), Command(34)}, false);
    Batch({Command(12)}, false);
    EXPECT_TRUE(Dispatch());
    // Paths get the batch's list; other rows no list.
    EXPECT_THAT(m_Recorder.Calls, ElementsAre("FillPath 2 @0 t0", "DrawImage 0 @0 t0"));
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(m_Recorder.Flushes, 0);
    EXPECT_EQ(m_Recorder.Empties, 2);
}

TEST_F(CompositeBatchDispatchTest, StateBatchesRequestTheTargetAndPipeline)
{
    const RenderTargetDesc target = testing::MakeTarget(5);
    bool resend = false;
    // Context, Target and ResendRenderTarget are all set so that the state batch can request the
    // render target.
    m_Dispatch->Context = &Context();
    m_Dispatch->Target = &target;
    m_Dispatch->ResendRenderTarget = &resend;
    m_Dispatch->DefaultSamplerId = 9;
    // With the identity shader mapping, the low bits 3 of the key come back as vertex shader 3.
    Batch({Command(0)}).PipelineKey = 0x2180 | 3;
    EXPECT_TRUE(Dispatch());
    EXPECT_EQ(State().Top()->RenderTarget.ColorId, 5u);
    EXPECT_EQ(State().Top()->Pipeline.VertexShader, 3u);
    // Sampler slot 0 receives DefaultSamplerId.
    EXPECT_EQ(State().Top()->Samplers[0], 9u);
}

} // namespace
} // namespace mirzel
