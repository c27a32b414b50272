#include "SceneTestSupport.h"
#include "StateTestSupport.h"

#include "base/LibrarySettings.h"
#include "scene/FrameDrawLists.h"
#include "scene/RenderContext.h"
#include "stream/BackendCommandTypes.h"

#include <iterator>

#include <mirzel/Path.h>
#include <mirzel/Tracing.h>

#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <regex>

// Recorded buffers through ProcessBuffers into the rendering stream: the
// pre-pass, the batches and the executors as a frame runs them.

namespace mirzel {
namespace {

using testing::CapturedTargetTest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::TargetTextureDesc;

class FrameDrawingTest : public CapturedTargetTest {
protected:
    void SetUp() override
    {
        CapturedTargetTest::SetUp();
        AttachTarget(&m_NativeTarget);
    }

    // A library started again with `options` and the back end's current caps.
    void Restart(const char* options)
    {
        Stop();
        Start(options);
        AttachTarget(&m_NativeTarget);
    }

    static std::vector<std::string> Stream(SceneBackendBuffers* frame, uint32_t list = 0)
    {
        return testing::Describe(frame->FrameLists[list]->Commands);
    }

    static size_t Count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }

    static Paint Solid(float red, float green, float blue, float alpha = 1.0f)
    {
        Paint paint;
        paint.Kind = 3;
        paint.PaintColor = Color{alpha, red, green, blue};
        return paint;
    }

