/*
 * Checks that a warmed-up frame, and a repeated fill tessellation, call the global operator new
 * zero times. The fixture hands the library an uncounted host allocator and a back end that maps
 * fixed arrays and only counts executed frames. Each test warms up first, arms the global new
 * counter around just the measured calls and disarms it before checking. TearDown releases the
 * buffer, then the scene, then the library, and expects the host allocator to have no block left
 * outstanding.
 */
#include "GlobalNewCounter.h"
#include "UncountedHostAllocator.h"
#include "SceneTestSupport.h"
#include "path/SharedPathData.h"
#include "tessellation/PathTessellation.h"

// The C++ heap in a steady frame: every allocation of the library goes
// through the host's allocator, so a frame that reuses its pools calls the
// global operator new not once.

namespace mirzel {
namespace {

using testing::CountingAllocator;
using testing::RecordingBackend;
using testing::RecordingLogHandler;
using testing::TargetTextureDesc;
using testing::UncountedScope;

using HostAllocator = testing::UncountedHostAllocator;

// Keeps none of the recording back end's per-call records, which would use
// the C++ heap themselves.
class QuietBackend : public RecordingBackend {
public:
    // Both 8 MiB arrays are allocated once, here, so mapping later returns the same storage
    // without touching the heap.
    QuietBackend()
        : m_Vertices(size_t(1) << 23)
        , m_Indices(size_t(1) << 23)
    {
    }

    void BeginCommands() override { }
    void EndCommands() override { }
    void* MapVertexBuffer(uint32_t) override { return m_Vertices.data(); }
    void UnmapVertexBuffer(uint32_t, uint32_t) override { }
    void* MapIndexBuffer(uint32_t) override { return m_Indices.data(); }
    void UnmapIndexBuffer(uint32_t, uint32_t) override { }
    // Only counts, so the test can confirm that the measured frames really reached the back end.
    void ExecuteRenderingCommands(const BackendBufferView*, uint32_t, const ConstantBufferUpdate*, uint32_t) override
    {
        ++Frames;
    }
    void ExecuteResourceCommands(const BackendBufferView*, uint32_t, uint32_t) override { }

    uint32_t Frames = 0;

private:
    std::vector<uint8_t> m_Vertices;
    std::vector<uint8_t> m_Indices;
};

class SteadyFrameHeapTest : public ::testing::Test {
protected:
    // Trace level makes the library log everything it reports, so the heap test's empty log check
    // covers even minor messages.
    void SetUp() override
    {
        RenderingLibraryParams params;
        params.Allocator = &m_Host;
        params.LogHandler = &m_Log;
        params.LogLevel = Logging::Trace;
        m_Library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
        ASSERT_NE(m_Library, nullptr);
        m_Library->AttachBackend(&m_Backend);
        m_Scene = m_Library->CreateScene(nullptr);
        ASSERT_NE(m_Scene, nullptr);
        m_Scene->SetUserRenderTarget(&m_NativeTarget, TargetTextureDesc(1920, 1080), nullptr, DepthStencilDesc{});
        m_Library->SetCommandBufferPoolMaxCount(16);
        m_Library->SetBackendBufferPoolMaxCount(4);
        m_Library->SetBackendBufferPoolMaxSize(1u << 28);
    }

    // Order matters: the buffer and scene belong to the library, so they go first; an outstanding
    // count of zero means every host block came back.
    void TearDown() override
    {
        if (m_Buffer)
            m_Buffer->Release();
        if (m_Scene)
            m_Scene->Destroy();
        if (m_Library)
            m_Library->Uninitialize();
        EXPECT_EQ(m_Host.Blocks.Outstanding(), 0u);
    }

    // Releasing the result returns its storage to the pools, which is what lets the next frame
    // reuse it instead of allocating.
    void Frame()
    {
        CommandBuffer* given = m_Buffer;
        SceneBackendBuffers* frame = m_Scene->ProcessBuffers(&given, 1, nullptr);
        m_Scene->ExecuteBackendBuffers(frame, nullptr);
        frame->Release();
    }

    HostAllocator m_Host;
    RecordingLogHandler m_Log;
    QuietBackend m_Backend;
    LibraryImpl* m_Library = nullptr;
    SceneImpl* m_Scene = nullptr;
    CommandBufferImpl* m_Buffer = nullptr;
    int m_NativeTarget = 0;
};

TEST_F(SteadyFrameHeapTest, ASteadyFrameNeverCallsTheGlobalOperatorNew)
{
    m_Buffer = NewCommandBuffer(256, nullptr, nullptr, LibraryCommandBufferSettings(0), 0, -1);
    ASSERT_NE(m_Buffer, nullptr);
    m_Buffer->Clear(Color{}, false);
    for (uint32_t i = 0; i < 300; ++i) {
        Paint paint;
        paint.PaintColor = Color{1.0f, float(i % 256) / 255.0f, 0.5f, 0.25f};
        m_Buffer->FillRect(Rect{float(i % 40) * 12.0f, float(i / 40) * 16.0f, 0, 10.5f, 12.25f}, paint);
    }
    // One frame per geometry ring entry and constant slot fills the pools.
    for (int warm = 0; warm < 8; ++warm)
        Frame();
    // Taken after warm-up, so the check below counts only the two armed frames.
    const uint32_t framesBefore = m_Backend.Frames;
    // Cleared so that only messages from the measured frames are seen by the final check.
    m_Log.Clear();
    // Armed only around the frames; the counter is disarmed before any EXPECT runs, so the checks'
    // own allocations are not counted.
    testing::ArmGlobalNewCounter(true);
    Frame();
    Frame();
    testing::ArmGlobalNewCounter(false);
    EXPECT_EQ(testing::GlobalNewCalls(), 0u);
    EXPECT_EQ(m_Backend.Frames, framesBefore + 2);
    EXPECT_TRUE(m_Log.Texts().empty());
}

// Tessellation runs inside frame processing: its sort must not borrow a
// buffer from the C++ heap either.
TEST_F(SteadyFrameHeapTest, FillTessellationNeverCallsTheGlobalOperatorNew)
{
    SharedPathData* path = SharedPathData::Create(0);
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(path->Reserve(256));
    for (uint32_t contour = 0; contour < 3; ++contour) {
        const float offset = float(contour) * 7.0f;
        path->AppendMoveTo(Vec2{offset, offset});
        for (uint32_t i = 1; i < 40; ++i)
            path->AppendLineTo(Vec2{offset + float((i * 37) % 101), offset + float((i * 53) % 89)});
        path->AppendClose();
    }
    TessellationRequest request;
    request.FillRule = 1;
    TessellationOutput output;
    // This first run, outside the counter, sizes the output's storage; the armed run below must
    // reuse it.
    ASSERT_TRUE(TessellatePathGeometry(*path, request, true, output));
    testing::ArmGlobalNewCounter(true);
    const bool tessellated = TessellatePathGeometry(*path, request, true, output);
    testing::ArmGlobalNewCounter(false);
    EXPECT_TRUE(tessellated);
    EXPECT_FALSE(output.Indices.Empty());
    EXPECT_EQ(testing::GlobalNewCalls(), 0u);
    // Released by hand, since the fixture's TearDown releases only the command buffer, scene and
    // library.
    path->Release();
}

} // namespace
} // namespace mirzel
