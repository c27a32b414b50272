// The sub-layer compositor's tables and composition over the recording
// window renderer and back end, and its wiring into the application.
#include "compositor/WinDesktopUIPartitioningCompositor.h"
#include "engine/VelmorApplication.h"
#include "renderers/testing/RecordingRenderer.h"
#include "support/Files.h"
#include "support/PlayerTesting.h"
#include "support/RecordingLogHandler.h"

#include <mirzel/testing/RecordingBackend.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using compositor::WinDesktopUIPartitioningCompositor;
using renderers::testing::RecordingRenderer;
using velmor::standin::Operation;

// A fixed 1280x720 window whose views are exactly the textures pushed into Textures, so ViewCount
// grows with that list. ViewRenderTarget uses at(), so an index past the list throws rather than
// reading past it.
class FakeTargets final : public compositor::CompositionTargets {
public:
    uint32_t WindowWidth() const override { return 1280; }
    uint32_t WindowHeight() const override { return 720; }
    size_t ViewCount() const override { return Textures.size(); }
    ITexture* ViewRenderTarget(size_t index) const override { return Textures.at(index); }

    // Filled by the fixture's SetUp, where view i renders into Textures[i]: view 0 gets #1 and
    // view 1 gets #2.
    std::vector<ITexture*> Textures;
};

// Builds a complete info for one record. Zeroing first leaves every field not set here at zero.
// The diagonal of the flat 16-float matrix (indices 0, 5, 10 and 15) is then set to 1, so the
// transform starts as identity. The rectangle is 100,50 at 200x80, the same one the quad-matrix
// test traces to translations -880 and 540 in a 1280x720 window.
mirzel::SubLayerCompositionInfo Info(uint32_t viewId, const char* name, uint32_t textureId)
{
    mirzel::SubLayerCompositionInfo info;
    std::memset(&info, 0, sizeof info);
    info.ViewId = viewId;
    info.Name = name;
    info.HostValue = 0x1234;
    info.TextureId = textureId;
    info.SizeU = 0.5f;
    info.SizeV = 0.25f;
    info.OriginU = 0.125f;
    info.OriginV = 0.0625f;
    for (int i = 0; i < 4; ++i)
        info.Matrix[i * 5] = 1.0f;
    info.X = 100.0f;
    info.Y = 50.0f;
    info.Width = 200.0f;
    info.Height = 80.0f;
    return info;
}

// Gives two distinct object pointers per texture. The compose test expects the quad's shader
// resource view to equal the second one, the plain view value, so taking the first would show up
// as view + 1000.
mirzel::NativeTexture Native(uintptr_t view)
{
    mirzel::NativeTexture native{};
    native.Objects[0] = reinterpret_cast<void*>(view + 1000);
    native.Objects[1] = reinterpret_cast<void*>(view);
    return native;
}

// Reads one of the two floats packed into a 64-bit quad value by copying its bytes rather than
// casting the pointer. Index 0 is the first four bytes in memory.
float Pair(uint64_t packed, int index)
{
    float pair[2];
    std::memcpy(pair, &packed, sizeof pair);
    return pair[index];
}

// Wires one compositor to a recording renderer and back end. Members are built in declaration
// order, so m_Targets exists before m_Compositor takes a reference to it, and m_Compositor is
// destroyed first.
class CompositorTest : public ::testing::Test {
protected:
    // Makes the two view targets, then hands renderer kind 0 and the back end to the compositor.
    // Clearing the calls afterwards keeps texture creation out of each test's expected call list.
    void SetUp() override
    {
        RendererTextureDesc desc;
        desc.RenderTarget = true;
        for (int i = 0; i < 2; ++i)
            m_Targets.Textures.push_back(m_Renderer.CreateTexture(desc, nullptr)); // #1, #2
        m_Compositor.SetRenderSide(0, &m_Renderer, &m_Backend);
        m_Renderer.ClearCalls();
    }
    void TearDown() override
    {
        for (ITexture* texture : m_Targets.Textures)
            m_Renderer.DestroyTexture(texture);
    }

    FakeTargets m_Targets;
    RecordingRenderer m_Renderer;
    mirzel::testing::RecordingBackend m_Backend;
    WinDesktopUIPartitioningCompositor m_Compositor{m_Targets};
};

