/*
 * Tests SubmitFrame, which hands one processed frame to the backend. Covered are the phases of
 * resource commands, timing queries, texture state transitions, mapping and unmapping of geometry
 * buffers, capture delivery, and the release of scene resources at a processing's end. TestScene
 * implements SubmissionScene with public fields that tests fill and inspect. The fixture builds a
 * library over a counting allocator and a RecordingBackend and registers scene 3. Execute submits
 * a frame and releases it, and assertions compare the backend's recorded calls and submissions.
 */
#include "ResourceTestSupport.h"

#include "backend/BackendCommandContext.h"
#include "backend/PipelineShaders.h"
#include "core/LibraryImpl.h"
#include "resources/ScratchTextureManager.h"
#include "scene/FrameSubmission.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SubmissionScene.h"
#include "stream/ShaderFormats.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "text/GlyphDrawer.h"

#include <mirzel/BackendCapture.h>
#include <mirzel/testing/RecordingBackend.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingBackend;

// The scene side of an execution: resource commands keyed by processing
// number, a geometry ring entry and a timing queue.
class TestScene final : public SubmissionScene {
public:
    uint32_t SceneId() const override { return 3; }
    GpuTimingQueryFifo& TimingQueries() override { return Queries; }
    // Each take moves the buffer out, so commands a test writes into Target or Keyed are submitted
    // by the next frame that takes them.
    BackendResourceBuffer TakeTargetResourceCommands(uint64_t) override { return std::move(Target); }
    BackendResourceBuffer TakeKeyedResourceCommands(uint64_t) override { return std::move(Keyed); }
    // Records the processing number of each release; a frame made by Frame() releases 11.
    void ReleaseTargetResourceCommands(uint64_t processing) override { Released.push_back(processing); }
    GeometryBufferSet* GeometrySet(uint32_t) override { return &Geometry; }
    // The receiver is handed out once, then stays null until a test sets another.
    BackendCaptureReceiver* TakeBackendCaptureReceiver() override { return std::exchange(CaptureReceiver, nullptr); }
    // Records the receiver and view count. When a backend is linked, it also logs a call so the
    // delivery's place among backend calls can be checked.
    void DeliverBackendCapture(BackendCaptureReceiver& receiver, const BackendBufferView*, uint32_t viewCount,
                               const ConstantBufferUpdate*, uint32_t) override
    {
        Deliveries.push_back(&receiver);
        DeliveredViewCounts.push_back(viewCount);
        if (Backend)
            Backend->Calls.push_back("DeliverBackendCapture");
    }

    GpuTimingQueryFifo Queries;
    BackendResourceBuffer Target;
    BackendResourceBuffer Keyed;
    GeometryBufferSet Geometry;
    std::vector<uint64_t> Released;
    BackendCaptureReceiver* CaptureReceiver = nullptr;
    std::vector<BackendCaptureReceiver*> Deliveries;
    std::vector<uint32_t> DeliveredViewCounts;
    RecordingBackend* Backend = nullptr;
};

class NullReceiver final : public BackendCaptureReceiver {
public:
    void Deliver(CaptureBytes*) override { }
};

class FrameSubmissionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderingLibraryParams params;
        params.Allocator = &m_Allocator;
        params.LogHandler = &m_Handler;
        params.LogLevel = Logging::Trace;
        // Trace logging means the later checks on m_Handler see every message the library writes.
        m_Library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
        ASSERT_NE(m_Library, nullptr);
        m_Library->AttachBackend(&m_Backend);
        m_Scene = std::make_unique<TestScene>();
        // Both the texture manager and the scratch manager must know scene 3 before frames for it
        // are submitted.
        m_Library->GetTextureManager().AddScene(m_Scene->SceneId());
        m_Library->GetScratchTextureManager()->RegisterScene(m_Scene->SceneId());
        // Calls and messages from initialization are cleared so each test sees only its own.
        m_Backend.Calls.clear();
        m_Handler.Clear();
    }
    void TearDown() override
    {
        // The scene is destroyed before the library. The outstanding check then proves every
        // allocation made on m_Allocator was freed.
        m_Scene.reset();
        m_Library->Uninitialize();
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    // A frame of `lists` command lists, each drawing once.
    SceneBackendBuffers* Frame(uint32_t lists, bool statistics, uint32_t tag = 0)
    {
        SceneBackendBuffers* frame = CreateSceneBackendBuffers();
        frame->FrameId = 11;
        for (uint32_t i = 0; i < lists; ++i) {
            // Each list holds one DrawIndexed and one SetRenderTarget. Two lists therefore give 4
            // backend commands, 2 draw calls and 2 target binds.
            FrameDrawLists* drawLists = LibraryNew<FrameDrawLists>();
            drawLists->Commands.DrawIndexed(6, 0, 0);
            drawLists->Commands.SetRenderTarget(1, InvalidBackendId);
            EXPECT_TRUE(frame->FrameLists.PushBack(drawLists));
        }
        if (statistics) {
            // The statistics carry the caller's tag as FrameNumber and 77 recorded commands, which
            // submission copies into the caller's output.
            frame->Statistics = LibraryNew<FrameStatistics>();
            *frame->Statistics = FrameStatistics{};
            frame->Statistics->FrameNumber = tag;
            frame->Statistics->RecordedCommands = 77;
        }
        return frame;
    }

    void Execute(SceneBackendBuffers* frame, FrameStatistics* out = nullptr)
    {
        // The frame is always released after submission, so no test reuses one.
        SubmitFrame(*m_Library, *m_Scene, frame, out);
        frame->Release();
    }

    testing::CountingAllocator m_Allocator;
    testing::RecordingLogHandler m_Handler;
    RecordingBackend m_Backend;
    LibraryImpl* m_Library = nullptr;
    std::unique_ptr<TestScene> m_Scene;
};

TEST_F(FrameSubmissionTest, AFrameWithoutWorkOnlyRunsResourceCommands)
{
    // A frame with no lists and no pending resources reaches the backend not at all.
    Execute(Frame(0, false));
    EXPECT_THAT(m_Backend.Calls, IsEmpty());

    m_Library->CreateLibrarySamplers();
    m_Scene->Keyed.DestroyTexture(4);
    // With samplers created and a keyed destroy pending, both resource phases run but no rendering
    // does. Each of the two frames, including the first with no backend calls, releases its target
    // commands under FrameId 11.
    Execute(Frame(0, false));
    EXPECT_THAT(m_Backend.Calls, ElementsAre("ExecuteResourceCommands 0", "ExecuteResourceCommands 1"));
    EXPECT_THAT(m_Scene->Released, ElementsAre(11u, 11u));
}

TEST_F(FrameSubmissionTest, CallOrderOfAFrameWithWork)
{
    // A pipeline made while the frame was processed elsewhere reaches the
    // back end in phase 0, before the commands that use it.
    BackendCommandContext context;
    // Requesting the ellipse pipeline through a command context makes the library create it. That
    // creation is what later appears in phase 0.
    context.SetLibrary(&m_Library->Pipelines());
    PipelineStateDesc desc = m_Library->Pipelines().Table().Get(EllipsePipeline);
    context.State().SetPipelineDesc(desc);
    context.State().ApplyRequestedState();
    m_Scene->Target.DestroyTexture(9);

    SceneBackendBuffers* frame = Frame(2, true, 40);
    frame->NameCommands = LibraryNew<BackendResourceBuffer>();
    frame->NameCommands->SetTextureName(1, "name");
    frame->ReleaseCommands = LibraryNew<BackendResourceBuffer>();
    frame->ReleaseCommands->DestroyTexture(2);
    FrameStatistics out{};
    Execute(frame, &out);
    // Phase 0 resources run first. The timing query then wraps the rendering and is polled before
    // EndCommands, and phase 1, holding the release commands, runs last.
    EXPECT_THAT(m_Backend.Calls, ElementsAre("ExecuteResourceCommands 0", "BeginTimingQuery 1", "BeginCommands",
                                             "ExecuteRenderingCommands", "EndTimingQuery 1", "GetTimingQueryResult 1",
                                             "EndCommands", "ExecuteResourceCommands 1"));
    ASSERT_EQ(m_Backend.ResourceSubmissions.size(), 2u);
    // Scene target commands, then the library's (with the pipeline), then names.
    const auto& phase0 = m_Backend.ResourceSubmissions[0].Views;
    // Three phase-0 views: scene target commands, the library's commands with the pipeline
    // creation second, and the name commands.
    ASSERT_EQ(phase0.size(), 3u);
    EXPECT_EQ(CommandHeaderType(phase0[1].Headers[0]), uint32_t(BRC_CreatePipelineState));
    EXPECT_EQ(m_Backend.ResourceSubmissions[1].Views.size(), 1u);
    ASSERT_EQ(m_Backend.RenderingSubmissions.size(), 1u);
    EXPECT_EQ(m_Backend.RenderingSubmissions[0].Views.size(), 2u);
    // Two lists of two commands each give 4 commands, 2 draws and 2 target binds. The 77 recorded
    // commands come through from the frame's statistics.
    EXPECT_EQ(out.BackendCommands, 4u);
    EXPECT_EQ(out.DrawCalls, 2u);
    EXPECT_EQ(out.TargetBinds, 2u);
    EXPECT_EQ(out.RecordedCommands, 77u);
}

