/*
 * Checks that frames a scene processed but released without ExecuteBackendBuffers do not lose
 * their resource work: geometry buffers, composition textures and texture updates made for such a
 * frame must still reach the back end before any later frame uses them. Two replay helpers walk
 * RecordingBackend's Calls log in order, pair each execute call with the next recorded submission,
 * and collect every id used before a resource command created it. Other tests drive the library's
 * unexecuted-frame notes through TakeUnexecutedFrame and NoteUnexecutedFrame, including for a
 * scene destroyed before or after its frame's release.
 */
#include "SceneTestSupport.h"

#include "stream/BackendCommandHeader.h"
#include "stream/BackendCommandTypes.h"
#include "stream/RenderingCommandPayloads.h"
#include "stream/ResourceCommandPayloads.h"

#include <cstring>
#include <memory>
#include <set>

// Frames that the host processes and then releases without executing them.

namespace mirzel {
namespace {

using testing::RecordingBackend;
using testing::SceneTest;
using testing::TargetTextureDesc;

// Copies the payload struct out of a recorded stream at the byte offset packed into the command
// header; memcpy keeps the read free of alignment and aliasing concerns.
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
    // Each execute call consumes the next entry of its submission list, so this replay relies on
    // Calls and both submission vectors being recorded in the same order; .at throws if calls
    // outnumber submissions.
    size_t resources = 0;
    size_t rendering = 0;
    for (const std::string& call : backend.Calls) {
        // rfind at position 0 is a prefix test, so the resource call's log text may carry more
        // after its name, while the rendering call is matched exactly.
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
                    // A bind counts as a fault only when no earlier resource submission created
                    // that id.
                    if (!indexBuffers.count(id))
                        faults.push_back("bind of index buffer " + std::to_string(id));
                }
            }
        } else if (call.rfind("MapVertexBuffer ", 0) == 0) {
            // substr(16) skips "MapVertexBuffer " (15 letters and a space), so "MapVertexBuffer 3"
            // parses to id 3; the index form below skips 15 characters the same way.
            if (!vertexBuffers.count(uint32_t(std::stoul(call.substr(16)))))
                faults.push_back(call);
        } else if (call.rfind("MapIndexBuffer ", 0) == 0) {
            if (!indexBuffers.count(uint32_t(std::stoul(call.substr(15)))))
                faults.push_back(call);
        }
    }
    return faults;
}

TEST_F(SceneTest, GeometryBuffersOfAFrameReleasedUnexecutedStillReachTheBackEnd)
{
    // Only this variable's address is passed as the native target.
    int native = 0;
    m_Scene->SetUserRenderTarget(&native, TargetTextureDesc(320, 200), nullptr, DepthStencilDesc{});
    CommandBufferImpl* buffer = Make();
    Paint paint;
    paint.PaintColor = Color{1.0f, 0.5f, 0.25f, 1.0f};
    buffer->FillRect(Rect{10.0f, 10.0f, 0.0f, 50.0f, 40.0f}, paint);

    // The first processing is released without execution; the nine executed frames that follow
    // must still find its buffer creations before they map or bind them.
    Process({buffer})->Release();
    for (int frame = 0; frame < 9; ++frame) {
        SceneBackendBuffers* processed = Process({buffer});
        m_Scene->ExecuteBackendBuffers(processed, nullptr);
        processed->Release();
    }
    EXPECT_EQ(UseBeforeCreation(m_Backend), std::vector<std::string>{});
    // Only executed frames submit rendering commands, so nine, not ten.
    EXPECT_EQ(m_Backend.RenderingSubmissions.size(), 9u);
    EXPECT_EQ(CountLogged("Unable"), 0u);
}

TEST_F(SceneTest, AFrameReleasedAfterItsSceneIsDestroyedLeavesNothingNoted)
{
    CommandBufferImpl* buffer = Make();
    Paint paint;
    buffer->FillRect(Rect{0.0f, 0.0f, 0.0f, 8.0f, 8.0f}, paint);
    CommandBuffer* given[] = {buffer};
    // Released before and after its scene's end: neither frame's scene is
    // left for an execution to carry its commands, whatever its order.
    for (const bool releaseFirst : {true, false}) {
        // Each pass uses a fresh scene, so the note checked below can belong only to this pass's
        // frame.
        SceneImpl* gone = m_Library->CreateScene(nullptr);
        ASSERT_NE(gone, nullptr);
        const uint32_t goneId = gone->Id();
        SceneBackendBuffers* frame = gone->ProcessBuffers(given, 1, nullptr);
        ASSERT_NE(frame, nullptr);
        if (releaseFirst)
            frame->Release();
        gone->Destroy();
        if (!releaseFirst)
            frame->Release();
        uint64_t processing = 0;
        // Whichever order release and destruction take, the destroyed scene's id must have no
        // unexecuted frame left to take.
        EXPECT_FALSE(m_Library->TakeUnexecutedFrame(goneId, UINT64_MAX, processing)) << "released first: " << releaseFirst;
    }
    // The fixture's own scene still processes and executes normally afterwards, giving exactly one
    // rendering submission.
    SceneBackendBuffers* processed = Process({buffer});
    m_Scene->ExecuteBackendBuffers(processed, nullptr);
    processed->Release();
    EXPECT_EQ(m_Backend.RenderingSubmissions.size(), 1u);
}