    int m_NativeTarget = 0;
};

const std::string PushGroup = "Type " + std::to_string(BC_PushDebugGroup);
const std::string PopGroup = "Type " + std::to_string(BC_PopDebugGroup);

// The image's shader type maps onto the rectangles' pipeline, so the three
// rectangles and the image share one composite batch; the runs keep their
// order: two rectangles, the image, one rectangle.
TEST_F(FrameDrawingTest, ACompositeBatchRunsEachTypeInOrderInsideOneGroup)
{
    m_Backend.Caps.ShaderMapping[7] = 0;
    Restart(nullptr);
    CommandBufferImpl* buffer = Make();
    const Paint paint = Solid(1, 0, 0);
    buffer->FillRect(Rect{0, 0, 0, 10, 10}, paint);
    buffer->FillRect(Rect{20, 0, 0, 10, 10}, paint);
    buffer->DrawImage(Image{1}, Rect{0, 0, 0, 8, 8}, Rect{40, 0, 0, 8, 8}, paint);
    buffer->FillRect(Rect{60, 0, 0, 10, 10}, paint);
    SceneBackendBuffers* frame = Process({buffer});
    const std::vector<std::string> stream = Stream(frame);
    EXPECT_EQ(Count(stream, PushGroup), 1u);
    EXPECT_EQ(Count(stream, PopGroup), 1u);
    const FrameGeometry& geometry = frame->FrameLists[0]->Geometry;
    EXPECT_EQ(geometry.Rects.Size(), 3u);
    // One geometry draw per rectangle run; their ranges continue each other,
    // so the back end sees one draw.
    EXPECT_EQ(geometry.Draws.Size(), 2u);
    EXPECT_EQ(Count(stream, "Draw "), 1u);
    // The image executor ran once, for the one image (which is missing).
    EXPECT_EQ(CountLogged("Missing texture for rendering: "), 1u);
    frame->Release();
}

TEST_F(FrameDrawingTest, AClearAndARoundedRectangle)
{
    CommandBufferImpl* buffer = Make();
    buffer->Clear(Color{.Alpha = 1.0f, .Red = 1.0f}, false);
    buffer->FillRoundedRect(Rect{10, 10, 0, 40, 30}, CornerRadii{4, 4, 4, 4}, Solid(0, 1, 0));
    SceneBackendBuffers* frame = Process({buffer});
    EXPECT_THAT(Stream(frame),
                ElementsAre(PushGroup, "Target 0 -1", "TargetClear 0 -1 c1 d0 s0 1 1", "Pipeline 0",
                            "VertexBuffers 0 1 0", "IndexBuffer 0 1", "Scissor 1 0 0 800 600", "Viewport 0 0 800 600",
                            "VSConstants 0 1 0", "PSConstants 0 1 1", "Samplers 0 5 0 0 0 0 0", "Draw 66 0", PopGroup,
                            "Textures 0 5 -1 -1 -1 -1 -1"));
    // The clear colour reaches the back end as red, green, blue, alpha.
    const BackendBufferView view = frame->FrameLists[0]->Commands.View();
    const std::vector<uint8_t> clear = testing::CommandPayload(view, 2);
    EXPECT_THAT(std::vector<float>({testing::F32At(clear, 12), testing::F32At(clear, 16), testing::F32At(clear, 20),
                                    testing::F32At(clear, 24)}),
                ElementsAre(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(frame->FrameLists[0]->Geometry.RoundedRects.Size(), 1u);
    EXPECT_TRUE(m_Log.Texts().empty());
    frame->Release();
}

// Two sublayers of level 1 share one scratch target and a sublayer of level 2
// lands on it too: one clear per level.
TEST_F(FrameDrawingTest, SharedTargetsAreClearedOncePerLevel)
{
    CommandBufferImpl* parent = Make();
    parent->FillRect(Rect{0, 0, 0, 5, 5}, Paint{});
    for (int i = 0; i < 2; ++i) {
        CommandBuffer* child = parent->CreateSubBuffer(64, SublayerDesc{}, false);
        child->FillRect(Rect{0, 0, 0, 10.0f + float(i), 10}, Paint{});
        if (i == 1) {
            CommandBuffer* grandchild = child->CreateSubBuffer(64, SublayerDesc{}, false);
            grandchild->FillRect(Rect{0, 0, 0, 4, 4}, Paint{});
            grandchild->EndSublayer(Matrix4{});
        }
        child->EndSublayer(Matrix4{});
    }
    SceneBackendBuffers* frame = Process({parent});
    ASSERT_EQ(m_Layers.Buffers.size(), 1u);
    const std::vector<LayerRecord>& layers = m_Layers.Buffers[0];
    ASSERT_EQ(layers.size(), 4u);
    const uint32_t scratch = layers[0].Target.ColorId;
    for (const LayerRecord& layer : layers) {
        if (layer.NestingDepth != 0) {
            EXPECT_EQ(layer.Target.ColorId, scratch);
        }
    }
    const std::string clear = "TargetClear " + std::to_string(scratch) + " -1 c1 d0 s0 0 1";
    const std::vector<std::string> stream = Stream(frame);
    EXPECT_EQ(Count(stream, clear), 2u);
    EXPECT_EQ(Count(stream, PushGroup), 4u);
    // Four rectangles and three sublayers composed into their parents.
    EXPECT_EQ(Count(stream, "Draw "), 7u);
    EXPECT_EQ(CountLogged("not supported yet"), 0u);
    frame->Release();
}

TEST_F(FrameDrawingTest, TwoIdenticalSublayersShareTextureAndRegion)
{
    CommandBufferImpl* parent = Make();
    parent->FillRect(Rect{0, 0, 0, 5, 5}, Paint{});
    for (int i = 0; i < 2; ++i) {
        CommandBuffer* child = parent->CreateSubBuffer(64, SublayerDesc{}, false);
        child->FillRect(Rect{0, 0, 0, 10, 10}, Paint{});
        child->FillRect(Rect{5, 5, 0, 10, 10}, Paint{});
        child->EndSublayer(Matrix4{});
    }
    SceneBackendBuffers* frame = Process({parent});
    ASSERT_EQ(m_Layers.Buffers.size(), 1u);
    const std::vector<LayerRecord>& layers = m_Layers.Buffers[0];
    ASSERT_EQ(layers.size(), 3u);
    ASSERT_EQ(layers[1].SharedWith, 0);
    EXPECT_EQ(layers[1].Target.ColorId, layers[0].Target.ColorId);
    EXPECT_EQ(std::memcmp(&layers[1].TargetRegion, &layers[0].TargetRegion, sizeof(Rect)), 0);
    EXPECT_GT(layers[0].Bounds.Width, 0.0f);
    // The duplicate is not drawn: the original and the parent are.
    EXPECT_EQ(Count(Stream(frame), PushGroup), 2u);
    frame->Release();
}

// Resource ids move with the ring from frame to frame; everything else is
// the same, and colours and geometry are adjusted only once.
TEST_F(FrameDrawingTest, OneBufferProcessedInTwoFramesGivesEqualStreams)
{
    Restart("--forceLinearColors");
    CommandBufferImpl* buffer = Make();
    buffer->Clear(Color{1.0f, 0.5f, 0.5f, 0.5f}, false);
    buffer->FillRect(Rect{1, 2, 0, 30, 40}, Solid(0.5f, 0.25f, 0.75f));
    buffer->FillCircle(Circle{50, 50, 0, 8}, Solid(0.2f, 0.4f, 0.6f, 0.5f));
    const auto normalised = [](const std::vector<std::string>& lines) {
        static const std::regex ids("^(VertexBuffers 0 1|IndexBuffer|VSConstants 0 1|PSConstants 0 1) [0-9]+");
        std::vector<std::string> out;
        for (const std::string& line : lines)
            out.push_back(std::regex_replace(line, ids, "$1 id"));
        return out;
    };
    const auto constants = [](SceneBackendBuffers* frame) {
        std::vector<uint8_t> bytes;
        for (const ConstantPage& page : frame->ConstantData)
            bytes.insert(bytes.end(), page.Data, page.Data + page.Used);
        return bytes;
    };
    SceneBackendBuffers* first = Process({buffer});
    SceneBackendBuffers* second = Process({buffer});
    EXPECT_THAT(normalised(Stream(second)), ElementsAreArray(normalised(Stream(first))));
    EXPECT_EQ(constants(second), constants(first));
    const BackendBufferView a = first->FrameLists[0]->Commands.View();
    const BackendBufferView b = second->FrameLists[0]->Commands.View();
    ASSERT_GE(a.CommandCount, 3u);
    EXPECT_EQ(testing::CommandPayload(a, 2), testing::CommandPayload(b, 2)); // the clear
    const FrameGeometry& ga = first->FrameLists[0]->Geometry;
    const FrameGeometry& gb = second->FrameLists[0]->Geometry;
    ASSERT_EQ(ga.Rects.Size(), 1u);
    ASSERT_EQ(gb.Rects.Size(), 1u);
    EXPECT_EQ(std::memcmp(ga.Rects.Data(), gb.Rects.Data(), sizeof(TexturedQuad)), 0);
    first->Release();
    second->Release();
}

// Batches beyond eight commands and marker records hold library memory; the
// frame gives it back (the fixture checks the allocator at the end).
TEST_F(FrameDrawingTest, LargeBatchesAndMarkersAreReleasedWithTheFrame)
{
    CommandBufferImpl* buffer = Make();
    buffer->PushMarker("rows");
    for (int i = 0; i < 20; ++i)
        buffer->FillRect(Rect{float(12 * i), 0, 0, 10, 10}, Solid(1, 0, 0));
    buffer->PopMarker();
    SceneBackendBuffers* frame = Process({buffer});
    EXPECT_EQ(frame->FrameLists[0]->Geometry.Rects.Size(), 20u);
    EXPECT_EQ(Count(Stream(frame), "Draw "), 1u);
    frame->Release();
}

// Execution generates the geometry the executors reserved into the mapped
// buffers before the stream reaches the back end.
TEST_F(FrameDrawingTest, ExecutionFillsTheReservedGeometry)
{
    CommandBufferImpl* buffer = Make();
    buffer->FillRoundedRect(Rect{10, 20, 0, 40, 30}, CornerRadii{4, 4, 4, 4}, Solid(0, 1, 0));
    SceneBackendBuffers* frame = Process({buffer});
    ASSERT_EQ(frame->FrameLists[0]->Geometry.Draws.Size(), 1u);
    m_Backend.Calls.clear();
    m_Scene->ExecuteBackendBuffers(frame, nullptr);
    frame->Release();
    ASSERT_EQ(m_Backend.VertexMaps.size(), 1u);
    ASSERT_EQ(m_Backend.IndexMaps.size(), 1u);
    const std::vector<uint8_t>& indices = m_Backend.IndexMemory.begin()->second;
    const std::vector<uint8_t>& vertices = m_Backend.VertexMemory.begin()->second;
    EXPECT_TRUE(std::any_of(indices.begin(), indices.begin() + 66 * 2, [](uint8_t b) { return b != 0; }));
    EXPECT_TRUE(std::any_of(vertices.begin(), vertices.begin() + 256, [](uint8_t b) { return b != 0; }));
    const auto rendering = std::find(m_Backend.Calls.begin(), m_Backend.Calls.end(), "ExecuteRenderingCommands");
    const auto unmap = std::find_if(m_Backend.Calls.begin(), m_Backend.Calls.end(),
                                    [](const std::string& call) { return call.rfind("UnmapVertexBuffer", 0) == 0; });
    EXPECT_NE(rendering, m_Backend.Calls.end());
    EXPECT_LT(unmap, rendering);
}

// A rotated clip goes through the stencil: the layer's target gets a shared
// depth-stencil, cleared with it.
TEST_F(FrameDrawingTest, AStencilClippedLayerDrawsWithADepthStencil)
{
    CommandBufferImpl* buffer = Make();
    buffer->Rotate(0.5f);
    buffer->ClipRect(Rect{0, 0, 0, 100, 100}, 2, 0);
    buffer->FillRect(Rect{0, 0, 0, 10, 10}, Solid(1, 0, 0));
    ASSERT_TRUE(buffer->UsesStencil());
    SceneBackendBuffers* frame = Process({buffer});
    ASSERT_EQ(m_Layers.Buffers.size(), 1u);
    const uint32_t depthStencil = m_Layers.Buffers[0][0].Target.DepthStencilId;
    EXPECT_NE(depthStencil, InvalidBackendId);
    const std::vector<std::string> stream = Stream(frame);
    EXPECT_EQ(Count(stream, "TargetClear 0 " + std::to_string(depthStencil) + " c0 d1 s1"), 1u);
    // The clip into the stencil, then the rectangle through it (the
    // reference raised after the intersection).
    EXPECT_EQ(Count(stream, "Draw "), 2u);
    EXPECT_EQ(Count(stream, "StencilRef 2"), 1u) << ::testing::PrintToString(stream);
    frame->Release();
}

// A path clip is filed with the path's bounds. An empty path clips with an
// empty shape (value 0 leaves no region: the reference rises, nothing is
// drawn into the stencil); any other path draws its tessellation.
TEST_F(FrameDrawingTest, PathClipsWithAndWithoutAShape)
{
    Path* empty = Path::Create();
    Path* square = Path::Create();
    ASSERT_TRUE(empty && square);
    square->Rect(Rect{5, 5, 0, 20, 20});
    CommandBufferImpl* buffer = Make();
    buffer->ClipPath(empty, 0, 0);
    buffer->FillRect(Rect{0, 0, 0, 10, 10}, Solid(1, 0, 0));
    SceneBackendBuffers* frame = Process({buffer});
    std::vector<std::string> stream = Stream(frame);
    EXPECT_EQ(Count(stream, "Draw "), 1u) << ::testing::PrintToString(stream);
    EXPECT_EQ(Count(stream, "StencilRef 2"), 1u);
    EXPECT_EQ(CountLogged("ClipPathCommand is not supported yet!"), 0u);
    frame->Release();

    CommandBufferImpl* shaped = Make();
    shaped->ClipPath(square, 2, 0);
    shaped->FillRect(Rect{0, 0, 0, 10, 10}, Solid(1, 0, 0));
    shaped->ClipPath(square, 2, 0);
    shaped->FillRect(Rect{0, 0, 0, 10, 10}, Solid(1, 0, 0));
    frame = Process({shaped});
    stream = Stream(frame);
    // Each clip draws its tessellation into the stencil, then its rectangle.
    EXPECT_EQ(Count(stream, "DrawInstanced "), 2u) << ::testing::PrintToString(stream);
    EXPECT_EQ(Count(stream, "Draw "), 2u) << ::testing::PrintToString(stream);
    EXPECT_EQ(CountLogged("ClipPathCommand is not supported yet!"), 0u);
    frame->Release();
    // The buffers keep the paths' data, not the paths.
    empty->Release();
    square->Release();
}

// Mask clipping: the frame's two masks are placed; the clip clears the mask
// it writes and draws its shape into it; the rectangle after it samples the
// mask in slot 4 and never touches a stencil.
TEST_F(FrameDrawingTest, AMaskClippedLayerDrawsThroughTheMask)
{
    Restart("--enableAAClipping");
    CommandBufferImpl* buffer = Make();
    buffer->ClipRoundedRect(Rect{10, 10, 0, 100, 80}, CornerRadii{8, 8, 8, 8}, 0);
    buffer->FillRect(Rect{0, 0, 0, 200, 200}, Solid(1, 0, 0));
    SceneBackendBuffers* frame = Process({buffer});
    const std::vector<std::string> stream = Stream(frame);
    EXPECT_EQ(Count(stream, "Draw "), 2u) << ::testing::PrintToString(stream);
    EXPECT_EQ(Count(stream, "StencilRef"), 0u);
    // The mask (neither the frame target 0 nor the layer's) is cleared to 0.
    std::string maskId;
    for (const std::string& line : stream) {
        if (line.rfind("TargetClear ", 0) == 0 && line.find(" c1 d0 s0 0") != std::string::npos)
            maskId = line.substr(12, line.find(' ', 12) - 12);
    }
    ASSERT_FALSE(maskId.empty()) << ::testing::PrintToString(stream);
    EXPECT_NE(maskId, "0");
    bool sampled = false;
    for (const std::string& line : stream)
        sampled |= line.rfind("Textures ", 0) == 0 && line.size() > maskId.size() &&
                   line.compare(line.size() - maskId.size() - 1, std::string::npos, " " + maskId) == 0;
    EXPECT_TRUE(sampled) << ::testing::PrintToString(stream);
    EXPECT_EQ(CountLogged("Clip masks is not supported yet!"), 0u);
    EXPECT_EQ(CountLogged("Unable to allocate texture for clipping mask"), 0u);
    frame->Release();
}

// A host target wider than any texture of the back end is refused with a
// message when it is set: it is not wrapped, and the next frame, with mask
// clipping, draws nothing and makes no texture (its masks would be a
// billion texels wide). A target that fits draws again.
TEST_F(FrameDrawingTest, ATargetLargerThanTheBackEndsTexturesIsRefused)
{
    Restart("--enableAAClipping");
    const auto clipped = [&] {
        CommandBufferImpl* buffer = Make();
        buffer->ClipRoundedRect(Rect{10, 10, 0, 100, 80}, CornerRadii{8, 8, 8, 8}, 0);
        buffer->FillRect(Rect{0, 0, 0, 200, 200}, Solid(1, 0, 0));
        return buffer;
    };
    m_Backend.Calls.clear();
    m_Scene->SetUserRenderTarget(&m_NativeTarget, TargetTextureDesc(1'000'000'000, 600), nullptr,
                                 DepthStencilDesc{});
    EXPECT_EQ(CountLogged("User render target of 1000000000x600 exceeds the back end's maximum texture size of "
                          "8192x8192! It is not used; frames into it draw nothing."),
              1u);
    SceneBackendBuffers* frame = Process({clipped()});
    ASSERT_NE(frame, nullptr);
    const std::vector<std::string> stream = Stream(frame);
    EXPECT_EQ(Count(stream, "Draw "), 0u) << ::testing::PrintToString(stream);
    m_Scene->ExecuteBackendBuffers(frame, nullptr);
    frame->Release();
    for (const auto& [id, texture] : m_Backend.Textures)
        EXPECT_LE(texture.Desc.Width, 8192u) << id;
    EXPECT_EQ(m_Log.Texts().size(), 1u) << ::testing::PrintToString(m_Log.Texts());

    m_Scene->SetUserRenderTarget(&m_NativeTarget, TargetTextureDesc(800, 600), nullptr, DepthStencilDesc{});
    frame = Process({clipped()});
    EXPECT_EQ(Count(Stream(frame), "Draw "), 2u);
    EXPECT_EQ(m_Log.Texts().size(), 1u) << ::testing::PrintToString(m_Log.Texts());
    frame->Release();
}

// Every shape row with a built executor reaches the frame's geometry and a
// draw of the back end.
TEST_F(FrameDrawingTest, EveryShapeRowDraws)
{
    struct Case {
        const char* Name;
        std::function<void(CommandBufferImpl&, const Paint&)> Record;
        std::function<size_t(const FrameGeometry&)> Items;
    };
    const Case cases[] = {
        {"fill rect",
         [](CommandBufferImpl& b, const Paint& p) {
             b.FillRect(Rect{4, 4, 0, 20, 10}, p);
         },
         [](const FrameGeometry& g) { return size_t(g.Rects.Size()); }},
        {"stroke rect",
         [](CommandBufferImpl& b, const Paint& p) {
             b.StrokeRect(Rect{4, 4, 0, 20, 10}, p);
         },
         [](const FrameGeometry& g) { return size_t(g.StrokedRects.Size()); }},
        {"fill quad",
         [](CommandBufferImpl& b, const Paint& p) {
             Quad quad;
             quad.Points[0] = Point3{4, 4, 0};
             quad.Points[1] = Point3{24, 6, 0};
             quad.Points[2] = Point3{22, 20, 0};
             quad.Points[3] = Point3{6, 18, 0};
             b.FillQuad(quad, p, 15);
         },
         [](const FrameGeometry& g) { return size_t(g.Quads.Size()); }},
        {"fill rounded rect",
         [](CommandBufferImpl& b, const Paint& p) {
             b.FillRoundedRect(Rect{4, 4, 0, 20, 10}, CornerRadii{2, 2, 2, 2}, p);
         },
         [](const FrameGeometry& g) { return size_t(g.RoundedRects.Size()); }},
        {"stroke rounded rect",
         [](CommandBufferImpl& b, const Paint& p) {
             b.StrokeRoundedRect(Rect{4, 4, 0, 20, 10}, CornerRadii{2, 2, 2, 2}, p);
         },
         [](const FrameGeometry& g) { return size_t(g.StrokedRoundedRects.Size()); }},
        {"fill circle",
         [](CommandBufferImpl& b, const Paint& p) {
             b.FillCircle(Circle{20, 20, 0, 6}, p);
         },
         [](const FrameGeometry& g) { return size_t(g.Ellipses.Size()); }},
        {"stroke circle",
         [](CommandBufferImpl& b, const Paint& p) {
             b.StrokeCircle(Circle{20, 20, 0, 6}, p);
         },
         [](const FrameGeometry& g) { return size_t(g.StrokedEllipses.Size()); }},
        {"fill ellipse",
         [](CommandBufferImpl& b, const Paint& p) {
             b.FillEllipse(Rect{4, 4, 0, 20, 10}, p);
         },
         [](const FrameGeometry& g) { return size_t(g.Ellipses.Size()); }},
        {"stroke ellipse",
         [](CommandBufferImpl& b, const Paint& p) {
             b.StrokeEllipse(Rect{4, 4, 0, 20, 10}, p);
         },
         [](const FrameGeometry& g) { return size_t(g.StrokedEllipses.Size()); }},
    };
    Paint paint = Solid(1, 0, 0);
    paint.StrokeWidth = 2.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        m_Log.Clear();
        CommandBufferImpl* buffer = Make();
        c.Record(*buffer, paint);
        SceneBackendBuffers* frame = Process({buffer});
        EXPECT_EQ(c.Items(frame->FrameLists[0]->Geometry), 1u);
        const std::vector<std::string> stream = Stream(frame);
        EXPECT_EQ(Count(stream, "Draw "), 1u);
        EXPECT_TRUE(m_Log.Texts().empty());
        frame->Release();
    }
}

// The pre-pass's counts size the frame's item lists before the executors
// fill them: one allocation of exactly the counted size, no growth steps.
TEST_F(FrameDrawingTest, TheItemListsAreSizedFromThePrepassCounts)
{
    CommandBufferImpl* buffer = Make();
    const Paint paint = Solid(1, 0, 0);
    for (int i = 0; i < 20; ++i)
        buffer->FillRect(Rect{float(12 * i), 0, 0, 10, 10}, paint);
    for (int i = 0; i < 7; ++i)
        buffer->FillCircle(Circle{float(12 * i), 40, 0, 5}, paint);
    Quad quad;
    quad.Points[0] = Point3{4, 60, 0};
    quad.Points[1] = Point3{24, 62, 0};
    quad.Points[2] = Point3{22, 80, 0};
    quad.Points[3] = Point3{6, 78, 0};
    for (int i = 0; i < 3; ++i)
        buffer->FillQuad(quad, paint, 15);
    SceneBackendBuffers* frame = Process({buffer});
    const FrameGeometry& geometry = frame->FrameLists[0]->Geometry;
    EXPECT_EQ(geometry.Rects.Size(), 20u);
    EXPECT_EQ(geometry.Rects.Capacity(), 20u);
    EXPECT_EQ(geometry.Ellipses.Capacity(), 7u);
    EXPECT_EQ(geometry.Quads.Capacity(), 3u);
    EXPECT_EQ(geometry.EdgeFlags.Capacity(), 3u);
    EXPECT_EQ(geometry.RoundedRects.Capacity(), 0u);
    frame->Release();
}

// One buffer drawn by two top-level buffers, in one processing call and in
// the next: each draws it.
TEST_F(FrameDrawingTest, ABufferDrawnByTwoBuffersIsDrawnByEach)
{
    CommandBufferImpl* nested = Make();
    nested->FillRect(Rect{0, 0, 0, 10, 10}, Paint{});
    const auto parentWithNested = [&] {
        CommandBufferImpl* parent = Make();
        parent->FillRect(Rect{0, 0, 0, 5, 5}, Paint{});
        parent->DrawCommandBuffer(nested);
        return parent;
    };
    CommandBufferImpl* first = parentWithNested();
    CommandBufferImpl* second = parentWithNested();
    const auto rects = [](SceneBackendBuffers* frame, uint32_t list) {
        std::vector<float> widths;
        for (const TexturedQuad& quad : frame->FrameLists[list]->Geometry.Rects)
            widths.push_back(quad.Width);
        return widths;
    };
    SceneBackendBuffers* both = Process({first, second});
    ASSERT_EQ(both->FrameLists.Size(), 2u);
    EXPECT_THAT(rects(both, 0), ElementsAre(5.0f, 10.0f));
    EXPECT_THAT(rects(both, 1), ElementsAre(5.0f, 10.0f));
    SceneBackendBuffers* again = Process({first});
    EXPECT_THAT(rects(again, 0), ElementsAre(5.0f, 10.0f));
    EXPECT_EQ(CountLogged("is not supported yet!"), 0u);
    both->Release();
    again->Release();
}

TEST_F(FrameDrawingTest, WithoutAHostTargetATopLevelDrawIsSkipped)
{
    m_Scene->SetUserRenderTarget(nullptr, TargetTextureDesc(800, 600), nullptr, DepthStencilDesc{});
    m_Log.Clear();
    CommandBufferImpl* buffer = Make();
    buffer->FillRect(Rect{0, 0, 0, 10, 10}, Solid(1, 1, 1));
    SceneBackendBuffers* frame = Process({buffer});
    EXPECT_EQ(CountLogged("The user render target is set to NULL but there are rendering commands targeting it. "
                          "Expect errors during rendering."),
              1u);
    EXPECT_EQ(Count(Stream(frame), "Draw "), 0u);
    EXPECT_EQ(frame->FrameLists[0]->Geometry.Rects.Size(), 0u);
    frame->Release();
}

// 2000 rectangles of distinct colours fill some 17 constant pages. Once the
// ring has been round, a frame's pages take their copies from the library's
// pool, and its release gives them all back: nothing is allocated for them.
TEST_F(FrameDrawingTest, ASteadyFramesConstantCopiesComeFromThePool)
{
    CommandBufferImpl* buffer = Make();
    for (int i = 0; i < 2000; ++i)
        buffer->FillRect(Rect{float(i % 700), float(i / 700), 0, 10, 10},
                         Solid(float(i % 256) / 255.0f, 0, float(i / 256) / 255.0f));
    ConstantCopyPool& pool = m_Library->ConstantCopies();
    for (int frame = 0; frame < 4; ++frame)
        Process({buffer})->Release();
    for (int frame = 0; frame < 4; ++frame) {
        const uint64_t held = pool.HeldBytes();
        SceneBackendBuffers* result = Process({buffer});
        uint64_t bytes = 0;
        for (const ConstantPage& page : result->ConstantData)
            bytes += page.Size;
        EXPECT_GT(result->ConstantData.Size(), 10u);
        EXPECT_EQ(pool.HeldBytes(), held - bytes);
        result->Release();
        EXPECT_EQ(pool.HeldBytes(), held);
    }
}

} // namespace
} // namespace mirzel

namespace mirzel {
namespace {

class TextFrameDrawingTest : public FrameDrawingTest {
protected:
    void TearDown() override
    {
        TracingEnabled().store(false);
        LibraryTracer().store(nullptr);
        FrameDrawingTest::TearDown();
    }
};

// Begin and end events with the payload's first two words; a null payload
// reads as zeros.
class TextTracer final : public ITracer {
public:
    struct Event {
        char Kind;
        uint32_t EventId, ObjectId, First, Second, Mask;
        bool operator==(const Event&) const = default;
    };
    void BeginEvent(uint32_t id, uint32_t object, const void* payload, uint32_t mask) override
    {
        Record('B', id, object, payload, mask);
    }
    void EndEvent(uint32_t id, uint32_t object, const void* payload, uint32_t mask) override
    {
        Record('E', id, object, payload, mask);
    }
    void ReportValue(uint32_t, uint32_t) override {}

