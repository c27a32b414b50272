// The fixed shape scene drawn through the whole library onto the back end
// (OpenGL, or Direct3D 11 in its device tests) and held to OpenGL's
// read-back of the same frames: each shape alone, then the whole scene.
#include "support/FakeBackendFixture.h"
#include "support/RecordedScene.h"
#include "support/ShadingBackendTest.h"

#include "core/LibraryImpl.h"
#include "scene/SceneImpl.h"

#include <mirzel/RenderingLibrary.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <algorithm>
#include <vector>

namespace mirzel {
namespace {

class SceneTableFrameTest : public testing::ShadingBackendTest {
protected:
    static constexpr uint32_t SceneWidth = 160;
    static constexpr uint32_t SceneHeight = 96;

    void SetUp() override
    {
        testing::ShadingBackendTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        RenderingLibraryParams params;
        params.Allocator = &m_Library.Allocator;
        params.LogHandler = &m_LibraryLog;
        params.LogLevel = Logging::Warning;
        m_Rendering = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
        ASSERT_NE(m_Rendering, nullptr);
        m_Rendering->AttachBackend(m_Backend.get());
        m_Scene = m_Rendering->CreateScene(nullptr);
        ASSERT_NE(m_Scene, nullptr);

        void* target = MakeUserTarget(SceneWidth, SceneHeight);
        ASSERT_NE(target, nullptr);
        TextureDesc desc = testing::Texture(SceneWidth, SceneHeight, PixelFormat::RGBA8);
        desc.RenderTarget = 1;
        desc.ContentWidth = SceneWidth;
        desc.ContentHeight = SceneHeight;
        m_Scene->SetUserRenderTarget(target, desc, nullptr, DepthStencilDesc{});
    }

    void TearDown() override
    {
        if (m_Scene)
            m_Scene->Destroy();
        if (m_Rendering)
            m_Rendering->Uninitialize();
        // The back end still frees through the test's allocator.
        SetLibraryAllocator(&m_Library.Allocator);
        testing::ShadingBackendTest::TearDown();
    }

    // Clears to transparent, records the shapes (and the scene's images when
    // they draw one) in one buffer, executes it and reads the target back.
    void DrawShapes(const std::vector<testing::SceneShape>& shapes)
    {
        const bool drawsImages = std::any_of(shapes.begin(), shapes.end(), [](const testing::SceneShape& shape) {
            return shape.Kind == testing::SceneShapeKind::Image;
        });
        const std::vector<testing::SceneImage> images =
            drawsImages ? testing::SceneTableImages() : std::vector<testing::SceneImage>{};
        CommandBuffer* buffer = Library::CreateBuffer(4096, 0, CommandBuffer::NoOptions);
        ASSERT_NE(buffer, nullptr);
        buffer->Clear(Color{.Alpha = 0.0f}, false);
        const std::vector<Image> names = testing::RecordSceneImages(*buffer, images);
        for (const testing::SceneShape& shape : shapes)
            testing::RecordShape(*buffer, shape, names);
        m_Scene->ExecuteBuffers(&buffer, 1, nullptr);
        buffer->Release();
        ReadTarget(m_Scene->UserTarget().Target.ColorId, SceneWidth, SceneHeight);
    }

    testing::RecordingLogHandler m_LibraryLog;
    LibraryImpl* m_Rendering = nullptr;
    SceneImpl* m_Scene = nullptr;
};

TEST_F(SceneTableFrameTest, EachShapeAloneAndTheWholeSceneDrawAsOnOpenGL)
{
    const std::vector<testing::SceneShape> rows = testing::SceneRows();
    for (const testing::SceneShape& shape : rows)
        DrawShapes({shape});
    DrawShapes(rows);
    for (const auto& message : m_LibraryLog.Messages())
        ADD_FAILURE() << "library: " << message.Text;
    EXPECT_TRUE(m_Log.Messages.empty());
}

} // namespace
} // namespace mirzel
