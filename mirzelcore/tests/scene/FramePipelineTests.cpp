/*
 * Tests how the frame pipeline turns command buffers into backend frames. Covered are sublayer
 * bounds clipped by the parent with edge flags, detection of identical layers, shared scratch
 * placement, the glyph drawer's frame bookkeeping, and the linear colour target choice. Process
 * runs buffers through one frame and returns a SceneBackendBuffers that each test releases.
 * m_Layers captures one list of LayerRecord per processed buffer, deepest layer first. Several
 * tests change the global library settings and put them back before returning.
 */
#include "SceneTestSupport.h"

#include "base/LibrarySettings.h"
#include "resources/ScratchTextureManager.h"
#include "scene/RenderContext.h"
#include "scene/ColorTargetMode.h"
#include "stream/BackendCommandTypes.h"
#include "text/GlyphDrawer.h"

#include <gmock/gmock.h>

namespace mirzel {
namespace {

using testing::CapturedTargetTest;

class FramePipelineTest : public CapturedTargetTest {
protected:
    void SetUp() override
    {
        CapturedTargetTest::SetUp();
        AttachTarget(nullptr);
    }

    // A parent that draws one child holding a single image at `destination`.
    CommandBufferImpl* ParentWithImageChild(const Rect& destination)
    {
        CommandBufferImpl* parent = Make();
        // Gives the parent a draw of its own next to the sublayer.
        parent->FillRect(Rect{0, 0, 0, 1, 1}, Paint{});
        CommandBuffer* child = parent->CreateSubBuffer(64, SublayerDesc{}, false);
        EXPECT_NE(child, nullptr);
        child->DrawImage(Image{1}, Rect{0, 0, 0, 8, 8}, destination, Paint{});
        child->EndSublayer(Matrix4{});
        return parent;
    }
};

TEST_F(FramePipelineTest, ChildLayersAreClippedByTheirParentWithEdgeFlags)
{
    struct Case {
        const char* Name;
        Rect Image;
        Rect Bounds;
        uint8_t Flags;
    };
    // Expected bounds for an 800 by 600 target. An image at (-10, -20) of 50 by 50 clips to x 0
    // width 40, y 0 height 30, and sets flags 1 | 2. An image at (780, 590) of 40 by 40 clips to
    // width 20 and height 10 with no flags. An image at (10.5, 10.25) of 5 by 5 spans 10.5 to 15.5
    // and 10.25 to 15.25, which widens to 10..16 in both directions, so 6 by 6.
    const Case cases[] = {
        {"inside", {10, 10, 0, 20, 20}, {10, 10, 0, 20, 20}, 0},
        {"over the left and top", {-10, -20, 0, 50, 50}, {0, 0, 0, 40, 30}, 1 | 2},
        {"over the right and bottom", {780, 590, 0, 40, 40}, {780, 590, 0, 20, 10}, 0},
        {"fractions snap outward", {10.5f, 10.25f, 0, 5, 5}, {10, 10, 0, 6, 6}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Records from earlier cases are cleared so that index 0 is this case's frame.
        m_Layers.Buffers.clear();
        Process({ParentWithImageChild(c.Image)})->Release();
        ASSERT_EQ(m_Layers.Buffers.size(), 1u);
        const std::vector<LayerRecord>& layers = m_Layers.Buffers[0];
        // One record for the child and one for the top-level buffer.
        ASSERT_EQ(layers.size(), 2u);
        // Deepest first: the child, then the top-level buffer.
        const LayerRecord& child = layers[0];
        EXPECT_EQ(child.NestingDepth, 1);
        EXPECT_TRUE(child.SimpleSublayer);
        EXPECT_FLOAT_EQ(child.Bounds.X, c.Bounds.X);
        EXPECT_FLOAT_EQ(child.Bounds.Y, c.Bounds.Y);
        EXPECT_FLOAT_EQ(child.Bounds.Width, c.Bounds.Width);
        EXPECT_FLOAT_EQ(child.Bounds.Height, c.Bounds.Height);
        EXPECT_EQ(child.EdgeFlags, c.Flags);
        EXPECT_EQ(layers[1].NestingDepth, 0);
    }
}

TEST_F(FramePipelineTest, ALayerThatIgnoresItsParentsClipKeepsItsBounds)
{
    CommandBufferImpl* parent = ParentWithImageChild(Rect{-10, -10, 0, 50, 50});
    uint8_t ignore = 1;
    // Sets the child's reserved option to 1. Its recorded bounds then keep the unclipped X of -10
    // and carry no edge flags.
    static_cast<CommandBufferImpl*>(parent->Sublayers()[0].Child)->ReservedMethod(9, &ignore);
    Process({parent})->Release();
    ASSERT_EQ(m_Layers.Buffers.size(), 1u);
    EXPECT_FLOAT_EQ(m_Layers.Buffers[0][0].Bounds.X, -10.0f);
    EXPECT_EQ(m_Layers.Buffers[0][0].EdgeFlags, 0);
}

// A fully transparent clear adds nothing to a simple sublayer's bounds. The bounds are the image's
// destination alone (X 20, width 40), and the clear is not logged as an unknown command.
TEST_F(FramePipelineTest, SimpleSublayerBoundsOfATransparentClearAndAnImage)
{
    CommandBufferImpl* parent = Make();
    parent->FillRect(Rect{0, 0, 0, 1, 1}, Paint{});
    CommandBuffer* child = parent->CreateSubBuffer(64, SublayerDesc{}, false);
    child->Clear(Color{0, 0, 0, 0}, false);
    child->DrawImage(Image{1}, Rect{0, 0, 0, 8, 8}, Rect{20, 30, 0, 40, 10}, Paint{});
    child->EndSublayer(Matrix4{});
    Process({parent})->Release();
    ASSERT_EQ(m_Layers.Buffers.size(), 1u);
    const LayerRecord& layer = m_Layers.Buffers[0][0];
    EXPECT_TRUE(layer.SimpleSublayer);
    EXPECT_FLOAT_EQ(layer.Bounds.X, 20.0f);
    EXPECT_FLOAT_EQ(layer.Bounds.Width, 40.0f);
    EXPECT_EQ(CountLogged("Unknown type of command!"), 0u);
}

// The bounds walk is called directly on a child holding fill, image, fill. Each of the two fills
// is logged once as unknown, yet the image's width of 3 still reaches the bounds.
TEST_F(FramePipelineTest, UnknownRecordsOfASimpleSublayerAreReportedOncePerRecord)
{
    CommandBufferImpl* parent = Make();
    auto* child = static_cast<CommandBufferImpl*>(parent->CreateSubBuffer(64, SublayerDesc{}, false));
    child->FillRect(Rect{0, 0, 0, 4, 4}, Paint{});
    child->DrawImage(Image{1}, Rect{0, 0, 0, 8, 8}, Rect{1, 2, 0, 3, 4}, Paint{});
    child->FillRect(Rect{0, 0, 0, 4, 4}, Paint{});
    RenderContext* context = ObtainRenderContext(nullptr, 256, 8, 1);
    ASSERT_NE(context, nullptr);
    Rect bounds{};
    context->ComputeSimpleSublayerBounds(*child, &bounds);
    EXPECT_EQ(CountLogged("Unknown type of command!"), 2u);
    // The walk went on past them.
    EXPECT_FLOAT_EQ(bounds.Width, 3.0f);
    EXPECT_EQ(context->TransformChanged(), 1);
    m_Log.Clear();
    // Passing a null output to AddDrawImageBounds logs one error instead of writing bounds.
    context->AddDrawImageBounds(DrawImageCommand{}, *child, Matrix4{}, nullptr);
    EXPECT_EQ(CountLogged("Can't output transformed bounds of simple sublayer to null!"), 1u);
    context->Release();
}

// A buffer with no commands still gives one frame list, with zero commands and no layer records.
TEST_F(FramePipelineTest, AnEmptyTopLevelBufferWritesNothing)
{
    SceneBackendBuffers* frame = Process({Make()});
    ASSERT_EQ(frame->FrameLists.Size(), 1u);
    EXPECT_EQ(frame->FrameLists[0]->Commands.CommandCount(), 0u);
    EXPECT_TRUE(m_Layers.Buffers[0].empty());
    frame->Release();
}

TEST_F(FramePipelineTest, AnAbandonedBufferStillClosesThePass)
{
    // The fill cannot be drawn because no image was allocated for the layer, which logs one error.
    // The list still ends up with a single command, a pixel-shader texture binding.
    CommandBufferImpl* buffer = Make(42);
    buffer->FillRect(Rect{0, 0, 0, 10, 10}, Paint{});
    SceneBackendBuffers* frame = Process({buffer});
    EXPECT_EQ(CountLogged("Image for layer not allocated! Aborting draw!"), 1u);
    const BackendBuffer& commands = frame->FrameLists[0]->Commands;
    ASSERT_EQ(commands.CommandCount(), 1u);
    EXPECT_EQ(uint32_t(commands.Headers()[0]), uint32_t(BC_SetPSTextures));
    frame->Release();
}

// Two children with identical fills. With the check on, the second layer's SharedWith is 0, the
// index of the first; with it off, both stay -1.
TEST_F(FramePipelineTest, IdenticalLayersAreDrawnOnceUnlessTheCheckIsOff)
{
    for (const bool check : {true, false}) {
        SCOPED_TRACE(check);
        GetLibrarySettings().CommandBufferDuplicateCheck = check;
        m_Layers.Buffers.clear();
        CommandBufferImpl* parent = Make();
        for (int i = 0; i < 2; ++i) {
            CommandBuffer* child = parent->CreateSubBuffer(64, SublayerDesc{}, false);
            child->FillRect(Rect{0, 0, 0, 10, 10}, Paint{});
            child->FillRect(Rect{5, 5, 0, 10, 10}, Paint{});
            child->EndSublayer(Matrix4{});
        }
        Process({parent})->Release();
        ASSERT_EQ(m_Layers.Buffers.size(), 1u);
        const std::vector<LayerRecord>& layers = m_Layers.Buffers[0];
        ASSERT_EQ(layers.size(), 3u);
        EXPECT_EQ(layers[0].SharedWith, -1);
        EXPECT_EQ(layers[1].SharedWith, check ? 0 : -1);
        EXPECT_EQ(layers[2].SharedWith, -1);
    }
    // The setting is global to the library, so it is reset to on for later tests.
    GetLibrarySettings().CommandBufferDuplicateCheck = true;
}

// A duplicate is drawn through its original's target, so the scratch
// placement gives it the original's texture and position.
TEST_F(FramePipelineTest, ADuplicateLayerSharesItsOriginalsScratchPlacement)
{
    // Scene 77 asks for three 100 by 50 layers. Request 2 names request 0 through SameTargetAs and
    // receives its texture and position, while request 1 is placed elsewhere.
    ScratchTextureManager* scratch = m_Library->GetScratchTextureManager();
    ASSERT_TRUE(scratch->RegisterScene(77));
    ScratchLayerRequest requests[3];
    for (ScratchLayerRequest& request : requests) {
        request.Width = 100;
        request.Height = 50;
    }
    requests[2].SameTargetAs = 0;
    ASSERT_TRUE(scratch->AllocateScratchLayers(77, requests, 3));
    EXPECT_NE(requests[0].TextureId, InvalidBackendId);
    EXPECT_EQ(requests[2].TextureId, requests[0].TextureId);
    EXPECT_EQ(requests[2].X, requests[0].X);
    EXPECT_EQ(requests[2].Y, requests[0].Y);
    EXPECT_FALSE(requests[1].X == requests[0].X && requests[1].Y == requests[0].Y);
    // Releases scene 77's scratch textures so the next test starts without them.
    scratch->ReleaseSceneTextures(77);
}

TEST_F(FramePipelineTest, EveryFrameThatBeganPreparingGlyphsEnds)
{
    CommandBufferImpl* first = Make();
    first->FillRect(Rect{0, 0, 0, 10, 10}, Paint{});
    CommandBufferImpl* second = Make();
    second->FillRect(Rect{0, 0, 0, 10, 10}, Paint{});
    // Two frames are processed, then a third that reuses `first`. Each must close its glyph
    // preparation, leaving the count at 0.
    Process({first, second})->Release();
    Process({first})->Release();
    EXPECT_EQ(m_Library->GetGlyphDrawer()->FramesInPreparation(), 0u);
}

// IsLinearColorTarget reads the global ColorMode. With mode 0 the format decides: 0 and 3 are not
// linear, while 1, 2 and 52 are. Mode 1 makes format 0 linear, and mode 2 makes formats 1 and 52
// not linear, so the mode overrides the format.
TEST(LinearColorTarget, ColorModeDecidesBeforeTheFormat)
{
    struct Case {
        uint32_t Mode;
        uint32_t Format;
        bool Linear;
    };
    const Case cases[] = {
        {0, 0, false}, {0, 1, true}, {0, 2, true},  {0, 52, true},
        {0, 3, false}, {1, 0, true}, {2, 1, false}, {2, 52, false},
    };
    // The global mode is restored after the loop so other tests see it unchanged.
    const uint32_t saved = GetLibrarySettings().ColorMode;
    for (const Case& c : cases) {
        GetLibrarySettings().ColorMode = c.Mode;
        EXPECT_EQ(IsLinearColorTarget(c.Format), c.Linear) << c.Mode << " " << c.Format;
    }
    GetLibrarySettings().ColorMode = saved;
}

} // namespace
} // namespace mirzel