// Walks a record through its life. UpdateSubLayer on a name never created is dropped.
// CreateSubLayer makes a visible, not-yet-updated record with zero view and host value and texture
// id UINT32_MAX. A second create with the same key leaves the record as it is, and the transform
// and visibility setters change only their own fields. DestroySubLayer removes one key and Clear
// removes every record.
TEST_F(CompositorTest, RecordsAreMadeOnceUpdatedByNameAndRemoved)
{
    WinDesktopUIPartitioningCompositor::Record record;
    m_Compositor.UpdateSubLayer(Info(1, "never", 3));
    EXPECT_FALSE(m_Compositor.FindRecord(1, "never", record)) << "an update makes no record";

    m_Compositor.CreateSubLayer(1, "video");
    ASSERT_TRUE(m_Compositor.FindRecord(1, "video", record));
    EXPECT_TRUE(record.Visible);
    EXPECT_FALSE(record.Updated);
    EXPECT_EQ(record.Info.ViewId, 0u);
    EXPECT_EQ(record.Info.HostValue, 0u);
    EXPECT_EQ(record.Info.TextureId, UINT32_MAX);
    // Reads the start of the record's texture description as 32-bit words to check how it is
    // filled right after creation.
    uint32_t words[13];
    std::memcpy(words, &record.Info.Texture, sizeof words);
    EXPECT_EQ(words[3], 1u);
    EXPECT_EQ(words[0] | words[1] | words[2] | words[4] | words[12], 0u);

    m_Compositor.UpdateSubLayer(Info(1, "video", 3));
    m_Compositor.CreateSubLayer(1, "video"); // a second creation keeps the data
    ASSERT_TRUE(m_Compositor.FindRecord(1, "video", record));
    EXPECT_TRUE(record.Updated);
    EXPECT_EQ(record.Info.TextureId, 3u);
    EXPECT_EQ(record.Info.ViewId, 1u);

    const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_Compositor.SetSubLayerTransform(1, "video", matrix);
    m_Compositor.SetSubLayerVisible(1, "video", false);
    ASSERT_TRUE(m_Compositor.FindRecord(1, "video", record));
    EXPECT_EQ(record.Info.Matrix[0], 2.0f);
    EXPECT_FALSE(record.Visible);
    EXPECT_EQ(record.Info.TextureId, 3u) << "hiding keeps the data";

    m_Compositor.CreateSubLayer(2, "other");
    m_Compositor.DestroySubLayer(1, "video");
    EXPECT_FALSE(m_Compositor.FindRecord(1, "video", record));
    EXPECT_TRUE(m_Compositor.FindRecord(2, "other", record));
    m_Compositor.Clear();
    EXPECT_FALSE(m_Compositor.FindRecord(2, "other", record));
}

// Derivation of the first case: the centre x is 100 + 200/2 = 200, so translation x = 2*200 - 1280
// = -880. The centre y is 50 + 80/2 = 90, so translation y = 720 - 2*90 = 540. The scale entries
// are the full width and height.
TEST_F(CompositorTest, QuadMatrixPlacesTheFaceOnTheRectangleInWindowPixels)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const scene::Matrix4 quad = compositor::SubLayerQuadMatrix(identity, 100, 50, 200, 80, 1280, 720);
    const scene::Matrix4 expected{200, 0, 0, -880, 0, 80, 0, 540, 0, 0, 1, 0, 0, 0, 0, 1};
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(quad[i], expected[i]) << i;
    // The face's corners under the flat camera land on the rectangle's corners (y down).
    for (float u : {-1.0f, 1.0f}) {
        for (float v : {-1.0f, 1.0f}) {
            const float ndcX = (quad[0] * u + quad[1] * v + quad[3]) / 1280.0f;
            const float ndcY = (quad[4] * u + quad[5] * v + quad[7]) / 720.0f;
            EXPECT_NEAR((ndcX + 1.0f) * 640.0f, u < 0 ? 100.0f : 300.0f, 1e-3f);
            EXPECT_NEAR((1.0f - ndcY) * 360.0f, v > 0 ? 50.0f : 130.0f, 1e-3f);
        }
    }
    // The centre goes where the transform takes it; the sides turn with it.
    const float turned[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Under the turn, the centre (50, 50) maps to (-50, 50). That gives translations 2*(-50) - 200
    // = -300 and 200 - 2*50 = 100, and the 100x100 scale is carried through the turned 2x2 block.
    const scene::Matrix4 rotated = compositor::SubLayerQuadMatrix(turned, 0, 0, 100, 100, 200, 200);
    const scene::Matrix4 rotatedExpected{0, -100, 0, -300, 100, 0, 0, 100, 0, 0, 1, 0, 0, 0, 0, 1};
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(rotated[i], rotatedExpected[i]) << i;
}