TEST_F(SceneTest, AFrameReleasedUnexecutedLeavesItsSceneCommandsToAnExecutionProcessedAfterIt)
{
    CommandBufferImpl* buffer = Make();
    Paint paint;
    buffer->FillRect(Rect{0.0f, 0.0f, 0.0f, 8.0f, 8.0f}, paint);
    // Two frames processed in order; only the later one is dropped.
    SceneBackendBuffers* earlier = Process({buffer});
    SceneBackendBuffers* dropped = Process({buffer});
    ASSERT_NE(earlier, nullptr);
    ASSERT_NE(dropped, nullptr);
    const uint64_t droppedId = dropped->FrameId;
    dropped->Release();
    // The earlier frame still draws with what the dropped one's end releases.
    m_Scene->ExecuteBackendBuffers(earlier, nullptr);
    earlier->Release();
    uint64_t processing = 0;
    // After the earlier frame executes, the library reports the dropped frame as unexecuted and
    // writes its frame id to the out-parameter.
    ASSERT_TRUE(m_Library->TakeUnexecutedFrame(m_Scene->Id(), UINT64_MAX, processing));
    EXPECT_EQ(processing, droppedId);
    // The next frame's execution carries them.
    m_Library->NoteUnexecutedFrame(m_Scene->Id(), droppedId);
    SceneBackendBuffers* later = Process({buffer});
    m_Scene->ExecuteBackendBuffers(later, nullptr);
    later->Release();
    EXPECT_FALSE(m_Library->TakeUnexecutedFrame(m_Scene->Id(), UINT64_MAX, processing));
}

// Every render target a frame drew into (colour ids) that no resource
// command had created or wrapped before it.
std::vector<uint32_t> TargetsBeforeCreation(const RecordingBackend& backend)
{
    // Colour ids count as created once a CreateTexture, CreateTextureWithData or
    // WrapUserRenderTarget command names them.
    std::set<uint32_t> textures;
    std::vector<uint32_t> faults;
    size_t resources = 0;
    size_t rendering = 0;
    for (const std::string& call : backend.Calls) {
        if (call.rfind("ExecuteResourceCommands", 0) == 0) {
            for (const RecordingBackend::StreamCopy& view : backend.ResourceSubmissions.at(resources++).Views) {
                for (uint64_t header : view.Headers) {
                    const uint32_t type = CommandHeaderType(header);
                    if (type == BRC_CreateTexture)
                        textures.insert(Read<CreateTexturePayload>(view, header).TextureId);
                    else if (type == BRC_CreateTextureWithData)
                        textures.insert(Read<CreateTextureWithDataPayload>(view, header).TextureId);
                    else if (type == BRC_WrapUserRenderTarget)
                        textures.insert(Read<WrapUserRenderTargetPayload>(view, header).ColorTextureId);
                }
            }
        } else if (call == "ExecuteRenderingCommands") {
            for (const RecordingBackend::StreamCopy& view : backend.RenderingSubmissions.at(rendering++).Views) {
                for (uint64_t header : view.Headers) {
                    const uint32_t type = CommandHeaderType(header);
                    if (type != BC_SetRenderTarget && type != BC_SetRenderTargetAndClear &&
                        type != BC_SetRenderTargetClearDeferResolve)
                        continue;
                    // Every form names the colour target first.
                    const uint32_t id = Read<SetRenderTargetPayload>(view, header).ColorTextureId;
                    // A colour id of InvalidBackendId names no texture and is not reported.
                    if (id != InvalidBackendId && !textures.count(id))
                        faults.push_back(id);
                }
            }
        }
    }
    return faults;
}

TEST_F(SceneTest, CompositionTexturesMadeByAFrameReleasedUnexecutedStillReachTheBackEnd)
{
    int native = 0;
    m_Scene->SetUserRenderTarget(&native, TargetTextureDesc(320, 200), nullptr, DepthStencilDesc{});
    CommandBufferImpl* buffer = Make();
    Paint paint;
    paint.PaintColor = Color{0.25f, 0.5f, 1.0f, 1.0f};
    buffer->FillRect(Rect{0.0f, 0.0f, 0.0f, 20.0f, 20.0f}, paint);
    // The sublayer gives the frame composed content drawn into a target of its own, so the check
    // below covers targets as well as geometry.
    auto* composed = static_cast<CommandBufferImpl*>(buffer->CreateSubBuffer(64, SublayerDesc{}, false));
    composed->FillRect(Rect{0.0f, 0.0f, 0.0f, 5.0f, 5.0f}, paint);
    composed->SetCompositionBounds(7, Rect{0.0f, 0.0f, 0.0f, 5.0f, 5.0f});
    composed->EndSublayer(Matrix4{});

    // As above, the first frame is dropped and the three later executions must draw only into
    // targets made by earlier resource commands.
    Process({buffer})->Release();
    for (int frame = 0; frame < 3; ++frame) {
        SceneBackendBuffers* processed = Process({buffer});
        m_Scene->ExecuteBackendBuffers(processed, nullptr);
        processed->Release();
    }
    ASSERT_EQ(m_Backend.RenderingSubmissions.size(), 3u);
    EXPECT_EQ(TargetsBeforeCreation(m_Backend), std::vector<uint32_t>{});
    EXPECT_EQ(UseBeforeCreation(m_Backend), std::vector<std::string>{});
    EXPECT_EQ(CountLogged("Unable"), 0u);
}

