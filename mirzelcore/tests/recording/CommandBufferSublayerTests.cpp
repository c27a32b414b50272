/*
 * Tests how a CommandBufferImpl opens, flags and closes sublayers. BeginSublayer and
 * CreateSubBuffer return a child buffer tied to its parent, the child records its own commands,
 * and EndSublayer writes a transform and a DrawSublayerCommand into the parent and then returns
 * the parent. The Sublayers fixture builds on CommandBufferTest, whose Make, m_Log, Logged, Types
 * and Decode supply buffers, captured assertion messages and the decoded record list. The fixture
 * also keeps every shader it makes, so TearDown can release them before the base teardown runs.
 * Cases cover accepted shader combinations, the child's simple and duplicate-check flags, inline
 * children, nested-buffer ownership, ReservedMethod kinds and the content scale of scale-aware
 * children.
 */
#include "CommandBufferTestSupport.h"

#include "math/MatrixDecomposition.h"
#include "ShaderTestSupport.h"
#include "recording/Shader.h"

#include <mirzel/Path.h>

#include <gmock/gmock.h>

#include <cstring>

namespace mirzel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// One rectangle, reused below as image source and destination, fill area and clip area.
const Rect Box{ 10.0f, 20.0f, 0.0f, 30.0f, 40.0f };

class Sublayers : public CommandBufferTest {
protected:
    // Shaders made through MakeShader are released here and not in each test, so they are still
    // released when a test stops early at an ASSERT.
    void TearDown() override
    {
        for (Shader* shader : m_Shaders)
            shader->Release();
        CommandBufferTest::TearDown();
    }

    // Wraps the shared shader factory and records each result for release in TearDown;
    // firstStepValue is passed straight through, with -1 as the default.
    Shader* MakeShader(ShaderType type, float firstStepValue = -1.0f)
    {
        Shader* shader = testing::MakeShaderOfType(type, firstStepValue);
        EXPECT_NE(shader, nullptr);
        m_Shaders.push_back(shader);
        return shader;
    }

    // Every shader created during the current test, in creation order, held until TearDown.
    std::vector<Shader*> m_Shaders;
};

TEST_F(Sublayers, BeginSublayerAcceptsOnlyTheListedShaderCombinations)
{
    using S = ShaderType;
    // Types are given as numeric ShaderType values and cast in the loop, so each case can also
    // hold -1 for a null entry.
    struct Case {
        std::vector<int> Types; // -1 a null shader
        const char* Refusal;    // null when accepted
    };
    // The expected texts end in a space and are compared exactly against the log, so the trailing
    // blank is part of each message.
    const char* const wrongSingle = "Assert failure: Cannot BeginSublayer with Shader Type different than "
                                    "Filter/BlendMode/Gradient/CustomEffect ";
    const char* const wrongPair = "Assert failure: The only 2-shader valid combinations for sublayers are: "
                                  "Filter/BlendMode, Filter/CustomEffect, CustomEffect/BlendMode! ";
    const char* const wrongTriple =
        "Assert failure: The only 3-shader valid combination for sublayers is Filter/CustomEffect/BlendMode! ";
    // The count is checked before the types: four shaders and zero shaders both get the count
    // message. Order matters: {8, 7} is refused while {7, 8} is accepted, {7, 7} shows that a
    // repeated type is refused, and {7, 8, 9} is refused while {7, 9, 8} passes.
    const Case cases[] = {
        { { 7, 8, 9, 7 }, "Assert failure: BeginLayerWithShader supports only 3 shaders, requested 4 " },
        { {}, "Assert failure: BeginLayerWithShader supports only 3 shaders, requested 0 " },
        { { 6 }, wrongSingle },
        { { -1 }, wrongSingle },
        { { 8, 7 }, wrongPair },
        { { 7, 7 }, wrongPair },
        { { 7, 8, 9 }, wrongTriple },
        { { 7 }, nullptr },
        { { 8 }, nullptr },
        { { 0 }, nullptr },
        { { 9 }, nullptr },
        { { 7, 8 }, nullptr },
        { { 7, 9 }, nullptr },
        { { 9, 8 }, nullptr },
        { { 7, 9, 8 }, nullptr },
    };
    for (const Case& c : cases) {
        // Each case gets a fresh parent, so the zero-sublayer check on a refusal is not disturbed
        // by an earlier accepted case.
        CommandBufferImpl* parent = Make();
        std::vector<Shader*> shaders;
        for (int type : c.Types)
            shaders.push_back(type < 0 ? nullptr : MakeShader(static_cast<S>(type)));
        // The log is cleared after the shaders are made, so only the messages from BeginSublayer
        // are compared.
        m_Log.Clear();
        CommandBuffer* child = parent->BeginSublayer(64, SublayerDesc{}, shaders.data(), shaders.size(), false);
        if (c.Refusal) {
            EXPECT_EQ(child, nullptr);
            EXPECT_THAT(Logged(), ElementsAre(c.Refusal));
            EXPECT_EQ(parent->Sublayers().Size(), 0u);
        } else {
            EXPECT_NE(child, nullptr);
            EXPECT_THAT(Logged(), ElementsAre());
            EXPECT_EQ(parent->Shaders().Size(), shaders.size()) << "each shader is referenced by the parent";
        }
    }
    CommandBufferImpl* parent = Make();
    m_Log.Clear();
    // A null array with a count of 1 is a separate refusal, checked after the loop on its own
    // parent.
    EXPECT_EQ(parent->BeginSublayer(64, SublayerDesc{}, nullptr, 1, false), nullptr);
    EXPECT_THAT(Logged(), ElementsAre("Assert failure: Cannot BeginSublayer with shader when shader is null! "));
}

