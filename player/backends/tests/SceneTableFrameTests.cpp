// The fixed shape scene drawn through the whole library onto the back end
// (OpenGL, or Direct3D 11 in its device tests) and held to OpenGL's
// read-back of the same frames: each shape alone, then the whole scene.
#include "support/FakeBackendFixture.h"
#include "support/LibrarySceneOnDevice.h"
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

class SceneTableFrameTest : public testing::LibrarySceneOnDevice<testing::ShadingBackendTest> {
protected:
    static constexpr uint32_t SceneWidth = 160;
    static constexpr uint32_t SceneHeight = 96;

    void SetUp() override
    {
        testing::LibrarySceneOnDevice<testing::ShadingBackendTest>::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        StartLibrary(SceneWidth, SceneHeight);
    }

    void TearDown() override
    {
        StopLibrary();
        testing::LibrarySceneOnDevice<testing::ShadingBackendTest>::TearDown();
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
