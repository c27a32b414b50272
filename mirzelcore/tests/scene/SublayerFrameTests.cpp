#include "SceneTestSupport.h"
#include "StateTestSupport.h"

#include "recording/Shader.h"
#include "resources/ScratchTextureManager.h"
#include "scene/FrameDrawLists.h"
#include "stream/BackendCommandTypes.h"
#include "stream/ShaderFormats.h"

#include <mirzel/Shader.h>
#include <mirzel/testing/RecordingCompositor.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>

// Sublayer draws as a frame runs them: the layer found by its buffer id, its
// target region composed into the parent, composited ones handed to the
// host, simple ones drawn straight from their image.

namespace mirzel {
namespace {

using testing::CapturedTargetTest;

class SublayerFrameTest : public CapturedTargetTest {
protected:
    void SetUp() override
    {
        CapturedTargetTest::SetUp();
        AttachTarget(&m_NativeTarget);
    }

    static std::vector<std::string> Stream(SceneBackendBuffers* frame)
    {
        return testing::Describe(frame->FrameLists[0]->Commands);
    }

    static size_t Count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }

    // A blank square image (16 texels at most), premultiplied (`Usage` 4:
    // drawn as it is) unless `straightAlpha`, made on the scene.
    void CreateBlankImage(uint32_t id = 7, uint32_t size = 16, bool straightAlpha = false)
    {
        static const uint8_t texels[16 * 16 * 4] = {};
        CommandBufferImpl* setup = Make();
        ImageDescription desc;
        desc.Width = desc.ContentWidth = size;
        desc.Height = desc.ContentHeight = size;
        desc.MipLevels = 1;
        desc.Usage = straightAlpha ? 0 : 4;
        setup->CreateImageWithData(Image{id}, desc, const_cast<uint8_t*>(texels), size * size * 4, false);
        CommandBuffer* given = setup;
        m_Scene->ExecuteBuffers(&given, 1, nullptr);
    }

    static SublayerDesc Opacity(float alpha)
    {
        SublayerDesc desc;
        desc.PaintColor = Color{alpha, 1.0f, 1.0f, 1.0f};
        return desc;
    }

    // A child of two rectangles (not simple) under a parent with one.
    CommandBufferImpl* ParentWithChild(const SublayerDesc& desc, CommandBuffer** childOut = nullptr)
    {
        CommandBufferImpl* parent = Make();
        parent->FillRect(Rect{0, 0, 0, 5, 5}, Paint{});
        CommandBuffer* child = parent->CreateSubBuffer(64, desc, false);
        child->FillRect(Rect{0, 0, 0, 10, 10}, Paint{});
        child->FillRect(Rect{20, 20, 0, 10, 10}, Paint{});
        if (childOut)
            *childOut = child;
        return parent;
    }

    // The frame's textured quads: the composed sublayers.
    static std::vector<TexturedQuad> Quads(SceneBackendBuffers* frame)
    {
        const FrameGeometry& geometry = frame->FrameLists[0]->Geometry;
        return std::vector<TexturedQuad>(geometry.Rects.Data(), geometry.Rects.Data() + geometry.Rects.Size());
    }