TEST_F(FrameSubmissionTest, TimingQueriesAnswerInOrder)
{
    // First query unavailable, second ready at 2.5 ms: the first poll drops
    // the first, the next frame's poll reports the second.
    m_Backend.TimingAnswers = {{RendererBackend::TimingNotReady, 0},
                               {RendererBackend::TimingUnavailable, 0},
                               {RendererBackend::TimingReady, 2.5f}};
    FrameStatistics out{};
    Execute(Frame(1, true, 1), &out);
    // The first frame's query answered not ready, so it is still pending.
    EXPECT_EQ(m_Scene->Queries.PendingCount(), 1u);
    Execute(Frame(1, true, 2), &out);
    EXPECT_EQ(out.GpuMs, 0.0f);
    EXPECT_EQ(m_Scene->Queries.PendingCount(), 1u);
    Execute(Frame(1, true, 3), &out);
    // The answer belongs to the frame tagged 2, not to the frame now submitting, so GpuFrameNumber
    // reports 2.
    EXPECT_EQ(out.GpuFrameNumber, 2u);
    EXPECT_EQ(out.GpuMs, 2.5f);
}

TEST_F(FrameSubmissionTest, QueriesThatNeverAnswerStopAtEight)
{
    FrameStatistics out{};
    // Twelve frames whose queries never answer.
    for (uint32_t tag = 1; tag <= 12; ++tag)
        Execute(Frame(1, true, tag), &out);
    // Pending queries stop at eight, and later frames begin no new one.
    EXPECT_EQ(m_Scene->Queries.PendingCount(), 8u);
    EXPECT_EQ(out.GpuMs, 0.0f);
    EXPECT_EQ(std::count(m_Backend.Calls.begin(), m_Backend.Calls.end(), "BeginTimingQuery 9"), 0);
}

TEST_F(FrameSubmissionTest, TransitionsReconcileWithTheLibrarysStates)
{
    m_Backend.Caps.TracksResourceStates = 1;
    // Reattaching makes the library read the changed capability.
    m_Library->AttachBackend(&m_Backend);
    SceneBackendBuffers* frame = Frame(2, false);
    // List 0 needs texture 5 as a render target and leaves it a shader resource. List 1 needs 5 as
    // a shader resource, which already matches, and needs 6 as a copy destination.
    frame->FrameLists[0]->Commands.FirstStates().TryEmplace(5, TextureState::RenderTarget);
    frame->FrameLists[0]->Commands.LastStates().TryEmplace(5, TextureState::ShaderResource);
    frame->FrameLists[1]->Commands.FirstStates().TryEmplace(5, TextureState::ShaderResource);
    frame->FrameLists[1]->Commands.FirstStates().TryEmplace(6, TextureState::CopyDestination);
    Execute(frame);
    const auto& views = m_Backend.RenderingSubmissions[0].Views;
    // Transitions 5: 1 -> 0 before the first list; 6: 1 -> 2 before the second.
    ASSERT_EQ(views.size(), 4u);
    EXPECT_EQ(views[0].Headers.size(), 1u);
    EXPECT_EQ(views[2].Headers.size(), 1u);
    // After submission the library tracks texture 6's state too.
    EXPECT_EQ(m_Library->TextureStates().Find(6) != nullptr, true);
}