TEST_F(Sublayers, TheChildsFlagsFollowItsShaders)
{
    // For Filter shaders the first step value alone decides the flags: 0 gives both flags, 1 gives
    // neither, and 2 gives the simple flag only.
    struct Case {
        ShaderType Type;
        float FirstStepValue;
        bool Simple;
        bool DuplicateCheck;
    };
    const Case cases[] = {
        { ShaderType::Filter, 0.0f, true, true },         { ShaderType::Filter, 1.0f, false, false },
        { ShaderType::Filter, 2.0f, true, false },        { ShaderType::BlendMode, -1.0f, true, true },
        { ShaderType::CustomEffect, -1.0f, false, true }, { ShaderType::LinearTwoStops, -1.0f, false, true },
    };
    for (const Case& c : cases) {
        CommandBufferImpl* parent = Make();
        // The translation of 5 shows in M[3] of the child's transform, so the last check tells
        // whether the child inherited the parent's transform.
        parent->Translate(5.0f, 6.0f);
        Shader* shader = MakeShader(c.Type, c.FirstStepValue);
        auto* child = static_cast<CommandBufferImpl*>(parent->BeginSublayer(64, SublayerDesc{}, &shader, 1, false));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->SimpleSublayerFlag(), c.Simple) << int(c.Type) << " " << c.FirstStepValue;
        EXPECT_EQ(child->DuplicateCheckFlag(), c.DuplicateCheck) << int(c.Type) << " " << c.FirstStepValue;
        Matrix4 transform;
        child->GetTransform(transform);
        EXPECT_EQ(transform.M[3], c.Type == ShaderType::LinearTwoStops ? 0.0f : 5.0f)
            << "a single gradient starts from the identity";
    }
}

TEST_F(Sublayers, TwoImageDrawsInAFreshChildClearItsSimpleFlag)
{
    CommandBufferImpl* parent = Make();
    // A child made without shaders starts with the simple flag set.
    auto* child = static_cast<CommandBufferImpl*>(parent->CreateSubBuffer(64, SublayerDesc{}, false));
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->SimpleSublayerFlag());
    child->Clear(Color{ 0, 0, 0, 0 }, false);
    EXPECT_TRUE(child->SimpleSublayerFlag()) << "an all-zero clear keeps it";
    // The first image draw returns true; the second returns false.
    EXPECT_TRUE(child->DrawImage(Image{ 1 }, Box, Box, PaintOfKind(1)));
    EXPECT_FALSE(child->DrawImage(Image{ 1 }, Box, Box, PaintOfKind(1)));
    // The parent was never opened as a sublayer, and it reports false here.
    EXPECT_FALSE(parent->SimpleSublayerFlag());

    // With SimpleSublayersDisabled in the parent's settings, a new child lacks the simple flag
    // before any draw.
    CommandBufferSettings disabled;
    disabled.SimpleSublayersDisabled = 1;
    CommandBufferImpl* other = Make(disabled);
    auto* plainChild = static_cast<CommandBufferImpl*>(other->CreateSubBuffer(64, SublayerDesc{}, false));
    EXPECT_FALSE(plainChild->SimpleSublayerFlag());
}