    int m_NativeTarget = 0;
};

// The parent's rectangle, then the sublayer's region read from its scratch
// texture in slot 0 and drawn over its bounds.
TEST_F(SublayerFrameTest, ASublayerIsComposedFromItsScratchRegion)
{
    CommandBuffer* child = nullptr;
    CommandBufferImpl* parent = ParentWithChild(Opacity(0.6f), &child);
    child->EndSublayer(Matrix4{});
    SceneBackendBuffers* frame = Process({parent});
    ASSERT_EQ(m_Layers.Buffers.size(), 1u);
    const std::vector<LayerRecord>& layers = m_Layers.Buffers[0];
    ASSERT_EQ(layers.size(), 2u);
    const LayerRecord& sublayer = layers[0];
    ASSERT_NE(sublayer.NestingDepth, 0);
    const std::vector<std::string> stream = Stream(frame);
    EXPECT_EQ(Count(stream, "Textures 0 1 " + std::to_string(sublayer.Target.ResolveId)), 1u);
    const std::vector<TexturedQuad> quads = Quads(frame);
    ASSERT_FALSE(quads.empty());
    const TexturedQuad& quad = quads.back();
    EXPECT_EQ(quad.X, sublayer.Bounds.X);
    EXPECT_EQ(quad.Width, sublayer.Bounds.Width);
    EXPECT_FLOAT_EQ(quad.U, sublayer.TargetRegion.X / float(sublayer.Target.Texture.Width));
    EXPECT_FLOAT_EQ(quad.TexWidth, sublayer.TargetRegion.Width / float(sublayer.Target.Texture.Width));
    EXPECT_EQ(CountLogged("not supported yet"), 0u);
    frame->Release();
}

TEST_F(SublayerFrameTest, ACompositedSublayerGoesToTheCompositorOnly)
{
    testing::RecordingCompositor compositor;
    m_Scene->SetHostPair0(&compositor, 7);
    CommandBuffer* child = nullptr;
    CommandBufferImpl* parent = ParentWithChild(Opacity(1.0f), &child);
    Matrix4 composition{};
    composition.M[0] = composition.M[5] = composition.M[10] = composition.M[15] = 2.0f;
    child->SetComposition(3, "panel", composition);
    child->EndSublayer(Matrix4{});
    SceneBackendBuffers* frame = Process({parent});
    const std::vector<testing::RecordingCompositor::Update> updates = compositor.Updates();
    ASSERT_EQ(updates.size(), 1u);
    const SubLayerCompositionInfo info = updates[0].Info();
    EXPECT_EQ(updates[0].Name, "panel");
    EXPECT_EQ(info.ViewId, m_Scene->Id());
    EXPECT_EQ(info.HostValue, 7u);
    EXPECT_EQ(info.Matrix[0], 2.0f);
    const LayerRecord& sublayer = m_Layers.Buffers[0][0];
    EXPECT_EQ(info.TextureId, sublayer.Target.ResolveId);
    EXPECT_EQ(info.Width, sublayer.Bounds.Width);
    EXPECT_EQ(Count(Stream(frame), "Textures 0 1 "), 0u) << "nothing of it is drawn into the parent";
    frame->Release();

    // Without a compositor the draw is reported and skipped.
    m_Scene->SetHostPair0(nullptr, 0);
    Process({parent})->Release();
    EXPECT_EQ(CountLogged("Cannot draw sublayer (with shader) that requires composition without compositor!"), 1u);
    EXPECT_EQ(compositor.Updates().size(), 1u);
}

// A simple sublayer draws its image with the product of both opacities; the
// recorded opacity stays, so a second frame draws the same.
TEST_F(SublayerFrameTest, ASimpleSublayerDrawsItsImageWithBothOpacities)
{
    CreateBlankImage();

    CommandBufferImpl* parent = Make();
    CommandBuffer* child = parent->CreateSubBuffer(64, Opacity(128.0f / 255.0f), false);
    Paint paint;
    paint.Kind = 3;
    paint.PaintColor = Color{128.0f / 255.0f, 1.0f, 1.0f, 1.0f};
    child->DrawImage(Image{7}, Rect{0, 0, 0, 16, 16}, Rect{30, 40, 0, 16, 16}, paint);
    child->EndSublayer(Matrix4{});
    ASSERT_TRUE(static_cast<CommandBufferImpl*>(child)->SimpleSublayerFlag());
    for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
        SceneBackendBuffers* frame = Process({parent});
        const std::vector<TexturedQuad> quads = Quads(frame);
        EXPECT_EQ(Count(Stream(frame), "Textures 0 1 "), 1u);
        if (!quads.empty()) {
            EXPECT_EQ(quads.back().X, 30.0f);
            EXPECT_EQ(quads.back().Y, 40.0f);
            EXPECT_EQ(quads.back().TexWidth, 1.0f);
        }
        frame->Release();
    }
    EXPECT_EQ(CountLogged("Trying to render an image with id that is not loaded"), 0u);
}