    std::vector<Event> Of(uint32_t id) const
    {
        std::vector<Event> found;
        std::copy_if(Events.begin(), Events.end(), std::back_inserter(found),
                     [id](const Event& e) { return e.EventId == id; });
        return found;
    }

    std::vector<Event> Events;

private:
    void Record(char kind, uint32_t id, uint32_t object, const void* payload, uint32_t mask)
    {
        Event event{kind, id, object, 0, 0, mask};
        if (payload) {
            std::memcpy(&event.First, payload, 4);
            std::memcpy(&event.Second, static_cast<const uint8_t*>(payload) + 4, 4);
        }
        Events.push_back(event);
    }
};

std::ostream& operator<<(std::ostream& out, const TextTracer::Event& e)
{
    return out << e.Kind << e.EventId << " object " << e.ObjectId << " {" << e.First << ", " << e.Second
               << "} mask " << e.Mask;
}

// Each text draw's preparation is bracketed by event 33 on the scene with
// its text length, the atlas texture's creation by 54 and, when its typeface
// is unloaded, its destruction by 55 (kind 5 for atlases); an empty text
// starts no event.
TEST_F(TextFrameDrawingTest, TextDrawsAndAtlasTexturesAreTraced)
{
    const int32_t id = LoadDejaVu();
    ASSERT_GE(id, 0);
    TextTracer tracer;
    LibraryTracer().store(&tracer);
    TracingEnabled().store(true);
    CommandBufferImpl* buffer = Make();
    Paint paint = Solid(0, 0, 0);
    paint.TextSize = 16;
    paint.TextValue = id;
    buffer->DrawTextRun("Hello", 5, Point3{10, 30, 0}, nullptr, paint);
    buffer->DrawTextRun("", 0, Point3{10, 60, 0}, nullptr, paint);
    paint.StrokeWidth = 0; // no outline: the same bitmap atlas
    buffer->DrawText("Hi", 2, Point3{10, 90, 0}, nullptr, Color{1, 1, 0, 0}, paint);
    SceneBackendBuffers* frame = Process({buffer});
    frame->Release();
    const uint32_t scene = static_cast<SceneImpl*>(m_Scene)->Id();
    using E = TextTracer::Event;
    EXPECT_THAT(tracer.Of(33), ElementsAre(E{'B', 33, scene, 5, 0, 0x40040}, E{'E', 33, scene, 5, 0, 0x40040},
                                           E{'B', 33, scene, 2, 0, 0x40040}, E{'E', 33, scene, 2, 0, 0x40040}));
    const std::vector<E> created = tracer.Of(54);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0], (E{'B', 54, InvalidBackendId, created[0].First, 5, 0x1ffff}));
    EXPECT_EQ(created[1], (E{'E', 54, InvalidBackendId, created[0].First, 5, 0x1ffff}));