// Reads the texels of each texture update while the back end executes it,
// which is as long as they must live.
class UpdateReadingBackend : public RecordingBackend {
public:
    std::vector<std::vector<uint8_t>> Texels; // region 0 of each update, RGBA8

    // The base call still records the submission; the texels are copied afterwards, while the
    // update's pointers are still valid.
    void ExecuteResourceCommands(const BackendBufferView* views, uint32_t viewCount, uint32_t phase) override
    {
        RecordingBackend::ExecuteResourceCommands(views, viewCount, phase);
        for (uint32_t v = 0; v < viewCount; ++v) {
            for (uint32_t i = 0; i < views[v].CommandCount; ++i) {
                const uint64_t header = views[v].Headers[i];
                if (CommandHeaderType(header) != BRC_UpdateTexture)
                    continue;
                UpdateTexturePayload update;
                std::memcpy(&update, views[v].Payload + CommandHeaderOffset(header), sizeof(update));
                // A failing ASSERT_ here returns only from this override, after gtest has recorded
                // the failure.
                ASSERT_NE(update.Update, nullptr);
                ASSERT_EQ(update.Update->RegionCount, 1u);
                const TextureRegion& region = update.Update->Regions[0];
                const auto* texels = static_cast<const uint8_t*>(update.Update->Data[0]);
                ASSERT_NE(texels, nullptr);
                // Region bytes are width times height times 4 for RGBA8, so the 4 by 4 update
                // below yields 64 bytes.
                Texels.emplace_back(texels, texels + (region.Right - region.Left) * (region.Bottom - region.Top) * 4);
            }
        }
    }
};

TEST(UnexecutedFrameTest, TextureUpdatesOfAFrameReleasedUnexecutedReachTheBackEndWithTheirTexels)
{
    // A library of its own, with a counting allocator and a trace-level log, lets the test check
    // the log text and that every block is returned at the end.
    testing::CountingAllocator allocator;
    testing::RecordingLogHandler log;
    UpdateReadingBackend backend;
    RenderingLibraryParams params;
    params.Allocator = &allocator;
    params.LogHandler = &log;
    params.LogLevel = Logging::Trace;
    auto* library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
    ASSERT_NE(library, nullptr);
    library->AttachBackend(&backend);
    SceneImpl* scene = library->CreateScene(nullptr);
    ASSERT_NE(scene, nullptr);
    const auto make = [] { return NewCommandBuffer(256, nullptr, nullptr, LibraryCommandBufferSettings(0), 0, -1); };
    const auto run = [&](CommandBufferImpl* buffer, bool execute) {
        CommandBuffer* given[] = {buffer};
        SceneBackendBuffers* frame = scene->ProcessBuffers(given, 1, nullptr);
        ASSERT_NE(frame, nullptr);
        if (execute)
            scene->ExecuteBackendBuffers(frame, nullptr);
        frame->Release();
    };

    ImageDescription desc;
    desc.Width = 4;
    desc.Height = 4;
    desc.ContentWidth = 4;
    desc.ContentHeight = 4;
    desc.MipLevels = 1;
    // 64 bytes fill a 4 by 4 RGBA8 image; i * 3 + 1 gives distinct nonzero bytes, so a shifted or
    // zeroed copy would not match.
    std::vector<uint8_t> pixels(64);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 3 + 1);
    const std::vector<uint8_t> expected = pixels;
    CommandBufferImpl* first = make();
    first->CreateImage(Image{1}, desc);
    first->UpdateImage(Image{1}, pixels.data(), uint32_t(pixels.size()), true);
    // The first frame creates and updates the image but is released without execution.
    run(first, false);
    // The host's block is its own again once the call copied it.
    std::fill(pixels.begin(), pixels.end(), uint8_t(0xee));
    CommandBufferImpl* second = make();
    Paint paint;
    second->FillRect(Rect{0.0f, 0.0f, 0.0f, 4.0f, 4.0f}, paint);
    // Executing the second frame must carry the first frame's update, with the texels as they were
    // when UpdateImage was called, not the 0xee fill.
    run(second, true);

    ASSERT_EQ(backend.Texels.size(), 1u);
    EXPECT_EQ(backend.Texels[0], expected);
    for (const std::string& text : log.Texts()) {
        EXPECT_EQ(text.find("not supported yet"), std::string::npos) << text;
        EXPECT_EQ(text.find("Unable"), std::string::npos) << text;
    }
    first->Release();
    second->Release();
    scene->Destroy();
    library->Uninitialize();
    // Teardown must return every block the library took from the counting allocator.
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

} // namespace
} // namespace mirzel