TEST_F(Sublayers, EndSublayerWritesTheSublayerIntoTheParent)
{
    CommandBufferImpl* parent = Make();
    parent->Translate(1.0f, 2.0f);
    SublayerDesc desc;
    desc.Kind = 4;
    desc.PaintColor.Alpha = 0.5f;
    desc.Extra = 77;
    desc.Option = 9;
    auto* child = static_cast<CommandBufferImpl*>(parent->CreateSubBuffer(64, desc, false));
    ASSERT_NE(child, nullptr);
    // Ending an empty child writes nothing, and the same child is still recorded into and ended
    // again below.
    EXPECT_EQ(child->EndSublayer(), parent) << "a child that recorded nothing";
    EXPECT_THAT(Types(*parent), ElementsAre());

    child->FillRect(Box, PaintOfKind(1));
    // The name is set before ending; the rename after EndSublayer checks that the parent kept its
    // own copy.
    child->SetComposition(12, "card", Matrix4{});
    Matrix4 matrix;
    matrix.M[0] = 2.0f;
    matrix.M[5] = 4.0f;
    matrix.M[3] = 6.0f;
    EXPECT_EQ(child->EndSublayer(matrix), parent);
    child->SetComposition(12, "a much longer name that lives in a block", Matrix4{});

    const auto records = Decode(*parent);
    ASSERT_THAT(Types(*parent), ElementsAre(T::SetTransformCommand, T::DrawSublayerCommand));
    EXPECT_EQ(records[0].As<SetTransformCommand>().Matrix.Elements[0], 2.0f) << "drawn with the given matrix";
    const auto sublayer = records[1].As<DrawSublayerCommand>();
    EXPECT_EQ(sublayer.PaintKind, 4);
    // 0.5 of 255 is 127.5, stored as 127.
    EXPECT_EQ(sublayer.Alpha, 127u);
    // The descriptor's Extra (77) lands in PaintValue60 and its Option (9) in DescriptionValue64.
    EXPECT_EQ(sublayer.PaintValue60, 77);
    EXPECT_EQ(sublayer.SublayerBufferId, static_cast<int32_t>(child->BufferId()));
    EXPECT_EQ(sublayer.ParentTransform.Elements[3], 1.0f) << "the parent's own transform";
    EXPECT_EQ(sublayer.DescriptionValue64, 9);
    EXPECT_EQ(sublayer.CompositionId, 12);
    ASSERT_NE(sublayer.CompositionName, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(sublayer.CompositionName), "card")
        << "the parent's copy outlives the child's renaming";
    // Only the sublayer counts as a draw in the parent, and adding it leaves the parent's
    // duplicate-check flag false.
    EXPECT_EQ(parent->DrawCount(), 1u);
    EXPECT_FALSE(parent->DuplicateCheckFlag());

    Matrix4 restored;
    parent->GetTransform(restored);
    // The parent's translation of 1 is back in place after EndSublayer recorded the given matrix.
    EXPECT_EQ(restored.M[3], 1.0f);
    // The inverse of scale 2 and 4 with translation 6: 1/2 = 0.5, 1/4 = 0.25, and -6/2 = -3.
    const Matrix4& inverse = child->SublayerInverse();
    EXPECT_FLOAT_EQ(inverse.M[0], 0.5f);
    EXPECT_FLOAT_EQ(inverse.M[5], 0.25f);
    EXPECT_FLOAT_EQ(inverse.M[3], -3.0f);
}

// The identity's inverse is taken without inverting: it must be what the
// full inversion gives, signs of zeros included.
TEST_F(Sublayers, AChildAtTheIdentityKeepsTheInverseTheFullInversionGives)
{
    CommandBufferImpl* parent = Make();
    auto* child = static_cast<CommandBufferImpl*>(parent->CreateSubBuffer(64, SublayerDesc{}, false));
    ASSERT_NE(child, nullptr);
    child->FillRect(Box, PaintOfKind(1));
    child->EndSublayer(Matrix4{});
    Matrix4 inverted;
    ASSERT_TRUE(Inverse(Matrix4{}, inverted));
    // memcmp is used instead of float equality, because == treats -0 and +0 as equal.
    EXPECT_EQ(std::memcmp(child->SublayerInverse().M, inverted.M, sizeof(inverted.M)), 0);
}

