/*
 * Checks that a frame the host processes and then releases without executing still delivers the
 * creation of its geometry buffers to the back end before later frames map or bind them.
 * UseBeforeCreation replays the recording back end's call log in order, collecting vertex and
 * index buffer ids from each resource submission's create commands. It then reports every map call
 * and every index-buffer bind in a rendering submission whose id had not been created by that
 * point. The test runs one unexecuted frame followed by nine executed ones and expects no such
 * reports.
 */
#include "SceneTestSupport.h"

#include "stream/BackendCommandHeader.h"
#include "stream/BackendCommandTypes.h"
#include "stream/RenderingCommandPayloads.h"
#include "stream/ResourceCommandPayloads.h"

#include <cstring>
#include <set>

// Frames that the host processes and then releases without executing them.

namespace mirzel {
namespace {

using testing::RecordingBackend;
using testing::SceneTest;
using testing::TargetTextureDesc;

// Copies a payload struct out of a recorded stream at the offset held in its header; the memcpy
// avoids reading a struct straight from an arbitrarily aligned byte buffer.
template <class Payload>
Payload Read(const RecordingBackend::StreamCopy& view, uint64_t header)
{
    Payload payload;
    std::memcpy(&payload, view.Payload.data() + CommandHeaderOffset(header), sizeof(payload));
    return payload;
}

// Replays the back end's calls in order and reports every map or index
// bind of a buffer that no resource command had created before it.
std::vector<std::string> UseBeforeCreation(const RecordingBackend& backend)
{
    std::set<uint32_t> vertexBuffers;
    std::set<uint32_t> indexBuffers;
    std::vector<std::string> faults;
    size_t resources = 0;
    size_t rendering = 0;
    // Submissions are matched to calls by counting them in log order, so each resource or
    // rendering call must have a recorded submission at the same index; at() throws otherwise.
    for (const std::string& call : backend.Calls) {
        if (call.rfind("ExecuteResourceCommands", 0) == 0) {
            for (const RecordingBackend::StreamCopy& view : backend.ResourceSubmissions.at(resources++).Views) {
                for (uint64_t header : view.Headers) {
                    const uint32_t type = CommandHeaderType(header);
                    if (type == BRC_CreateVertexBuffer)
                        vertexBuffers.insert(Read<CreateVertexBufferPayload>(view, header).VertexBufferId);
                    else if (type == BRC_CreateIndexBuffer)
                        indexBuffers.insert(Read<CreateIndexBufferPayload>(view, header).IndexBufferId);
                }
            }
        } else if (call == "ExecuteRenderingCommands") {
            for (const RecordingBackend::StreamCopy& view : backend.RenderingSubmissions.at(rendering++).Views) {
                for (uint64_t header : view.Headers) {
                    if (CommandHeaderType(header) != BC_SetIndexBuffer)
                        continue;
                    const uint32_t id = Read<SetIndexBufferPayload>(view, header).IndexBufferId;
                    if (!indexBuffers.count(id))
                        faults.push_back("bind of index buffer " + std::to_string(id));
                }
            }
        } else if (call.rfind("MapVertexBuffer ", 0) == 0) {
            // 16 is the length of "MapVertexBuffer " with its space, so only the id text is
            // parsed.
            if (!vertexBuffers.count(uint32_t(std::stoul(call.substr(16)))))
                faults.push_back(call);
        } else if (call.rfind("MapIndexBuffer ", 0) == 0) {
            // 15 is the length of "MapIndexBuffer " with its space.
            if (!indexBuffers.count(uint32_t(std::stoul(call.substr(15)))))
                faults.push_back(call);
        }
    }
    return faults;
}

TEST_F(SceneTest, GeometryBuffersOfAFrameReleasedUnexecutedStillReachTheBackEnd)
{
    int native = 0;
    m_Scene->SetUserRenderTarget(&native, TargetTextureDesc(320, 200), nullptr, DepthStencilDesc{});
    CommandBufferImpl* buffer = Make();
    Paint paint;
    paint.PaintColor = Color{1.0f, 0.5f, 0.25f, 1.0f};
    buffer->FillRect(Rect{10.0f, 10.0f, 0.0f, 50.0f, 40.0f}, paint);

    // The first frame is processed and released unexecuted; any buffers it created must still have
    // their creation submitted before the nine executed frames below use them.
    Process({buffer})->Release();
    for (int frame = 0; frame < 9; ++frame) {
        SceneBackendBuffers* processed = Process({buffer});
        m_Scene->ExecuteBackendBuffers(processed, nullptr);
        processed->Release();
    }
    EXPECT_EQ(UseBeforeCreation(m_Backend), std::vector<std::string>{});
    // Only the nine executed frames submit rendering commands; the released frame adds none.
    EXPECT_EQ(m_Backend.RenderingSubmissions.size(), 9u);
    EXPECT_EQ(CountLogged("Unable"), 0u);
}

} // namespace
} // namespace mirzel
