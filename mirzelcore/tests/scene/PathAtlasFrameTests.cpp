/*
 * Checks that a small path fill drawn through the path atlas is rasterised into the atlas inside a
 * single debug group. PathAtlasFrameTest turns the atlas on with size 512 and cells of 128, and
 * attaches a native target after the base SetUp. The test fills one 20 by 20 rectangle and
 * processes it into a single frame list. It then walks the command stream, reading the name of
 * every pushed debug group and, for the atlas group, counting draw commands up to the matching
 * pop.
 */
#include "SceneTestSupport.h"
#include "StateTestSupport.h"

#include "scene/FrameDrawLists.h"
#include "stream/BackendCommandTypes.h"

#include <mirzel/Path.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <string>

// A frame whose small path fills are drawn through the path atlas.

namespace mirzel {
namespace {

class PathAtlasFrameTest : public testing::CapturedTargetTest {
protected:
    void ConfigureLibrary(RenderingLibraryParams& params) const override
    {
        params.UsePathAtlas = 1;
        params.PathAtlasSize = 512;
        params.PathAtlasCellSize = 128;
    }
    void SetUp() override
    {
        CapturedTargetTest::SetUp();
        AttachTarget(&m_NativeTarget);
    }

    int m_NativeTarget = 0;
};

// The atlas pages are drawn inside one debug group of their own, closed
// before the frame's target draws the atlas.
TEST_F(PathAtlasFrameTest, TheAtlasIsPreparedInsideItsDebugGroup)
{
    Path* path = Path::Create();
    path->Rect(Rect{10, 10, 0, 20, 20});
    CommandBufferImpl* buffer = Make();
    ASSERT_TRUE(buffer->FillPath(path, Paint{}));
    path->Release();
    SceneBackendBuffers* frame = Process({buffer});
    ASSERT_EQ(frame->FrameLists.Size(), 1u);
    const BackendBufferView view = frame->FrameLists[0]->Commands.View();
    const std::vector<std::string> stream = testing::Describe(frame->FrameLists[0]->Commands);
    std::vector<std::string> groups;
    for (uint32_t i = 0; i < view.CommandCount; ++i) {
        if (CommandHeaderType(view.Headers[i]) != BC_PushDebugGroup)
            continue;
        const std::vector<uint8_t> payload = testing::CommandPayload(view, i);
        // The group name starts eight bytes into the push command's payload.
        groups.emplace_back(reinterpret_cast<const char*>(payload.data() + 8));
        if (groups.back() != "Prepare atlas paths")
            continue;
        uint32_t draws = 0;
        uint32_t end = i + 1;
        // Scans to the first pop after the push and counts the commands whose description starts
        // with Draw.
        for (; end < view.CommandCount && CommandHeaderType(view.Headers[end]) != BC_PopDebugGroup; ++end)
            draws += stream[end].rfind("Draw", 0) == 0 ? 1 : 0;
        // If no pop is found, end equals the command count and this check fails.
        EXPECT_LT(end, view.CommandCount) << "closed";
        EXPECT_GT(draws, 0u) << "the atlas draws are inside";
    }
    EXPECT_EQ(std::count(groups.begin(), groups.end(), "Prepare atlas paths"), 1);
    EXPECT_EQ(CountLogged("Unable to get path atlas"), 0u);
    frame->Release();
}

} // namespace
} // namespace mirzel