TEST_F(FrameSubmissionTest, MappedGeometryIsUnmappedBeforeRendering)
{
    uint8_t memory[64];
    GeometryBufferSet& set = m_Scene->Geometry;
    // Mappings are recorded with bytes written: 12 for vertex buffer 7, 0 for buffer 8, 3 for
    // instance buffer 9 and 18 for index buffer 4. Buffer 8 wrote nothing, so only three unmaps
    // appear, all before BeginCommands.
    set.VertexBuffers[0].PushBack(GeometryBufferRecord{7, 0, 64});
    set.VertexMappings[0].PushBack(GeometryMappingRecord{memory, 12, 0});
    set.VertexBuffers[0].PushBack(GeometryBufferRecord{8, 0, 64});
    set.VertexMappings[0].PushBack(GeometryMappingRecord{memory, 0, 0}); // nothing written
    set.InstanceBuffers.PushBack(GeometryBufferRecord{9, 2, 64});
    set.InstanceMappings.PushBack(GeometryMappingRecord{memory, 3, 2});
    set.IndexBuffers[1].PushBack(GeometryBufferRecord{4, 0, 64});
    set.IndexMappings[1].PushBack(GeometryMappingRecord{memory, 18, 1});
    Execute(Frame(1, false));
    EXPECT_THAT(m_Backend.Calls, ElementsAre("UnmapVertexBuffer 7", "UnmapVertexBuffer 9", "UnmapIndexBuffer 4",
                                             "BeginCommands", "ExecuteRenderingCommands", "EndCommands"));
    // Unmapping clears each mapping's data pointer, and the instance mapping's length goes back to
    // 0.
    for (const GeometryMappingRecord& mapping : set.VertexMappings[0])
        EXPECT_EQ(mapping.Data, nullptr);
    EXPECT_EQ(set.InstanceMappings[0].Length, 0u);
}

TEST_F(FrameSubmissionTest, GeometryIsGeneratedIntoMappedBuffersBeforeUnmapping)
{
    GeometryBufferSet& set = m_Scene->Geometry;
    set.VertexBuffers[VT_Standard].PushBack(GeometryBufferRecord{7, 0, 128});
    // A mapping with no data pointer makes submission map the buffer itself, generate the geometry
    // and unmap it, all before rendering begins.
    set.VertexMappings[VT_Standard].PushBack(GeometryMappingRecord{nullptr, 4, VT_Standard});
    set.IndexBuffers[IndexFormat16].PushBack(GeometryBufferRecord{4, 0, 12});
    set.IndexMappings[IndexFormat16].PushBack(GeometryMappingRecord{nullptr, 6, IndexFormat16});
    SceneBackendBuffers* frame = Frame(1, false);
    FrameGeometry& lists = frame->FrameLists[0]->Geometry;
    // A quad at (3, 4) of 10 by 20 with constant-buffer indices 0x55 is drawn through one page
    // range of 1 item and 6 indices.
    lists.Rects.PushBack(TexturedQuad{3, 4, 0, 10, 20, 0, 0, 1, 1, 1, 0x55});
    DrawCallRecord record;
    PageRange range;
    range.VertexPage = 0;
    range.FirstVertex = 0;
    range.ItemCount = 1;
    range.VertexBufferId = 7;
    range.VertexType = VT_Standard;
    range.IndexCount = 6;
    range.IndexPage = 0;
    range.FirstIndex = 0;
    range.IndexBufferId = 4;
    range.IndexFormat = IndexFormat16;
    ASSERT_TRUE(record.Ranges.PushBack(range));
    record.Kind = GK_Rects;
    ASSERT_TRUE(lists.AppendDraw(record, MakeGeometryDrawRecord(0, 1, 1)));
    Execute(frame);
    EXPECT_THAT(m_Backend.Calls,
                ElementsAre("MapVertexBuffer 7", "MapIndexBuffer 4", "UnmapVertexBuffer 7", "UnmapIndexBuffer 4",
                            "BeginCommands", "ExecuteRenderingCommands", "EndCommands"));
    StandardVertex vertex;
    // Vertex 2 of the quad is its far corner: 3 + 10 = 13 and 4 + 20 = 24, carrying the quad's
    // 0x55 indices.
    std::memcpy(&vertex, m_Backend.VertexMemory[7].data() + 2 * sizeof(StandardVertex), sizeof(vertex));
    EXPECT_EQ(vertex.X, 13.0f);
    EXPECT_EQ(vertex.Y, 24.0f);
    EXPECT_EQ(vertex.CBIndices, 0x55u);
}