// Only the first of five records meets every condition: updated, visible, view index below
// ViewCount, and a native texture from the back end. Each of the others misses one: never updated,
// hidden, texture 9 absent from NativeTextures, and view 7 past the two views.
TEST_F(CompositorTest, ComposeDrawsVisibleUpdatedRecordsWithANativeTextureIntoTheirViewsTarget)
{
    m_Backend.NativeTextures[3] = Native(0x30);
    m_Backend.NativeTextures[4] = Native(0x40);
    m_Compositor.CreateSubLayer(1, "drawn");
    m_Compositor.UpdateSubLayer(Info(1, "drawn", 3));
    m_Compositor.CreateSubLayer(0, "not updated");
    m_Compositor.CreateSubLayer(0, "hidden");
    m_Compositor.UpdateSubLayer(Info(0, "hidden", 4));
    m_Compositor.SetSubLayerVisible(0, "hidden", false);
    m_Compositor.CreateSubLayer(0, "no native texture");
    m_Compositor.UpdateSubLayer(Info(0, "no native texture", 9));
    m_Compositor.CreateSubLayer(7, "past the views");
    m_Compositor.UpdateSubLayer(Info(7, "past the views", 4));
    // Cleared so the lookups counted below come only from Compose.
    m_Backend.Calls.clear();

    m_Compositor.Compose();
    const std::vector<std::string> calls = m_Renderer.Calls();
    // One camera is set for the whole pass, then one target switch and one quad per drawn record.
    // View 1 draws into the second texture, #2.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "BeginSceneDrawing");
    EXPECT_EQ(calls[1], "SetSceneCamera flat 1280x720");
    EXPECT_EQ(calls[2], "SetRenderTarget #2");
    EXPECT_EQ(calls[3], "DrawSceneQuad #2");
    const std::vector<renderers::testing::RecordedSceneQuad> quads = m_Renderer.SceneQuads();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].ShaderResourceView, reinterpret_cast<void*>(uintptr_t{0x30}));
    EXPECT_EQ(quads[0].Matrix[3], -880.0f);
    EXPECT_EQ(quads[0].Matrix[7], 540.0f);
    // ValueA carries SizeU and SizeV, and ValueB carries OriginU and OriginV, each pair packed as
    // two floats.
    EXPECT_EQ(Pair(quads[0].ValueA, 0), 0.5f);
    EXPECT_EQ(Pair(quads[0].ValueA, 1), 0.25f);
    EXPECT_EQ(Pair(quads[0].ValueB, 0), 0.125f);
    EXPECT_EQ(Pair(quads[0].ValueB, 1), 0.0625f);
    // The record past the view list is never looked up.
    EXPECT_EQ(std::count(m_Backend.Calls.begin(), m_Backend.Calls.end(), "GetNativeTexture 4"), 0);
    // Texture 9 is asked for once and, having no entry, is skipped without drawing.
    EXPECT_EQ(std::count(m_Backend.Calls.begin(), m_Backend.Calls.end(), "GetNativeTexture 9"), 1);

    // Visible again: drawn with the last update.
    m_Compositor.SetSubLayerVisible(0, "hidden", true);
    m_Renderer.ClearCalls();
    m_Compositor.Compose();
    // The shown record is on view 0, so its draw targets #1 and the pass now holds two quads.
    EXPECT_EQ(m_Renderer.CallsStartingWith("DrawSceneQuad").size(), 2u);
    EXPECT_EQ(m_Renderer.CallsStartingWith("SetRenderTarget #1").size(), 1u);
}

// With renderer kind 2, each drawable record logs one warning per Compose and nothing is drawn.
// Two updated records times two passes gives four lines, and the never-updated record adds none.
// The back end sees no calls, so the warning comes before any native texture lookup.
TEST_F(CompositorTest, OtherRenderersWarnForEveryDrawableRecordAndDrawNothing)
{
    m_Compositor.SetRenderSide(2, &m_Renderer, &m_Backend);
    m_Backend.NativeTextures[3] = Native(0x30);
    for (const char* name : {"a", "b"}) {
        m_Compositor.CreateSubLayer(0, name);
        m_Compositor.UpdateSubLayer(Info(0, name, 3));
    }
    m_Compositor.CreateSubLayer(0, "not updated");
    RecordingLogHandler log;
    m_Compositor.Compose();
    m_Compositor.Compose();
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.Level, velmor::Logging::Warning);
        EXPECT_EQ(line.Text, "Using the 2D compositor is supported only for the DX11 backend");
    }
    EXPECT_TRUE(m_Renderer.SceneQuads().empty());
    EXPECT_TRUE(m_Backend.Calls.empty());
}