// The parent draws a simple sublayer's image itself: the sublayer gets no
// scratch region and nothing is drawn into one for it. A plain sublayer
// beside it still gets its own.
TEST_F(SublayerFrameTest, ASimpleSublayerHasNoScratchTargetOfItsOwn)
{
    CreateBlankImage();

    struct Case {
        const char* Name;
        bool Inline;
        bool WithPlainSublayer; // last: its scratch texture stays in the pool
    };
    for (const Case& c : {Case{"alone", false, false}, Case{"inline, drawn by reference", true, false},
                          Case{"beside a plain sublayer", false, true}}) {
        SCOPED_TRACE(c.Name);
        CommandBufferImpl* parent = Make();
        parent->FillRect(Rect{0, 0, 0, 5, 5}, Paint{});
        CommandBuffer* simple = parent->CreateSubBuffer(64, Opacity(1.0f), c.Inline);
        simple->DrawImage(Image{7}, Rect{0, 0, 0, 16, 16}, Rect{30, 40, 0, 16, 16}, Paint{});
        simple->EndSublayer(Matrix4{});
        ASSERT_TRUE(static_cast<CommandBufferImpl*>(simple)->SimpleSublayerFlag());
        if (c.WithPlainSublayer) {
            CommandBuffer* plain = parent->CreateSubBuffer(64, Opacity(1.0f), false);
            plain->FillRect(Rect{0, 0, 0, 10, 10}, Paint{});
            plain->FillRect(Rect{20, 20, 0, 10, 10}, Paint{});
            plain->EndSublayer(Matrix4{});
        }
        m_Layers.Buffers.clear();
        SceneBackendBuffers* frame = Process({parent});
        ASSERT_EQ(m_Layers.Buffers.size(), 1u);
        const std::vector<LayerRecord>& layers = m_Layers.Buffers[0];
        std::vector<uint32_t> drawnTargets;
        for (const LayerRecord& layer : layers) {
            if (layer.Buffer == simple)
                EXPECT_EQ(layer.Target.ColorId, InvalidBackendId);
            else
                drawnTargets.push_back(layer.Target.ColorId);
        }
        EXPECT_EQ(m_Library->GetScratchTextureManager()->PoolEntryCount(0), c.WithPlainSublayer ? 1u : 0u);
        for (const std::string& line : Stream(frame)) {
            uint32_t target = 0;
            if (std::sscanf(line.c_str(), "Target %u", &target) == 1 ||
                std::sscanf(line.c_str(), "TargetClear %u", &target) == 1) {
                EXPECT_THAT(drawnTargets, ::testing::Contains(target)) << line;
            }
        }
        const std::vector<TexturedQuad> quads = Quads(frame);
        EXPECT_EQ(std::count_if(quads.begin(), quads.end(),
                                [](const TexturedQuad& quad) { return quad.X == 30.0f && quad.Y == 40.0f; }),
                  1)
            << "the image is still drawn, once, at its place";
        EXPECT_EQ(CountLogged("Trying to pack a rect"), 0u);
        frame->Release();
    }
}

// A simple sublayer blurred through its one filter: the image is copied and
// blurred before the parent's batches run; at its batch position the kept
// draw places the blurred copy (the image grown by the blur's margin) with
// the sublayer's transform replayed.
TEST_F(SublayerFrameTest, ABlurredSimpleSublayerIsRenderedAheadAndPlacedAtItsPosition)
{
    CreateBlankImage();

    FilterEntry blur;
    blur.Kind = FilterBlur;
    blur.Values[0] = 2.0f;
    Shader* filter = FilterShader::Create(&blur, 1, false);
    CommandBufferImpl* parent = Make();
    parent->FillRect(Rect{0, 0, 0, 5, 5}, Paint{});
    CommandBuffer* child = parent->BeginSublayer(64, Opacity(1.0f), &filter, 1, false);
    filter->Release();
    ASSERT_NE(child, nullptr);
    child->Translate(4, 0);
    child->DrawImage(Image{7}, Rect{0, 0, 0, 16, 16}, Rect{30, 40, 0, 16, 16}, Paint{});
    child->EndSublayer(Matrix4{});
    ASSERT_TRUE(static_cast<CommandBufferImpl*>(child)->SimpleSublayerFlag());
    SceneBackendBuffers* frame = Process({parent});
    const std::vector<std::string> lines = Stream(frame);
    // The copy, the blur's passes, the parent's rectangle, the placement.
    EXPECT_GE(Count(lines, "Draw"), 4u);
    const std::vector<TexturedQuad> quads = Quads(frame);
    ASSERT_FALSE(quads.empty());
    const TexturedQuad& placed = quads.back();
    EXPECT_LT(placed.X, 30.0f) << "grown by the margin";
    EXPECT_GT(placed.Width, 16.0f);
    EXPECT_EQ(placed.X + placed.Width / 2, 38.0f) << "centred on the image";
    EXPECT_EQ(CountLogged("The ahead of time result was not generated properly."), 0u);
    EXPECT_EQ(CountLogged("not supported yet"), 0u);
    frame->Release();
}