TEST_F(FrameSubmissionTest, ACaptureRequestIsDeliveredOnceBeforeTheCommandsEnd)
{
    // A frame with nothing rendered leaves the request for the next one; the
    // capture is written between the rendering and EndCommands, then the
    // receiver is forgotten.
    NullReceiver receiver;
    m_Scene->Backend = &m_Backend;
    m_Scene->CaptureReceiver = &receiver;
    // With nothing rendered, the request stays for a later frame.
    Execute(Frame(0, false));
    EXPECT_THAT(m_Scene->Deliveries, IsEmpty());
    EXPECT_EQ(m_Scene->CaptureReceiver, &receiver);
    m_Backend.Calls.clear();
    // Two lists give one delivery of two views, after which the receiver is cleared.
    Execute(Frame(2, false));
    EXPECT_THAT(m_Scene->Deliveries, ElementsAre(&receiver));
    EXPECT_THAT(m_Scene->DeliveredViewCounts, ElementsAre(2u));
    EXPECT_EQ(m_Scene->CaptureReceiver, nullptr);
    const auto delivered = std::find(m_Backend.Calls.begin(), m_Backend.Calls.end(), "DeliverBackendCapture");
    const auto rendered = std::find(m_Backend.Calls.begin(), m_Backend.Calls.end(), "ExecuteRenderingCommands");
    const auto ended = std::find(m_Backend.Calls.begin(), m_Backend.Calls.end(), "EndCommands");
    EXPECT_LT(rendered, delivered);
    EXPECT_LT(delivered, ended);
    // The request was consumed, so a further frame delivers nothing more.
    Execute(Frame(1, false));
    EXPECT_EQ(m_Scene->Deliveries.size(), 1u);
    for (const std::string& text : m_Handler.Texts())
        EXPECT_EQ(text.find("not supported yet"), std::string::npos) << text;
}

TEST_F(FrameSubmissionTest, AFrameReleasedUnexecutedEndsItsSceneFrames)
{
    // A surface released while its processing is in flight waits out the
    // trim; the processing's end, executed or not, lets it go, once.
    for (const bool executed : {false, true}) {
        SCOPED_TRACE(executed);
        TextureManager& textures = m_Library->GetTextureManager();
        // The two runs use different processing numbers so their scene frames do not overlap.
        const uint64_t processing = executed ? 12 : 11;
        textures.BeginSceneFrame(m_Scene->SceneId(), processing);
        m_Library->GetScratchTextureManager()->BeginSceneFrame(m_Scene->SceneId(), processing);
        BackendResourceBuffer resources;
        ImageTextureRequest image;
        image.ImageId = 1;
        image.Width = image.Height = 8;
        ASSERT_TRUE(textures.CreateImageSurfaceTexture(image, PixelFormat::RGBA8, m_Scene->SceneId(), resources));
        TextureRecord record{};
        ASSERT_TRUE(textures.FindTexture(1, record));
        // The scene frame is still open, so destroying the image texture only defers its release.
        // With a cache limit of 0 and the texture marked for the scene, nothing is written to the
        // library's resource buffer yet.
        ASSERT_TRUE(textures.DestroyImageTexture(1, m_Scene->SceneId(), resources, &resources));
        textures.MarkSceneTexture(m_Scene->SceneId(), record.Render.ColorId);
        textures.SetCacheMaximumCount(0);
        EXPECT_THAT(testing::DecodeResources(m_Library->ResourceBuffer()), IsEmpty());

        SceneBackendBuffers* frame = Frame(1, false);
        frame->FrameId = processing;
        // Setting FrameEnds and the open flags makes ending this frame close the texture and
        // scratch scene frames for processing `processing`.
        frame->FrameEnds = m_Library;
        frame->SceneId = m_Scene->SceneId();
        frame->TextureFrameOpen = frame->ScratchFrameOpen = 1;
        m_Backend.ResourceSubmissions.clear();
        if (executed) {
            Execute(frame);
        } else {
            // Releasing without executing still ends the scene frames. The deferred destroy then
            // goes out with the next frame's library commands.
            frame->Release();
            // Executed with another frame's library commands.
            SceneBackendBuffers* next = Frame(0, false);
            next->FrameId = 99;
            Execute(next);
        }
        uint32_t destroyed = 0;
        for (const RecordingBackend::ResourceSubmission& submission : m_Backend.ResourceSubmissions) {
            for (const RecordingBackend::StreamCopy& view : submission.Views) {
                for (uint64_t header : view.Headers)
                    destroyed += CommandHeaderType(header) == BRC_DestroyTexture;
            }
        }
        // Exactly one texture destroy across all submissions, whichever path ended the frame, with
        // nothing logged.
        EXPECT_EQ(destroyed, 1u);
        EXPECT_THAT(m_Handler.Texts(), IsEmpty());
        // The cache limit is raised again before the next run.
        textures.SetCacheMaximumCount(64);
    }
}

