/*
 * Tests how a finished sublayer texture is put in place and how a sublayer draw finds its layer.
 * The fixture fills one DrawSublayerCommand and one SublayerPlacement in SetUp, and Compose passes
 * them with ImageTarget and host value 0x1234 to ComposeSublayer. The quad, the pixel block and
 * any compositor record can then be checked against numbers derived from those fields. Other tests
 * drive RouteSublayerDraw over hand-built LayerRecord lists, with and without a LayerIdIndex, and
 * read the handler's messages to see which layer was found or which check stopped the draw. The
 * rest cover the unblended fallback of the blend-mode path, simple sublayers, premultiplied
 * copies, and the compositor interface's slot order.
 */
#include "ImageExecutorTestSupport.h"

#include "backend/PaintKinds.h"
#include "dispatch/PremultipliedImages.h"
#include "dispatch/SublayerRouting.h"
#include "execution/SublayerComposition.h"
#include "execution/SublayerShaders.h"
#include "recording/CommandBufferImpl.h"
#include "resources/BackendIds.h"
#include "resources/ScratchTextureManager.h"
#include "InterfaceSlots.h"

#include <mirzel/testing/RecordingCompositor.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

// A finished sublayer texture put in place: drawn into the current target,
// or handed to the host's compositor as a 184-byte record.

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SublayerCompositionTest : public testing::ImageExecutorTest {
protected:
    void SetUp() override
    {
        testing::ImageExecutorTest::SetUp();
        // Alpha 255 becomes an opacity of 1 in the draw's data entry.
        m_Command.Alpha = 255;
        m_Command.PaintKind = PaintKindSourceOver;
        m_Command.PaintValue60 = 1; // clipped: plain rectangle geometry
        m_Command.DescriptionValue64 = 77;
        // Filling element i with i lets a test tell which element reached the record: Matrix[5]
        // reads 5.
        for (int i = 0; i < 16; ++i)
            m_Command.CompositionMatrix.Elements[i] = float(i);
        m_Placement.TextureId = 42;
        // A 256-texel texture turns the region below into round UVs: 64 / 256 = 0.25, 32 / 256 =
        // 0.125, 128 / 256 = 0.5 and 64 / 256 = 0.25.
        m_Placement.Texture.Width = m_Placement.Texture.ContentWidth = 256;
        m_Placement.Texture.Height = m_Placement.Texture.ContentHeight = 256;
        m_Placement.Texture.MipLevels = 1;
        m_Placement.Texture.SampleCount = 1;
        m_Placement.Texture.RenderTarget = 1;
        m_Placement.Region = Rect{64, 32, 0, 128, 64};
        // Content is where the sublayer lands in the target: at (10, 20) with size 128 × 64.
        m_Placement.Content = Rect{10, 20, 0, 128, 64};
    }

    bool Compose(ISubLayerCompositor* compositor = nullptr)
    {
        ExecutorTarget target = ImageTarget();
        // The second field of the host, 0x1234, comes back as the record's HostValue.
        return ComposeSublayer(target, SublayerCompositorHost{compositor, 0x1234}, m_Command, m_Placement);
    }

    DrawSublayerCommand m_Command;
    SublayerPlacement m_Placement;
};

TEST_F(SublayerCompositionTest, TheDrawClampsHalfATexelInsideTheRegion)
{
    StartFrame();
    EXPECT_TRUE(Compose());
    ASSERT_EQ(m_Lists->Rects.Size(), 1u);
    const TexturedQuad& item = m_Lists->Rects[0];
    EXPECT_THAT(std::vector<float>({item.X, item.Y, item.Width, item.Height, item.U, item.V, item.TexWidth,
                                    item.TexHeight, item.Alpha}),
                ElementsAre(10, 20, 128, 64, 0.25f, 0.125f, 0.5f, 0.25f, 1.0f));
    // The pixel block insets the region by half a texel at each edge. The origin is 0.25 + 0.5 /
    // 256 = 0.251953125 and 0.125 + 0.5 / 256 = 0.126953125. The size is 0.5 - 1 / 256 =
    // 0.49609375 and 0.25 - 1 / 256 = 0.24609375.
    EXPECT_THAT(PixelFloats(4), ElementsAre(0.251953125f, 0.126953125f, 0.49609375f, 0.24609375f));
    const DrawDataEntry entry = EntryOf(item.CBIndices);
    EXPECT_THAT(std::vector<float>(entry.Value, entry.Value + 4), ElementsAre(1, 1, 1, 1));
    EXPECT_EQ(Draws().size(), 1u);
    // The texture was bound for the draw only.
    EXPECT_EQ(State().Top()->Textures[0], InvalidBackendId);
}