    const uint32_t ids[] = {uint32_t(id)};
    m_Library->UnloadTypefaces(ids, 1);
    EXPECT_THAT(tracer.Of(55), ElementsAre(E{'B', 55, InvalidBackendId, created[0].First, 5, 0x1ffff},
                                           E{'E', 55, InvalidBackendId, created[0].First, 5, 0x1ffff}));
}

// A text run through the whole frame: its glyphs are placed, filed as one
// text draw and drawn as glyph quads of one reservation; nothing is reported
// as missing.
TEST_F(TextFrameDrawingTest, ATextRunDrawsAsGlyphQuads)
{
    const int32_t id = LoadDejaVu();
    ASSERT_GE(id, 0);
    CommandBufferImpl* buffer = Make();
    Paint paint = Solid(0, 0, 0);
    paint.TextSize = 16;
    paint.TextValue = id;
    paint.Reserved68 = 0;
    buffer->DrawTextRun("Hi there", 8, Point3{10, 30, 0}, nullptr, paint);
    SceneBackendBuffers* frame = Process({buffer});
    const FrameGeometry& geometry = frame->FrameLists[0]->Geometry;
    ASSERT_EQ(geometry.TextDraws.Size(), 1u);
    EXPECT_EQ(geometry.TextDraws[0].GlyphCount, 7u); // the space draws nothing
    ASSERT_EQ(geometry.Draws.Size(), 1u);
    EXPECT_EQ(geometry.Draws[0].Kind, GK_GlyphQuads);
    EXPECT_EQ(geometry.Ranges[geometry.Draws[0].FirstRange].IndexCount, 42u);
    EXPECT_EQ(Count(Stream(frame), "Draw "), 1u);
    EXPECT_EQ(CountLogged("is not supported yet"), 0u);
    frame->Release();
}

} // namespace
} // namespace mirzel