TEST_F(Sublayers, AnInlineChildMakesTheParentReEmitItsClipsBeforeTheSublayer)
{
    CommandBufferImpl* parent = Make();
    parent->ClipCircle(Circle{ 20, 30, 0, 5 }, 1);
    parent->FillRect(Box, PaintOfKind(1));
    auto* child = static_cast<CommandBufferImpl*>(parent->CreateSubBuffer(64, SublayerDesc{}, true));
    ASSERT_NE(child, nullptr);
    child->ClipRect(Box, 0, 1);
    child->FillRect(Box, PaintOfKind(1));
    child->EndSublayer();
    // The parent's circle clip and fill come first, and the inline child appears at once as a
    // DrawCommandBufferCommand. At EndSublayer the parent resets clipping and records its clips
    // again (scissor rect, circle, scissor rect) before the DrawSublayerCommand.
    EXPECT_THAT(Types(*parent),
                ElementsAre(T::ClipRectWithScissorsCommand, T::SetTransformCommand, T::ClipCircleCommand,
                            T::ClipRectWithScissorsCommand, T::FillRectCommand, T::DrawCommandBufferCommand,
                            T::ResetClipCommand, T::ClipRectWithScissorsCommand, T::ClipCircleCommand,
                            T::ClipRectWithScissorsCommand, T::DrawSublayerCommand));
    // The inline child is listed in NestedBuffers as owned by the parent.
    ASSERT_EQ(parent->NestedBuffers().Size(), 1u);
    EXPECT_TRUE(parent->NestedBuffers()[0].Owned);
}

TEST_F(Sublayers, BorrowedBuffersStayTheCallersAndOwnedChildrenGoWithTheParent)
{
    CommandBufferImpl* parent = Make();
    CommandBufferImpl* borrowed = Make();
    parent->DrawCommandBuffer(borrowed);
    // The returned children are used directly. Only the inline child adds a
    // DrawCommandBufferCommand; the other child is never ended, so no sublayer is drawn for it.
    parent->CreateSubBuffer(64, SublayerDesc{}, true)->FillRect(Box, PaintOfKind(1));
    parent->CreateSubBuffer(64, SublayerDesc{}, false)->FillRect(Box, PaintOfKind(1));
    EXPECT_THAT(Types(*parent), ElementsAre(T::DrawCommandBufferCommand, T::DrawCommandBufferCommand));
    ASSERT_EQ(parent->NestedBuffers().Size(), 2u);
    // Entry 0 is the borrowed buffer, recorded as not owned.
    EXPECT_FALSE(parent->NestedBuffers()[0].Owned);
    // Both buffers are released by the fixture: the parent must leave the
    // borrowed one alone, and release each child once.
}

TEST_F(Sublayers, EndingALayerWithoutParentIsRefused)
{
    CommandBufferImpl* buffer = Make();
    // A buffer from Make has no parent, so EndSublayer logs and returns null.
    EXPECT_EQ(buffer->EndSublayer(), nullptr);
    EXPECT_THAT(Logged(), ElementsAre("Assert failure: Ending a layer that has no parent! "));
}

TEST_F(Sublayers, ReservedMethodKinds)
{
    CommandBufferImpl* parent = Make();
    auto* child = static_cast<CommandBufferImpl*>(parent->CreateSubBuffer(64, SublayerDesc{}, false));
    // An unknown kind returns null and logs the illegal-usage message.
    EXPECT_EQ(child->ReservedMethod(99, nullptr), nullptr);
    // Kind 5 returns the child's parent.
    EXPECT_EQ(child->ReservedMethod(5, nullptr), parent);
    Rect scissor;
    // Kind 13 writes a scissor rectangle into the caller's Rect; its width is 16384 here.
    child->ReservedMethod(13, &scissor);
    EXPECT_EQ(scissor.Width, 16384.0f);
    struct {
        Rect Scissor;
        int32_t Flags;
    } set{ { 1, 2, 0, 3, 4 }, 16 };
    // Kind 12 takes a scissor and flags, and records a ClipRectWithScissorsCommand carrying those
    // flags.
    child->ReservedMethod(12, &set);
    const Vec2 pair{ 2.0f, 3.0f };
    // Kind 6 stores a Vec2, and kind 7 returns a pointer to the stored value.
    child->ReservedMethod(6, const_cast<Vec2*>(&pair));
    EXPECT_EQ(static_cast<Vec2*>(child->ReservedMethod(7, nullptr))->Y, 3.0f);
    // Kind 2 only logs that it is no longer in use.
    child->ReservedMethod(2, nullptr);
    const auto records = Decode(*child);
    // Of all these calls, only kind 12 left a record, and the flag check below expects the child's
    // duplicate-check flag to be false afterwards.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].As<ClipRectWithScissorsCommand>().EdgeFlags, 16);
    EXPECT_FALSE(child->DuplicateCheckFlag());
    EXPECT_THAT(Logged(), ElementsAre("Illegal usage of ReservedMethod API!",
                                      "Assert failure: SetSublayerCompositionId is no longer in use. "));
}