// One thread updates the record's X 2000 times while this thread composes, for up to 100000 passes
// or until the updater finishes. The final Compose after join must see the last update, X = 1999.
TEST_F(CompositorTest, UpdatesFromTheFrameThreadMeetComposeUnderOneLock)
{
    m_Backend.NativeTextures[3] = Native(0x30);
    m_Compositor.CreateSubLayer(0, "moving");
    std::atomic<bool> done{false};
    std::thread library([&] {
        for (int i = 0; i < 2000; ++i) {
            mirzel::SubLayerCompositionInfo info = Info(0, "moving", 3);
            info.X = static_cast<float>(i);
            m_Compositor.UpdateSubLayer(info);
        }
        done = true;
    });
    int composed = 0;
    for (; composed < 100000 && !done; ++composed)
        m_Compositor.Compose();
    library.join();
    m_Compositor.Compose();
    const auto quads = m_Renderer.SceneQuads();
    ASSERT_FALSE(quads.empty());
    // x = 1999, width 200: P0 = 2099, T0 = 2 * 2099 - 1280.
    EXPECT_EQ(quads.back().Matrix[3], 2918.0f);
}

// Starts the whole player through PlayerTest::Start, so the compositor is reached through the
// application rather than built by hand.
class CompositorWiringTest : public PlayerTest {};

// With --enable-compositor, each of the two views is handed the compositor once, and scene quads
// are initialised once with the 3D resources path. A paint of view 0 composes once, while a paint
// of the unknown id 99 composes nothing, so BeginSceneDrawing appears once.
TEST_F(CompositorWiringTest, ViewsGetTheCompositorAndEveryPaintComposes)
{
    auto application = Start({"--enable-compositor", "--no-mtrender", "--view-count", "2", "--url", "a.html,b.html",
                              "--3d-resources-path", "scenes/3d"});
    ASSERT_TRUE(m_Started);
    auto* recorder = static_cast<RecordingRenderer*>(application->WindowRenderer());
    const std::vector<velmor::standin::Call> given = Calls(Operation::ViewSetSubLayerCompositor);
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[0].Value, 1);
    EXPECT_EQ(recorder->CallsStartingWith("InitializeSceneQuads").size(), 1u);
    EXPECT_EQ(recorder->CallsStartingWith("InitializeSceneQuads").at(0), "InitializeSceneQuads scenes/3d no backend");

    engine::VelmorApplication& host = *application->EngineHost();
    compositor::WinDesktopUIPartitioningCompositor& compositor = application->SubLayerCompositor();
    compositor.CreateSubLayer(0, "layer");
    compositor.UpdateSubLayer(Info(0, "layer", 3));
    recorder->ClearCalls();
    RecordingLogHandler log;
    host.Update(16.0, nullptr);
    application->PaintViewFrame(host.ViewAt(0)->GetId(), 1);
    application->PaintViewFrame(99, 1); // no such view: nothing painted, nothing composed
    EXPECT_EQ(recorder->CallsStartingWith("BeginSceneDrawing").size(), 1u);
    // This build's recording renderer is kind 2: the record is not drawn.
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& line) {
                                return line.Text == "Using the 2D compositor is supported only for the DX11 backend";
                            }),
              1);
    for (const auto& line : lines)
        EXPECT_EQ(line.Text.find("not supported yet"), std::string::npos) << line.Text;
    application->Shutdown();
}

// Render paints through the single-threaded path. The number of BeginSceneDrawing calls must equal
// the paints counted in the journal, one compose per paint.
TEST_F(CompositorWiringTest, WithoutARenderThreadEveryPaintComposesToo)
{
    auto application = Start({"--enable-compositor", "--no-mtrender"});
    ASSERT_TRUE(m_Started);
    auto* recorder = static_cast<RecordingRenderer*>(application->WindowRenderer());
    engine::VelmorApplication& host = *application->EngineHost();
    host.Update(16.0, nullptr);
    host.Update(32.0, nullptr);
    recorder->ClearCalls();
    const size_t paintsBefore = CountCalls(Operation::ViewRendererPaint);
    application->Render();
    const size_t paints = CountCalls(Operation::ViewRendererPaint) - paintsBefore;
    EXPECT_GE(paints, 1u);
    EXPECT_EQ(recorder->CallsStartingWith("BeginSceneDrawing").size(), paints);
    application->Shutdown();
}

// Without --enable-compositor, no view gets a compositor and scene quads are never initialised.
TEST_F(CompositorWiringTest, WithoutTheSwitchNothingIsHandedOver)
{
    auto application = Start({"--no-mtrender"});
    ASSERT_TRUE(m_Started);
    auto* recorder = static_cast<RecordingRenderer*>(application->WindowRenderer());
    EXPECT_EQ(CountCalls(Operation::ViewSetSubLayerCompositor), 0u);
    EXPECT_TRUE(recorder->CallsStartingWith("InitializeSceneQuads").empty());
    application->Shutdown();
}

} // namespace