TEST_F(FrameSubmissionTest, DestroyingTwiceWritesNoPipelineOrSamplerTwice)
{
    BackendCommandContext context;
    context.SetLibrary(&m_Library->Pipelines());
    // The context makes the library create the circle pipeline, so one pipeline is cached to
    // destroy.
    context.State().SetPipelineDesc(m_Library->Pipelines().Table().Get(CirclePipeline));
    context.State().ApplyRequestedState();
    m_Library->CreateLibrarySamplers();
    m_Library->TextureStates().TryEmplace(5, TextureState::RenderTarget);
    m_Library->DestroyRenderingResources();
    // Destroying rendering resources also forgets tracked texture states.
    EXPECT_EQ(m_Library->TextureStates().Size(), 0u);
    m_Library->DestroyRenderingResources();
    ASSERT_EQ(m_Backend.ResourceSubmissions.size(), 2u);
    const auto& first = m_Backend.ResourceSubmissions[0].Views[0];
    uint32_t pipelines = 0;
    uint32_t samplers = 0;
    for (uint64_t header : first.Headers) {
        pipelines += CommandHeaderType(header) == BRC_DestroyPipelineState;
        samplers += CommandHeaderType(header) == BRC_DestroySampler;
    }
    // The first destroy writes one pipeline destroy and twelve sampler destroys. The second finds
    // nothing left and submits an empty view, and the pipeline cache is empty.
    EXPECT_EQ(pipelines, 1u);
    EXPECT_EQ(samplers, 12u);
    EXPECT_TRUE(m_Backend.ResourceSubmissions[1].Views[0].Headers.empty());
    EXPECT_EQ(m_Library->Pipelines().Cache().Size(), 0u);
}


TEST_F(FrameSubmissionTest, GlyphPassesAndTheirConstantsGoAheadOfTheFrame)
{
    ThreadScratchArena* secondary = ThreadScratchArena::Create();
    ASSERT_NE(secondary, nullptr);
    // GPU glyph generation runs while the secondary scratch arena is set, then the arena is unset
    // and destroyed.
    ThreadScratchArena::SetSecondary(secondary);
    {
        ThreadScratchScope scope;
        SdfGlyphOutline outline;
        ASSERT_TRUE(outline.Segments.Reallocate(3));
        // The outline is a single triangle: a move and two lines.
        outline.Segments.PushBack(OutlineSegment{OutlineSegment::Move, {0, 0}, {}});
        outline.Segments.PushBack(OutlineSegment{OutlineSegment::Line, {10, 0}, {}});
        outline.Segments.PushBack(OutlineSegment{OutlineSegment::Line, {0, 10}, {}});
        outline.Size = 1.0f;
        outline.Spread = 2.0f;
        RenderTargetDesc atlas = InitialRenderTargetDesc();
        atlas.ColorId = 900;
        atlas.Texture.Width = 1024;
        atlas.Texture.Height = 1024;
        atlas.Texture.SampleCount = 1;
        atlas.Texture.RenderTarget = 1;
        m_Library->GetGlyphDrawer()->GenerateSdfOnGpu(atlas, &outline, 1);
    }
    ThreadScratchArena::SetSecondary(nullptr);
    ThreadScratchArena::Destroy(secondary);

    // The backend offers 4 MiB of mapped memory for the frame's geometry.
    m_Backend.MappedBytes = 4 << 20;
    Execute(Frame(1, false));
    // The drawer's own resources ran at once, then the frame's.
    ASSERT_GE(m_Backend.Calls.size(), 2u);
    EXPECT_EQ(m_Backend.Calls[0], "ExecuteResourceCommands 3");
    ASSERT_EQ(m_Backend.RenderingSubmissions.size(), 1u);
    const auto& rendering = m_Backend.RenderingSubmissions[0];
    ASSERT_EQ(rendering.Views.size(), 2u);
    // The glyph pass comes first as its own view and holds more commands than the frame's single
    // list. Its constants arrive as one update.
    EXPECT_GT(rendering.Views[0].Headers.size(), rendering.Views[1].Headers.size());
    EXPECT_EQ(rendering.UpdateCount, 1u);
    // The glyph buffers of that frame are gone after it.
    EXPECT_NE(std::find_if(m_Backend.Calls.begin(), m_Backend.Calls.end(),
                           [](const std::string& call) { return call.rfind("DestroyVertexBuffer", 0) == 0; }),
              m_Backend.Calls.end());
}

} // namespace
} // namespace mirzel