TEST_F(SublayerCompositionTest, MirroredTexturesClampFromTheOtherEnd)
{
    StartFrame();
    m_Placement.Texture.OriginKind = 1;
    Compose();
    // With the other origin, V is measured from the far end: 1 - 0.126953125 - 0.24609375 =
    // 0.626953125. The U, width and height values are unchanged.
    const float v = 1.0f - (0.125f + 0.5f / 256.0f) - (0.25f - 1.0f / 256.0f);
    EXPECT_THAT(PixelFloats(4), ElementsAre(0.251953125f, v, 0.49609375f, 0.24609375f));
    ASSERT_EQ(m_Lists->Rects.Size(), 1u);
    EXPECT_EQ(m_Lists->Rects[0].V, 0.125f) << "the generator mirrors the item's coordinates";
}

// The entry's third value takes alpha from luminance for paint kind 14; an
// opacity of 0 still draws.
TEST_F(SublayerCompositionTest, PaintKindAndOpacityReachTheEntry)
{
    struct Case {
        int32_t PaintKind;
        uint8_t Alpha;
        float Third;
        float Opacity;
    };
    // Opacity is Alpha / 255, so 128 gives about 0.502. An Alpha of 0 still produces a quad.
    const Case cases[] = {{14, 255, 0.0f, 1.0f}, {3, 128, 1.0f, 128.0f / 255.0f}, {3, 0, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        StartFrame();
        // The lists are recreated so that Rects[0] is this case's quad and not one left over from
        // the previous case.
        m_Lists.emplace();
        m_Command.PaintKind = c.PaintKind;
        m_Command.Alpha = c.Alpha;
        EXPECT_TRUE(Compose());
        ASSERT_EQ(m_Lists->Rects.Size(), 1u);
        const DrawDataEntry entry = EntryOf(m_Lists->Rects[0].CBIndices);
        EXPECT_THAT(std::vector<float>(entry.Value, entry.Value + 4), ElementsAre(1, 1, c.Third, c.Opacity))
            << c.PaintKind << " " << int(c.Alpha);
    }
}

TEST_F(SublayerCompositionTest, ACompositedSublayerIsHandedOverAsOneRecord)
{
    StartFrame();
    static const char name[] = "panel";
    // The name travels as a pointer to a C string stored in a 64-bit field. The recorded update
    // reads it back as "panel".
    m_Command.CompositionName = uint64_t(uintptr_t(name));
    m_Placement.RequiresComposition = true;
    testing::RecordingCompositor compositor;
    EXPECT_TRUE(Compose(&compositor));
    EXPECT_EQ(m_Lists->Rects.Size(), 0u);
    EXPECT_TRUE(Draws().empty());
    const std::vector<testing::RecordingCompositor::Update> updates = compositor.Updates();
    ASSERT_EQ(updates.size(), 1u);
    const SubLayerCompositionInfo info = updates[0].Info();
    EXPECT_EQ(updates[0].Name, "panel");
    EXPECT_EQ(info.ViewId, 9u);
    EXPECT_EQ(info.HostValue, 0x1234u);
    EXPECT_EQ(info.TextureId, 42u);
    EXPECT_EQ(info.Texture.Width, 256u);
    // Unlike the drawn quad, the record carries the unclamped region in texture space, with no
    // half-texel inset.
    EXPECT_THAT(std::vector<float>({info.SizeU, info.SizeV, info.OriginU, info.OriginV}),
                ElementsAre(0.5f, 0.25f, 0.25f, 0.125f));
    EXPECT_EQ(info.Matrix[5], 5.0f);
    EXPECT_THAT(std::vector<float>({info.X, info.Y, info.Z, info.Width, info.Height}), ElementsAre(10, 20, 0, 128, 64));
    EXPECT_EQ(info.BlendMode, 0u);
    // The bytes as the host reads them.
    uint32_t word;
    // These reads fix the byte layout the host sees, independent of the struct declaration. Offset
    // 24 holds the id 42, offset 80 the float 0.5 and offset 164 the float 20.
    std::memcpy(&word, updates[0].Bytes + 24, 4);
    EXPECT_EQ(word, 42u);
    float f;
    std::memcpy(&f, updates[0].Bytes + 80, 4);
    EXPECT_EQ(f, 0.5f);
    std::memcpy(&f, updates[0].Bytes + 164, 4);
    EXPECT_EQ(f, 20.0f);
}

// Composition is never drawn into the current target, even when it fails.
TEST_F(SublayerCompositionTest, AFailedHandOverDrawsNothing)
{
    StartFrame();
    m_Placement.RequiresComposition = true;
    testing::RecordingCompositor compositor;
    // No composition name is set. The first call fails on the missing id; the second, with no
    // compositor, reports the compositor instead. The messages show that the compositor is checked
    // before the id.
    EXPECT_FALSE(Compose(&compositor));
    EXPECT_FALSE(Compose(nullptr));
    EXPECT_TRUE(compositor.Updates().empty());
    EXPECT_TRUE(Draws().empty());
    EXPECT_THAT(Texts(), ElementsAre(HasSubstr("Cannot draw sublayer that requires composition without composition ID!"),
                                     HasSubstr("Cannot draw sublayer that requires composition without compositor!")));
}

// Each failed check skips this one draw with its message; an empty content
// area draws nothing and says nothing.
TEST_F(SublayerCompositionTest, RoutingChecksSkipOnlyTheDraw)
{
    struct Case {
        const char* Name;
        int32_t BufferId;
        Rect Region;
        Rect Bounds;
        bool Composed;
        const char* Message;
    };
    // The buffer id decides which layer is found (99 matches none). A negative width fails the
    // region check. A set name without a compositor fails the composition check. Bounds of 0.01
    // leave no content, so nothing is drawn or reported.
    const Case cases[] = {
        {"unknown layer", 99, Rect{0, 0, 0, 8, 8}, Rect{0, 0, 0, 8, 8}, false,
         "Unable to find layer to draw in batches! Aborting draw!"},
        {"negative region", 5, Rect{0, 0, 0, -1, 8}, Rect{0, 0, 0, 8, 8}, false,
         "Cannot draw sublayer with empty rectangle! Aborting draw!"},
        {"no compositor", 5, Rect{0, 0, 0, 8, 8}, Rect{0, 0, 0, 8, 8}, true,
         "Cannot draw sublayer (with shader) that requires composition without compositor!"},
        {"empty content", 5, Rect{0, 0, 0, 8, 8}, Rect{0, 0, 0, 0.01f, 0.01f}, false, nullptr},
    };
    static const char name[] = "panel";
    for (const Case& c : cases) {
        StartFrame();
        m_Handler.Clear();
        // Only the buffer's presence is read before the checks.
        LayerRecord layer = MakeLayerRecord();
        layer.Buffer = reinterpret_cast<CommandBufferImpl*>(&layer);
        layer.BufferId = 5;
        layer.NestingDepth = 1;
        layer.TargetRegion = c.Region;
        layer.Bounds = c.Bounds;
        // The routing spans just this layer and has no index, so the lookup is a plain search.
        const SublayerRouting routing(&layer, 1, nullptr);
        m_Command.SublayerBufferId = c.BufferId;
        // Only the composed case carries a name pointer. The others leave the field zero.
        m_Command.CompositionName = c.Composed ? uint64_t(uintptr_t(name)) : 0;
        ExecutorTarget target = ImageTarget();
        RouteSublayerDraw(target, routing, m_Command);
        EXPECT_TRUE(Draws().empty()) << c.Name;
        if (c.Message)
            EXPECT_THAT(Texts(), ElementsAre(HasSubstr(c.Message))) << c.Name;
        else
            EXPECT_TRUE(Texts().empty()) << c.Name;
    }
}

// The frame's index gives the answer a front-to-back search gives: the first
// layer with the buffer id that has content (an internal layer without its
// own paths has none), also when the id repeats. An index built over another
// list is not used.
TEST_F(SublayerCompositionTest, TheFrameIndexFindsTheFirstLayerOfABufferId)
{
    LayerRecord layers[4] = {MakeLayerRecord(), MakeLayerRecord(), MakeLayerRecord(), MakeLayerRecord()};
    const uint32_t ids[4] = {5, 3, 5, 5};
    for (uint32_t i = 0; i < 4; ++i) {
        // Layer 0 has no buffer, so although its id is 5 it has no content and must be passed
        // over.
        layers[i].Buffer = i == 0 ? nullptr : reinterpret_cast<CommandBufferImpl*>(&layers[i]);
        layers[i].BufferId = ids[i];
        layers[i].NestingDepth = 1;
        layers[i].TargetRegion = Rect{0, 0, 0, 8, 8};
        layers[i].Bounds = Rect{0, 0, 0, 0.01f, 0.01f}; // found, then nothing drawn
    }
    // Layer 2 is the first id-5 layer with a buffer, and its negative width makes it report the
    // empty rectangle. A lookup that picked layer 3 would report nothing, so the message shows
    // which layer was found.
    layers[2].TargetRegion = Rect{0, 0, 0, -1, 8};
    LayerIdIndex full;
    ASSERT_TRUE(full.Build(layers, 4));
    LayerIdIndex partial;
    // This index covers only three of the four layers, while the routing below spans all four.
    ASSERT_TRUE(partial.Build(layers, 3));
    const struct {
        const char* Name;
        const LayerIdIndex* Index;
        int32_t BufferId;
        const char* Message;
    } cases[] = {
        {"search, repeated id", nullptr, 5, "Cannot draw sublayer with empty rectangle! Aborting draw!"},
        {"index, repeated id", &full, 5, "Cannot draw sublayer with empty rectangle! Aborting draw!"},
        {"other list's index", &partial, 5, "Cannot draw sublayer with empty rectangle! Aborting draw!"},
        {"index, single id", &full, 3, nullptr},
        {"index, unknown id", &full, 4, "Unable to find layer to draw in batches! Aborting draw!"},
        {"index, past the last id", &full, 9, "Unable to find layer to draw in batches! Aborting draw!"},
    };
    for (const auto& c : cases) {
        StartFrame();
        m_Handler.Clear();
        // The routing always spans all four layers. Only the index supplied varies per case.
        const SublayerRouting routing(layers, 4, c.Index);
        m_Command.SublayerBufferId = c.BufferId;
        ExecutorTarget target = ImageTarget();
        RouteSublayerDraw(target, routing, m_Command);
        EXPECT_TRUE(Draws().empty()) << c.Name;
        if (c.Message)
            EXPECT_THAT(Texts(), ElementsAre(HasSubstr(c.Message))) << c.Name;
        else
            EXPECT_TRUE(Texts().empty()) << c.Name;
    }
}

// Without a scratch region the blend cannot be computed: reported, and the
// sublayer is still shown, unblended; nothing names texture -1.
TEST_F(SublayerCompositionTest, AFailedBlendRegionComposesUnblended)
{
    StartFrame();
    SublayerShaderDesc blend;
    blend.Command = &m_Command;
    blend.ShaderIndex = 0;
    blend.Destination = InitialRenderTargetDesc();
    blend.Destination.ColorId = 7;
    blend.Destination.Texture.Width = 800;
    blend.Destination.Texture.Height = 600;
    blend.Source = InitialRenderTargetDesc();
    blend.Source.ColorId = blend.Source.ResolveId = 42;
    blend.Source.Texture = m_Placement.Texture;
    blend.SourceRect = m_Placement.Region;
    blend.DestinationRect = m_Placement.Content;
    SublayerShaderEnvironment environment; // no scratch textures
    ExecutorTarget target = ImageTarget();
    // With no scratch textures in the environment, the blend region cannot be allocated.
    DrawSublayerWithBlendMode(target, environment, blend, 1);
    EXPECT_THAT(Texts(), ElementsAre("Unable to allocate scratch texture for drawing sublayer with blend mode!"));
    EXPECT_EQ(Draws().size(), 1u);
    ASSERT_EQ(m_Lists->Rects.Size(), 1u);
    // X 10 is DestinationRect's X, so the unblended draw lands where the blended one would have.
    EXPECT_EQ(m_Lists->Rects[0].X, 10.0f);
    for (const std::string& command : Commands())
        EXPECT_EQ(command.find("Target -1"), std::string::npos) << command;
}

// A simple sublayer without shaders has nothing to keep for later: asked to
// run ahead of time it is reported, and placed as at its batch.
TEST_F(SublayerCompositionTest, ASimpleSublayerWithoutShadersAheadOfTimeIsReported)
{
    AddImage(3, 42, 64, 64, 0, 0, 4);
    CommandBufferImpl* parent = NewCommandBuffer(256, nullptr, nullptr, CommandBufferSettings{}, 0, -1);
    ASSERT_NE(parent, nullptr);
    CommandBufferImpl* child = NewCommandBuffer(256, parent, nullptr, CommandBufferSettings{}, 0, -1);
    ASSERT_NE(child, nullptr);
    child->DrawImage(Image{3}, Rect{0, 0, 0, 64, 64}, Rect{0, 0, 0, 32, 32}, Paint{});
    LayerRecord layer = MakeLayerRecord();
    layer.Buffer = child;
    layer.BufferId = 5;
    layer.NestingDepth = 1;
    layer.SimpleSublayer = 1;
    layer.Bounds = layer.TargetRegion = Rect{0, 0, 0, 32, 32};
    const SublayerRouting routing(&layer, 1, nullptr);
    m_Command.SublayerBufferId = 5;
    for (const bool aheadOfTime : {false, true}) {
        SCOPED_TRACE(aheadOfTime);
        StartFrame();
        m_Handler.Clear();
        ExecutorTarget target = ImageTarget();
        // Draws are counted as a difference so that anything already drawn in the frame is left
        // out.
        const size_t drawsBefore = Draws().size();
        DrawSimpleSublayer(target, routing, m_Command, layer, false, aheadOfTime);
        const std::vector<std::string> texts = Texts();
        const size_t reports = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
            return text.find("Sublayers without shaders should be be executed ahead of time!") != std::string::npos;
        });
        EXPECT_EQ(reports, aheadOfTime ? 1u : 0u);
        EXPECT_EQ(Draws().size() - drawsBefore, 1u) << "placed all the same";
    }
    // The child buffer is released before its parent.
    child->Release();
    parent->Release();
}