// A straight-alpha image shown by two simple sublayers of one frame is
// premultiplied once into a scratch region: the image itself is bound for
// that one copy, both sublayers then draw from the copy.
TEST_F(SublayerFrameTest, AStraightAlphaImageIsPremultipliedOncePerFrame)
{
    CreateBlankImage(3, 8, true);
    TextureRecord image{};
    ASSERT_TRUE(m_Scene->FindImage(3, image));

    CommandBufferImpl* parent = Make();
    for (float x : {10.0f, 40.0f}) {
        CommandBuffer* child = parent->CreateSubBuffer(64, Opacity(1.0f), false);
        child->DrawImage(Image{3}, Rect{2, 2, 0, 4, 4}, Rect{x, 10, 0, 16, 16}, Paint{});
        child->EndSublayer(Matrix4{});
    }
    SceneBackendBuffers* frame = Process({parent});
    const std::vector<std::string> stream = Stream(frame);
    EXPECT_EQ(Count(stream, "Textures 0 1 " + std::to_string(image.TextureId)), 1u);
    const std::vector<TexturedQuad> quads = Quads(frame);
    ASSERT_GE(quads.size(), 3u) << "the copy and the two sublayers";
    const TexturedQuad& first = quads[quads.size() - 2];
    const TexturedQuad& second = quads.back();
    EXPECT_EQ(first.X, 10.0f);
    EXPECT_EQ(second.X, 40.0f);
    EXPECT_EQ(first.U, second.U) << "both read the same place of the copy";
    EXPECT_EQ(first.TexWidth, second.TexWidth);
    EXPECT_EQ(CountLogged("Unable to allocate scratch texture for premultiplying"), 0u);
    frame->Release();
}

TEST_F(SublayerFrameTest, AMissingImageSkipsTheSimpleSublayer)
{
    CommandBufferImpl* parent = Make();
    CommandBuffer* child = parent->CreateSubBuffer(64, Opacity(1.0f), false);
    child->DrawImage(Image{9}, Rect{0, 0, 0, 16, 16}, Rect{0, 0, 0, 16, 16}, Paint{});
    child->EndSublayer(Matrix4{});
    SceneBackendBuffers* frame = Process({parent});
    EXPECT_EQ(Count(Stream(frame), "Textures 0 1 "), 0u);
    EXPECT_GE(CountLogged("Missing texture for rendering: 9"), 1u);
    EXPECT_EQ(CountLogged("Trying to render an image with id that is not loaded. Skipping simple sublayer rendering."),
              1u);
    frame->Release();
}

// A scissor clip inside a sublayer: the scissor is recorded in the buffer's
// pixels and lands where the sublayer's region of its scratch target puts
// them, as its draws do.
TEST_F(SublayerFrameTest, AScissorClipInASublayerMovesWithItsRegion)
{
    CommandBufferImpl* parent = Make();
    CommandBuffer* child = parent->CreateSubBuffer(64, Opacity(0.6f), false);
    child->FillRect(Rect{100, 80, 0, 60, 50}, Paint{});
    child->ClipRect(Rect{110, 90, 0, 20, 30}, 0, 0);
    child->FillRect(Rect{100, 80, 0, 60, 50}, Paint{});
    child->EndSublayer(Matrix4{});
    SceneBackendBuffers* frame = Process({parent});
    ASSERT_EQ(m_Layers.Buffers.size(), 1u);
    const LayerRecord& sublayer = m_Layers.Buffers[0][0];
    ASSERT_NE(sublayer.NestingDepth, 0);
    // Bounds (100, 80), region (0, 0) of its scratch target: the scissor
    // (110, 90) lands at (10, 10), not outside the region (nothing drawn).
    ASSERT_EQ(sublayer.Bounds.X, 100.0f);
    ASSERT_EQ(sublayer.Bounds.Y, 80.0f);
    ASSERT_EQ(sublayer.TargetRegion.X, 0.0f);
    ASSERT_EQ(sublayer.TargetRegion.Y, 0.0f);
    const std::vector<std::string> stream = Stream(frame);
    EXPECT_EQ(std::count(stream.begin(), stream.end(), "Scissor 1 10 10 20 30"), 1) << ::testing::PrintToString(stream);
    frame->Release();
}

} // namespace
} // namespace mirzel