TEST_F(Sublayers, TheCompositionTransformSetsTheContentScaleOfScaleAwareChildren)
{
    CommandBufferSettings settings;
    settings.ScaleAware = 1;
    CommandBufferImpl* parent = Make(settings);
    auto* child = static_cast<CommandBufferImpl*>(parent->CreateSubBuffer(64, SublayerDesc{}, false));
    Matrix4 composition;
    composition.M[0] = 3.0f;
    composition.M[5] = 2.0f;
    composition.M[3] = 10.0f;
    // Kind 0 takes the composition matrix; with M[0] = 3 and M[5] = 2, the content scale comes out
    // as 3.
    child->ReservedMethod(0, &composition);
    EXPECT_FLOAT_EQ(child->ContentScale(), 3.0f);
    Matrix4 huge;
    huge.M[0] = 50.0f;
    auto* other = static_cast<CommandBufferImpl*>(parent->CreateSubBuffer(64, SublayerDesc{}, false));
    other->ReservedMethod(0, &huge);
    // A matrix with M[0] = 50 gives a content scale of 6.
    EXPECT_FLOAT_EQ(other->ContentScale(), 6.0f) << "at most 6";

    // A scaled child draws with the composition scale removed.
    Path* path = Path::Create();
    path->Rect(Rect{ 0, 0, 0, 4, 4 });
    child->FillPath(path, PaintOfKind(1));
    path->Release();
    // After a path fill, the child reports itself as scaled, which makes EndSublayer adjust the
    // matrix.
    EXPECT_TRUE(child->IsScaled());
    child->EndSublayer(composition);
    // The content scale of 3 is divided out of both axes, giving 3/3 = 1 and 2/3, while the
    // translation of 10 is kept.
    const Matrix4& used = child->SublayerMatrix();
    EXPECT_FLOAT_EQ(used.M[0], 1.0f);
    EXPECT_FLOAT_EQ(used.M[5], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(used.M[3], 10.0f);
}

// A composition matrix without a decomposition replaces an earlier one
// whole: the sublayer is drawn with the given matrix, not rebuilt from the
// parts of the old one.
TEST_F(Sublayers, AnUndecomposableCompositionMatrixForgetsTheEarlierParts)
{
    CommandBufferSettings settings;
    settings.ScaleAware = 1;
    CommandBufferImpl* parent = Make(settings);
    auto* child = static_cast<CommandBufferImpl*>(parent->CreateSubBuffer(64, SublayerDesc{}, false));
    ASSERT_NE(child, nullptr);
    Matrix4 scaled;
    scaled.M[0] = 2.0f;
    scaled.M[5] = 2.0f;
    // This first matrix has a scale of 2 on both axes.
    child->ReservedMethod(0, &scaled);
    Matrix4 flat;
    flat.M[14] = 0.5f;
    flat.M[15] = 0.0f;
    // The later matrix, with M[15] = 0, replaces the earlier one.
    child->ReservedMethod(0, &flat);
    Path* path = Path::Create();
    ASSERT_NE(path, nullptr);
    path->Rect(Rect{ 0, 0, 0, 4, 4 });
    child->FillPath(path, PaintOfKind(1));
    path->Release();
    ASSERT_TRUE(child->IsScaled());
    Matrix4 given;
    given.M[3] = 7.0f;
    child->EndSublayer(given);
    // M[0] of 1 rather than 2 shows that the earlier scale of 2 was not applied, and the given
    // translation of 7 passes through.
    EXPECT_EQ(child->SublayerMatrix().M[0], 1.0f);
    EXPECT_EQ(child->SublayerMatrix().M[3], 7.0f);
}

} // namespace
} // namespace mirzel::testing