// A premultiplied copy with no source rectangle to move into it is reported
// and not drawn; with one, the copy takes the image's place.
TEST_F(SublayerCompositionTest, APremultipliedCopyNeedsASourceRectangle)
{
    BackendIdCounters ids;
    BackendResourceBuffer library;
    std::mutex libraryMutex;
    RendererCaps caps{};
    RendererBackend* backend = nullptr;
    ScratchTextureManager scratch;
    // The manager reaches ids, caps and the resource buffer only through these pointers, so the
    // locals must outlive its use here.
    scratch.SetOwner(TextureManagerOwner{&ids, &caps, &library, &libraryMutex, &backend});
    scratch.RegisterScene(1);
    // The scene is registered and its frame begun before any copy can take a scratch texture from
    // it.
    scratch.BeginSceneFrame(1, 1);
    SublayerRouting routing(nullptr, 0, nullptr);
    routing.Blur.Scratch = &scratch;
    routing.Blur.SceneKey = 1;
    for (const bool withSource : {false, true}) {
        SCOPED_TRACE(withSource);
        StartFrame();
        m_Handler.Clear();
        TextureRecord image = AddImage(3, 42, 64, 32);
        Rect source{8, 8, 0, 16, 16};
        ExecutorTarget target = ImageTarget();
        const uint32_t depth = State().Depth();
        const bool copied =
            PremultiplyUserImageForSimpleLayer(target, routing, 3, 3, image, withSource ? &source : nullptr);
        EXPECT_EQ(copied, withSource);
        const std::vector<std::string> texts = Texts();
        const size_t reports = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
            return text.find("Undefined source rect when trying to premultiply user image for simple layer!") !=
                   std::string::npos;
        });
        EXPECT_EQ(reports, withSource ? 0u : 1u);
        if (!withSource) {
            EXPECT_TRUE(Draws().empty());
        }
        // A successful copy rewrites the record's texture id in place, so 42 remains only when
        // nothing was copied.
        EXPECT_EQ(image.TextureId == 42, !withSource) << "the copy replaces the texture";
        EXPECT_EQ(State().Depth(), depth) << "the state is popped";
    }
    // The frame is ended before resources are destroyed, and the library buffer is cleared last.
    scratch.EndSceneFrame(1, 1);
    scratch.DestroyResources();
    library.Clear();
}

#ifdef MIRZEL_ITANIUM_MEMBER_POINTERS

// Hosts implement the compositor with their own compiler: the destructor's
// two slots, then the operations in order.
TEST(SubLayerCompositorTable, EverySlotIsAtItsPosition)
{
    // Under the Itanium C++ ABI the virtual destructor fills slots 0 and 1. The five operations
    // must therefore sit at slots 2 to 6 in declaration order.
    const ptrdiff_t slots[] = {
        SlotOf(&ISubLayerCompositor::UpdateSubLayer),       SlotOf(&ISubLayerCompositor::CreateSubLayer),
        SlotOf(&ISubLayerCompositor::SetSubLayerVisible),   SlotOf(&ISubLayerCompositor::SetSubLayerTransform),
        SlotOf(&ISubLayerCompositor::DestroySubLayer),
    };
    for (size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i], ptrdiff_t(i + 2)) << "operation " << i + 1;
}

#endif

} // namespace
} // namespace mirzel
