/*
 * Tests the glyph drawer and its buffer manager against a RecordingBackend that logs each backend
 * call and keeps vertex and index memory per buffer id. The fixture initializes a library with a
 * counting allocator, attaches the backend and installs thread scratch arenas. HandOver plays the
 * frame submission by calling SwapRenderingDataAndPrepareGPUResources and keeps each handed-over
 * context for TearDown to destroy. Tests record work with GenerateSdfOnGpu, QueueGlyphImages or
 * the buffer manager, hand it over, then read back decoded resource commands, backend calls,
 * constant pages or raw vertex bytes. TearDown ends by requiring zero outstanding allocations.
 */
#include "ResourceTestSupport.h"

#include "backend/BackendCommandContext.h"
#include "backend/PipelineShaders.h"
#include "core/LibraryImpl.h"
#include "memory/ThreadScratchArena.h"
#include "memory/ThreadScratchScope.h"
#include "resources/LibraryPipelines.h"
#include "resources/ScratchTextureManager.h"
#include "stream/ResourceCommandPayloads.h"
#include "stream/VertexTypes.h"
#include "text/GlyphBufferManager.h"
#include "text/GlyphDrawer.h"
#include "text/SdfOutlineGeometry.h"

#include <mirzel/testing/RecordingBackend.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using testing::RecordingBackend;

class GlyphDrawerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderingLibraryParams params;
        params.Allocator = &m_Allocator;
        params.LogHandler = &m_Handler;
        params.LogLevel = Logging::Trace;
        m_Library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
        ASSERT_NE(m_Library, nullptr);
        // 4 << 20 is 4 MiB; it is set before AttachBackend.
        m_Backend.MappedBytes = 4 << 20;
        m_Library->AttachBackend(&m_Backend);
        m_Library->CreateLibrarySamplers();
        // The primary scratch scope stays open for the whole test; TearDown resets it only after
        // the secondary arena is destroyed.
        m_Scope.emplace();
        m_Secondary = ThreadScratchArena::Create();
        ASSERT_NE(m_Secondary, nullptr);
        ThreadScratchArena::SetSecondary(m_Secondary);
        m_Drawer = m_Library->GetGlyphDrawer();
        // Calls and log lines from initialization are dropped so each test sees only its own.
        m_Backend.Calls.clear();
        m_Handler.Clear();
    }
    void TearDown() override
    {
        // Every context collected by HandOver is destroyed and every constant page returned before
        // the library goes away; anything left would show in the Outstanding count below.
        for (BackendCommandContext* context : m_Handed)
            GlyphDrawer::DestroyHandedOverContext(context);
        for (const ConstantPage& page : m_Constants)
            ReturnConstantCopy(nullptr, page.Data);
        m_Constants = {};
        m_Releases = BackendResourceBuffer();
        // Unset before Destroy so no destroyed arena stays installed.
        ThreadScratchArena::SetSecondary(nullptr);
        ThreadScratchArena::Destroy(m_Secondary);
        m_Scope.reset();
        m_Library->Uninitialize();
        // Every byte the library allocated through m_Allocator must be freed by now.
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    // A hand-over as the frame submission runs it; returns the context.
    BackendCommandContext* HandOver()
    {
        BackendCommandContext* slot = nullptr;
        // Pages from the previous hand-over are returned first, because the call below fills
        // m_Constants afresh.
        for (const ConstantPage& page : m_Constants)
            ReturnConstantCopy(nullptr, page.Data);
        m_Constants = {};
        m_Releases.Clear();
        m_Drawer->SwapRenderingDataAndPrepareGPUResources(m_Constants, &slot, m_Releases);
        // The slot stays null when nothing was recorded; only real contexts are kept for TearDown.
        if (slot)
            m_Handed.push_back(slot);
        return slot;
    }

    // The resource commands the library's buffer holds, then empties it.
    std::vector<testing::DecodedCommand> TakeLibraryCommands()
    {
        // Decodes first, then clears, so a later call returns only commands added since.
        std::vector<testing::DecodedCommand> commands = testing::DecodeResources(m_Library->ResourceBuffer());
        m_Library->ResourceBuffer().Clear();
        return commands;
    }

    static RenderTargetDesc GpuAtlas(uint32_t id, uint32_t size = 1024)
    {
        // A single-sample R16 render target of size by size texels, 1024 by default.
        RenderTargetDesc target = InitialRenderTargetDesc();
        target.ColorId = id;
        target.Texture.Width = size;
        target.Texture.Height = size;
        target.Texture.SampleCount = 1;
        target.Texture.RenderTarget = 1;
        target.Texture.Format = PixelFormat::R16;
        return target;
    }

    static SdfGlyphOutline Outline(std::initializer_list<OutlineSegment> segments, float scale = 1.0f,
                                   Vec2 offset = {0, 0}, float spread = 2.0f)
    {
        SdfGlyphOutline outline;
        EXPECT_TRUE(outline.Segments.Reallocate(uint32_t(segments.size())));
        for (const OutlineSegment& segment : segments)
            outline.Segments.PushBack(segment);
        // Fixed region corners; the inversion-quad test expects its last vertex at (30, 50).
        outline.RegionTopLeft = {10, 20};
        outline.RegionBottomRight = {30, 50};
        outline.Spread = spread;
        outline.Translation = offset;
        outline.Size = scale;
        return outline;
    }

    static OutlineSegment Move(float x, float y) { return OutlineSegment{OutlineSegment::Move, {x, y}, {}}; }
    static OutlineSegment Line(float x, float y) { return OutlineSegment{OutlineSegment::Line, {x, y}, {}}; }
    static OutlineSegment Quad(float cx, float cy, float x, float y)
    {
        return OutlineSegment{OutlineSegment::Quadratic, {cx, cy}, {x, y}};
    }

    void Generate(const RenderTargetDesc& target, std::initializer_list<SdfGlyphOutline> outlines)
    {
        // The outlines are copied segment by segment into a vector so GenerateSdfOnGpu gets a
        // contiguous array; the scope closes when Generate returns.
        ThreadScratchScope scope;
        std::vector<SdfGlyphOutline> list;
        for (const SdfGlyphOutline& outline : outlines) {
            SdfGlyphOutline copy;
            EXPECT_TRUE(copy.Segments.Reallocate(outline.Segments.Size()));
            for (const OutlineSegment& segment : outline.Segments)
                copy.Segments.PushBack(segment);
            copy.RegionTopLeft = outline.RegionTopLeft;
            copy.RegionBottomRight = outline.RegionBottomRight;
            copy.Spread = outline.Spread;
            copy.Translation = outline.Translation;
            copy.Size = outline.Size;
            list.push_back(std::move(copy));
        }
        m_Drawer->GenerateSdfOnGpu(target, list.data(), uint32_t(list.size()));
    }

    // The 48-byte VT_Glyph vertex `index` of buffer `id`, as floats.
    std::vector<float> GlyphVertex(uint32_t id, uint32_t index)
    {
        std::vector<float> values(12);
        // Each VT_Glyph vertex is 48 bytes, read back as 12 floats; the offset is computed in 64
        // bits.
        std::memcpy(values.data(), m_Backend.VertexMemory[id].data() + uint64_t(index) * 48, 48);
        return values;
    }
    uint32_t GlyphWord(uint32_t id, uint32_t index)
    {
        uint32_t word = 0;
        // The four bytes at offset 12, the fourth float slot, read as an integer; tests expect
        // tags such as 20 << 24 there.
        std::memcpy(&word, m_Backend.VertexMemory[id].data() + uint64_t(index) * 48 + 12, 4);
        return word;
    }
    uint16_t Index(uint32_t id, uint32_t index)
    {
        uint16_t value = 0;
        // 16-bit indices, two bytes each.
        std::memcpy(&value, m_Backend.IndexMemory[id].data() + uint64_t(index) * 2, 2);
        return value;
    }

    testing::CountingAllocator m_Allocator;
    testing::RecordingLogHandler m_Handler;
    RecordingBackend m_Backend;
    LibraryImpl* m_Library = nullptr;
    GlyphDrawer* m_Drawer = nullptr;
    pyq::dyn_array_vector<ConstantPage, LibraryMemory> m_Constants;
    BackendResourceBuffer m_Releases;
    std::vector<BackendCommandContext*> m_Handed;
    std::optional<ThreadScratchScope> m_Scope;
    ThreadScratchArena* m_Secondary = nullptr;
};

bool Logged(const testing::RecordingLogHandler& handler, const std::string& text)
{
    // Substring match over every recorded message.
    for (const std::string& message : handler.Texts()) {
        if (message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// --- The buffer sets ---

class GlyphBufferManagerTest : public GlyphDrawerTest {
protected:
    void SetUp() override
    {
        GlyphDrawerTest::SetUp();
        // The manager is created directly on the library for these tests and destroyed in
        // TearDown.
        m_Manager = LibraryNew<GlyphBufferManager>(static_cast<GlyphDrawerLibrary*>(m_Library));
    }
    void TearDown() override
    {
        // DestroyResources and LibraryDelete run before the base TearDown, so the manager's
        // buffers and memory are gone when the allocator is checked.
        m_Manager->DestroyResources();
        LibraryDelete(m_Manager);
        m_Resources = BackendResourceBuffer();
        GlyphDrawerTest::TearDown();
    }

    bool Reserve(uint32_t vertices, uint32_t indices, DrawCallRecord& record)
    {
        // One item of the given vertex and index counts, VT_Glyph vertices with 16-bit indices;
        // record receives the resulting ranges.
        GeometryRequest request;
        request.Target = &record;
        request.ItemCount = 1;
        request.VerticesPerItem = vertices;
        request.IndicesPerItem = indices;
        request.VertexType = VT_Glyph;
        request.IndexFormat = IndexFormat16;
        return m_Manager->PrepareFrameBuffers(request, m_Resources);
    }

    GlyphBufferManager* m_Manager = nullptr;
    BackendResourceBuffer m_Resources;
};

TEST_F(GlyphBufferManagerTest, BuffersHaveTheMinimumSizesOrTheRequestsOwnAndTheirTags)
{
    DrawCallRecord small;
    ASSERT_TRUE(Reserve(4, 6, small));
    // Four vertices and six indices still get buffers of the minimum sizes: 0x8000 vertices × 48 =
    // 1,572,864 bytes and 0xC000 indices × 2 = 98,304 bytes.
    GeometryBufferSet& set = *m_Manager->Set(0);
    ASSERT_EQ(set.VertexBuffers[VT_Glyph].Size(), 1u);
    EXPECT_EQ(set.VertexBuffers[VT_Glyph][0].Bytes, 0x8000u * 48);
    EXPECT_EQ(set.VertexBuffers[VT_Glyph][0].Kind, 3u);
    ASSERT_EQ(set.IndexBuffers[IndexFormat16].Size(), 1u);
    EXPECT_EQ(set.IndexBuffers[IndexFormat16][0].Bytes, 0xC000u * 2);
    EXPECT_EQ(set.IndexBuffers[IndexFormat16][0].Kind, 2u);

    // Larger than both minimums: buffers of exactly its size.
    DrawCallRecord large;
    // 0x9000 and 0xD000 exceed both minimums, so a second pair of buffers, at [1], is sized
    // exactly: 36,864 × 48 and 53,248 × 2 bytes.
    ASSERT_TRUE(Reserve(0x9000, 0xD000, large));
    EXPECT_EQ(set.VertexBuffers[VT_Glyph][1].Bytes, 0x9000u * 48);
    EXPECT_EQ(set.IndexBuffers[IndexFormat16][1].Bytes, 0xD000u * 2);
}

TEST_F(GlyphBufferManagerTest, AHandOverWithoutGeometryRetiresNothing)
{
    // With nothing prepared, the set index stays 0 and no set is pending, so ReleaseUsedBuffers
    // makes no backend call.
    m_Manager->UnmapFrameBuffers();
    EXPECT_EQ(m_Manager->CurrentSet(), 0u);
    EXPECT_EQ(m_Manager->SetToRelease(), GlyphBufferManager::NoSetToRelease);
    m_Manager->ReleaseUsedBuffers();
    EXPECT_TRUE(m_Backend.Calls.empty());
}

TEST_F(GlyphBufferManagerTest, RetiredSetsAreUnmappedThenDestroyedDirectly)
{
    DrawCallRecord record;
    ASSERT_TRUE(Reserve(4, 6, record));
    const uint32_t vertexId = record.Ranges[0].VertexBufferId;
    const uint32_t indexId = record.Ranges[0].IndexBufferId;
    GlyphBufferManager::Mapping vertices;
    GlyphBufferManager::Mapping indices;
    // The index mapping's Length matches the six indices reserved.
    ASSERT_TRUE(m_Manager->MapBuffers(record.Ranges[0], vertices, indices));
    EXPECT_NE(vertices.Data, nullptr);
    EXPECT_EQ(indices.Length, 6u);

    // Unmapping retires set 0 and makes set 1 current; set 0 waits for ReleaseUsedBuffers.
    m_Manager->UnmapFrameBuffers();
    EXPECT_EQ(m_Manager->CurrentSet(), 1u);
    EXPECT_EQ(m_Manager->SetToRelease(), 0);
    m_Manager->ReleaseUsedBuffers();
    // Backend order: map both, unmap both, then destroy the index buffer before the vertex buffer.
    EXPECT_THAT(m_Backend.Calls,
                ElementsAre("MapVertexBuffer " + std::to_string(vertexId), "MapIndexBuffer " + std::to_string(indexId),
                            "UnmapVertexBuffer " + std::to_string(vertexId),
                            "UnmapIndexBuffer " + std::to_string(indexId),
                            "DestroyIndexBuffer " + std::to_string(indexId),
                            "DestroyVertexBuffer " + std::to_string(vertexId)));
    EXPECT_TRUE(m_Manager->Set(0)->VertexBuffers[VT_Glyph].Empty());
    EXPECT_EQ(m_Manager->SetToRelease(), GlyphBufferManager::NoSetToRelease);
}

TEST_F(GlyphBufferManagerTest, ASecondRetirementReleasesTheFirstSetInsteadOfLosingIt)
{
    DrawCallRecord first;
    ASSERT_TRUE(Reserve(4, 6, first));
    m_Manager->UnmapFrameBuffers();
    DrawCallRecord second;
    ASSERT_TRUE(Reserve(4, 6, second));
    // This retirement comes while set 0 is still pending: it is logged, set 0's buffers are
    // destroyed at once, exactly once, and set 1 becomes the one to release.
    m_Manager->UnmapFrameBuffers();
    EXPECT_TRUE(Logged(m_Handler, "retired before the previous one was released"));
    EXPECT_TRUE(m_Manager->Set(0)->VertexBuffers[VT_Glyph].Empty());
    EXPECT_EQ(m_Manager->SetToRelease(), 1);
    EXPECT_EQ(std::count(m_Backend.Calls.begin(), m_Backend.Calls.end(),
                         "DestroyVertexBuffer " + std::to_string(first.Ranges[0].VertexBufferId)),
              1);
}

TEST_F(GlyphBufferManagerTest, AMissingBackendMappingFailsWithTheBufferId)
{
    DrawCallRecord record;
    ASSERT_TRUE(Reserve(4, 6, record));
    // The backend is told to fail mapping this vertex buffer id.
    m_Backend.FailingVertexMaps.insert(record.Ranges[0].VertexBufferId);
    GlyphBufferManager::Mapping vertices;
    GlyphBufferManager::Mapping indices;
    EXPECT_FALSE(m_Manager->MapBuffers(record.Ranges[0], vertices, indices));
    EXPECT_TRUE(Logged(m_Handler, "Unable to map vertex buffer with backend ID: " +
                                      std::to_string(record.Ranges[0].VertexBufferId)));
}

// --- Image uploads ---

TEST_F(GlyphDrawerTest, UploadRegionsAreRowsOfWholeQuadruplesOfTexels)
{
    struct Case {
        uint32_t WidthTexels, Columns;
    };
    // Widths round up to a multiple of four texels: 1 to 4, 5 to 8, 9 to 12, while 4 and 8 stay as
    // they are.
    for (const Case& c : {Case{1, 4}, Case{4, 4}, Case{5, 8}, Case{8, 8}, Case{9, 12}}) {
        // Left is 16/1024 × 1024 = 16, top 32/512 × 512 = 32, bottom 32 + 7 = 39.
        const TextureRegion region = GlyphDrawer::ComputeUploadRegion(
            16.0f / 1024, 32.0f / 512, float(c.WidthTexels) / 1024, 7.0f / 512, 1024, 512);
        EXPECT_EQ(region.Left, 16u);
        EXPECT_EQ(region.Top, 32u);
        EXPECT_EQ(region.Right - region.Left, c.Columns) << c.WidthTexels;
        EXPECT_EQ(region.Bottom, 39u);
    }
}

GlyphImageUpload Image(uint32_t texture, float u, float widthTexels)
{
    GlyphImageUpload image{GlyphAtlasPlacement::Empty(), nullptr, 16};
    image.Record.Target.ColorId = texture;
    image.Record.U = u;
    // Width is given in texels and stored as a fraction of a 1024-wide atlas; height is 2 texels.
    image.Record.Width = widthTexels / 1024;
    image.Record.Height = 2.0f / 1024;
    image.Pixels = AllocateGlyphPixels(16);
    return image;
}

TEST_F(GlyphDrawerTest, ImagesAreQueuedPerTextureAndOwnerAndSubmittedOnce)
{
    std::vector<GlyphImageUpload> images = {Image(7, 0, 5), Image(7, 8.0f / 1024, 5), Image(8, 16.0f / 1024, 5)};
    // The last argument groups lists by owner, 11 here and 12 below; queueing takes the pixel
    // buffers, leaving images[0].Pixels null.
    m_Drawer->QueueGlyphImages(images.data(), 3, 0, 11);
    EXPECT_EQ(images[0].Pixels, nullptr);
    GlyphImageUpload other = Image(7, 0, 4);
    m_Drawer->QueueGlyphImages(&other, 1, 0, 12);
    // Texture 7 and texture 8 under owner 11, plus texture 7 under owner 12, make three lists; the
    // first list holds two images.
    EXPECT_EQ(m_Drawer->UploadListCount(), 3u);

    TakeLibraryCommands();
    // Image uploads go to the library's resource buffer, not to a context, so with no SDF work the
    // hand-over returns no context.
    EXPECT_EQ(HandOver(), nullptr);
    const std::vector<testing::DecodedCommand> commands = TakeLibraryCommands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].Type, uint32_t(BRC_UpdateTexture));
    EXPECT_EQ(commands[0].Id, 7u);
    ASSERT_EQ(commands[0].Payload.size(), 64u);
    const TextureUpdateData* update = nullptr;
    // The 64-byte payload carries a TextureUpdateData pointer at byte 56.
    std::memcpy(&update, commands[0].Payload.data() + 56, sizeof(update));
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->RegionCount, 2u);
    EXPECT_EQ(update->Flag, 1u);
    // The second image, at u = 8/1024 with 5 texels, rounds to columns 8 to 16.
    EXPECT_EQ(update->Regions[1].Left, 8u);
    EXPECT_EQ(update->Regions[1].Right, 16u);
    EXPECT_EQ(commands[1].Id, 8u);
    // Lists are submitted in queue order: 7 and 8 for owner 11, then 7 for owner 12.
    EXPECT_EQ(commands[2].Id, 7u);

    // Submitted lists are never submitted again nor appended to.
    HandOver();
    EXPECT_TRUE(TakeLibraryCommands().empty());
    GlyphImageUpload late = Image(7, 0, 4);
    // Owner 11's list for texture 7 is already submitted, so this image starts a fourth list.
    m_Drawer->QueueGlyphImages(&late, 1, 0, 11);
    EXPECT_EQ(m_Drawer->UploadListCount(), 4u);

    // Releasing owner 11 drops its three lists, submitted or not, leaving owner 12's one.
    m_Drawer->ReleaseImageUploads(11);
    EXPECT_EQ(m_Drawer->UploadListCount(), 1u);
    m_Drawer->ReleaseImageUploads(12);
    EXPECT_EQ(m_Drawer->UploadListCount(), 0u);
}

TEST_F(GlyphDrawerTest, TrackedStatesWrapEachUpdateInTransitions)
{
    // With resource-state tracking enabled and the backend attached again, each texture update is
    // bracketed by transitions.
    m_Backend.Caps.TracksResourceStates = 1;
    m_Library->AttachBackend(&m_Backend);
    GlyphImageUpload image = Image(9, 0, 4);
    m_Drawer->QueueGlyphImages(&image, 1, 2, 5);
    TakeLibraryCommands();
    HandOver();
    const std::vector<testing::DecodedCommand> commands = TakeLibraryCommands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].Type, uint32_t(BRC_TransitionTexture));
    EXPECT_EQ(commands[1].Type, uint32_t(BRC_UpdateTexture));
    EXPECT_EQ(commands[2].Type, uint32_t(BRC_TransitionTexture));
    const uint32_t* first = reinterpret_cast<const uint32_t*>(commands[0].Payload.data());
    const uint32_t* last = reinterpret_cast<const uint32_t*>(commands[2].Payload.data());
    // Words 1 and 2 swap between the two transitions, 1 then 2 before the update and 2 then 1
    // after, so the second reverses the first.
    EXPECT_EQ(first[1], 1u);
    EXPECT_EQ(first[2], 2u);
    EXPECT_EQ(last[1], 2u);
    EXPECT_EQ(last[2], 1u);
    // Releasing owner 5 frees the queued pixels before the allocator check.
    m_Drawer->ReleaseImageUploads(5);
}

// --- Distance fields on the GPU ---

const PipelineStateDesc* CreatedPipeline(const std::vector<testing::DecodedCommand>& commands,
                                         const PipelineStateDesc& entry, std::vector<PipelineStateDesc>& storage)
{
    // Returns the first CreatePipelineState whose vertex and pixel shaders match the table entry,
    // copying its desc into storage; callers reserve storage so earlier returned pointers stay
    // valid.
    for (const testing::DecodedCommand& command : commands) {
        if (command.Type != BRC_CreatePipelineState || command.Payload.size() < sizeof(PipelineStateDesc))
            continue;
        PipelineStateDesc desc;
        std::memcpy(&desc, command.Payload.data() + offsetof(CreatePipelineStatePayload, Desc), sizeof(desc));
        if (desc.VertexShader == entry.VertexShader && desc.PixelShader == entry.PixelShader) {
            storage.push_back(desc);
            return &storage.back();
        }
    }
    return nullptr;
}

TEST_F(GlyphDrawerTest, ThePassesUseTheEditedPipelineEntries)
{
    TakeLibraryCommands();
    Generate(GpuAtlas(500), {Outline({Move(0, 0), Line(10, 0), Line(0, 10)})});
    const std::vector<testing::DecodedCommand> commands = TakeLibraryCommands();
    const PipelineDescTable& table = m_Library->Pipelines().Table();
    std::vector<PipelineStateDesc> storage;
    // Three finds push into storage; reserving 3 keeps the first pointers valid across later
    // push_backs.
    storage.reserve(3);
    const PipelineStateDesc* lines = CreatedPipeline(commands, table.Get(SdfLinesPipeline), storage);
    const PipelineStateDesc* stencil = CreatedPipeline(commands, table.Get(SdfStencilPipeline), storage);
    const PipelineStateDesc* fill = CreatedPipeline(commands, table.Get(SdfFillPipeline), storage);
    // One Generate call creates all three SDF pipelines.
    ASSERT_TRUE(lines && stencil && fill);

    EXPECT_EQ(lines->BlendEnable, 1u);
    EXPECT_EQ(lines->SrcColorBlend, 2u);
    EXPECT_EQ(lines->DestColorBlend, 1u);
    EXPECT_EQ(lines->DepthComparison, 2u);
    EXPECT_EQ(lines->StencilWriteMask, 0u);
    EXPECT_EQ(lines->DepthEnable, 1u);
    EXPECT_EQ(lines->DepthWrite, 1u);
    EXPECT_EQ(lines->StencilEnable, 0u);
    EXPECT_EQ(lines->RenderTargetFormat, 4u);

    // Only elements 0, 2 and 3 are pinned; element 1 is taken from the table entry.
    EXPECT_THAT(std::vector<uint32_t>(stencil->FrontStencil, stencil->FrontStencil + 4),
                ElementsAre(0u, table.Get(SdfStencilPipeline).FrontStencil[1], 6u, 7u));
    EXPECT_EQ(stencil->BackStencil[2], 7u);
    EXPECT_EQ(stencil->BackStencil[3], 7u);
    EXPECT_EQ(stencil->DepthEnable, 0u);
    EXPECT_EQ(stencil->StencilEnable, 1u);
    EXPECT_EQ(stencil->ColorWriteMask, 0u);

    EXPECT_EQ(fill->SrcColorBlend, 10u);
    EXPECT_EQ(fill->DestColorBlend, 1u);
    EXPECT_EQ(fill->SrcAlphaBlend, 8u);
    EXPECT_EQ(fill->DestAlphaBlend, 1u);
    EXPECT_EQ(fill->FrontStencil[0], 0u);
    EXPECT_EQ(fill->FrontStencil[2], 2u);
    EXPECT_EQ(fill->FrontStencil[3], 6u);
    EXPECT_EQ(fill->BackStencil[2], 2u);
    EXPECT_EQ(fill->BackStencil[3], 6u);
    EXPECT_EQ(fill->StencilWriteMask, 0xffu);
    EXPECT_EQ(fill->StencilReadMask, 0xffu);
    EXPECT_EQ(fill->ColorWriteMask, 15u);
    EXPECT_EQ(fill->RenderTargetFormat, 4u);
    // The hand-over moves the recorded context into m_Handed for TearDown.
    HandOver();
}

TEST_F(GlyphDrawerTest, HandedOverGeometryOfALineAndTheInversionQuad)
{
    // One segment from (0, 0) to (10, 0), translated by (100, 200), with spread 2.
    Generate(GpuAtlas(500), {Outline({Move(0, 0), Line(10, 0)}, 1.0f, {100, 200})});
    const GlyphOutlineData& queue = m_Drawer->Queue();
    // Three queued draws, for line geometry, fill fans and the inversion quad, each addressed by
    // its first page range.
    ASSERT_EQ(queue.Records.Size(), 3u);
    const PageRange lines = queue.Ranges[queue.Records[0].FirstRange];
    const PageRange fills = queue.Ranges[queue.Records[1].FirstRange];
    const PageRange quad = queue.Ranges[queue.Records[2].FirstRange];
    BackendCommandContext* context = HandOver();
    ASSERT_NE(context, nullptr);
    EXPECT_GT(context->Commands().DrawCount(), 0u);
    // After the hand-over the queue is empty and the last SDF target is reset.
    EXPECT_EQ(m_Drawer->Queue().Records.Size(), 0u);
    EXPECT_EQ(m_Drawer->LastSdfTarget().ColorId, InvalidBackendId);

    const float root = std::sqrt(1e-5f);
    // s is the half length 5 divided by sqrt(1e-5) ≈ 0.00316, about 1581.
    const float s = 5.0f / root;
    const std::vector<float> corner = GlyphVertex(lines.VertexBufferId, lines.FirstVertex);
    // The line's box is widened by the spread: 100 − 2 = 98 and 200 − 2 = 198.
    EXPECT_FLOAT_EQ(corner[0], 98.0f);
    EXPECT_FLOAT_EQ(corner[1], 198.0f);
    EXPECT_EQ(GlyphWord(lines.VertexBufferId, lines.FirstVertex), 20u << 24);
    EXPECT_FLOAT_EQ(corner[4], s);
    EXPECT_FLOAT_EQ(corner[5], 2.0f);
    EXPECT_NEAR(corner[8], -7.0f / s, 1e-6);
    EXPECT_NEAR(corner[9], (198.0f - (200.0f + 1e-4f)) / s, 1e-6);
    EXPECT_FLOAT_EQ(corner[10], -root);
    EXPECT_FLOAT_EQ(corner[11], root);
    // Indices 0, 1, 2 and 5 of the first six cover four distinct vertices, b to b + 3, two
    // triangles over one box.
    const std::vector<uint16_t> lineIndices = {
        Index(lines.IndexBufferId, lines.FirstIndex), Index(lines.IndexBufferId, lines.FirstIndex + 1),
        Index(lines.IndexBufferId, lines.FirstIndex + 2), Index(lines.IndexBufferId, lines.FirstIndex + 5)};
    const uint16_t b = uint16_t(lines.FirstVertex);
    EXPECT_THAT(lineIndices, ElementsAre(b, b + 1, b + 2, b + 3));

    // Fill vertex 2 is the segment end (10, 0) translated to (110, 200).
    const std::vector<float> fan = GlyphVertex(fills.VertexBufferId, fills.FirstVertex + 2);
    EXPECT_EQ(GlyphWord(fills.VertexBufferId, fills.FirstVertex), 21u << 24);
    EXPECT_THAT(std::vector<float>(fan.begin(), fan.begin() + 2), ElementsAre(110.0f, 200.0f));
    EXPECT_THAT(std::vector<float>(fan.begin() + 8, fan.end()), ElementsAre(0.0f, 1.0f, 1.0f, 1.0f));

    // Quad vertices carry 0 in the tag word, unlike 20 << 24 for lines and 21 << 24 for fans.
    EXPECT_EQ(GlyphWord(quad.VertexBufferId, quad.FirstVertex), 0u);
    // The fourth quad vertex is the region's bottom-right (30, 50), not translated by (100, 200).
    const std::vector<float> last = GlyphVertex(quad.VertexBufferId, quad.FirstVertex + 3);
    EXPECT_THAT(last, ElementsAre(30.0f, 50.0f, 0.0f, last[3], 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f));
    const uint16_t q = uint16_t(quad.FirstVertex);
    std::vector<uint16_t> quadIndices;
    for (uint32_t k = 0; k < 6; ++k)
        quadIndices.push_back(Index(quad.IndexBufferId, quad.FirstIndex + k));
    // Two triangles sharing the edge from q + 1 to q + 2.
    EXPECT_THAT(quadIndices, ElementsAre(q, q + 1, q + 2, q + 2, q + 1, q + 3));

    // The matrix block of the atlas size, handed over with the commands.
    ASSERT_EQ(m_Constants.Size(), 1u);
    float matrix[16];
    std::memcpy(matrix, m_Constants[0].Data, sizeof(matrix));
    // 1/1024 on the diagonal scales the 1024-texel atlas; entries 10 and 15 are 1.
    EXPECT_FLOAT_EQ(matrix[0], 1.0f / 1024);
    EXPECT_FLOAT_EQ(matrix[5], 1.0f / 1024);
    EXPECT_FLOAT_EQ(matrix[10], 1.0f);
    EXPECT_FLOAT_EQ(matrix[15], 1.0f);
}

TEST_F(GlyphDrawerTest, QuadraticFramesByHowTheLegsLie)
{
    struct Case {
        const char* Name;
        OutlineSegment Curve;
        uint32_t Quads;
        float U0, X0;
    };
    const float root = std::sqrt(1e-5f);
    // Box corner (-2, -2) of each case.
    const Case cases[] = {
        {"curve", Quad(5, 10, 10, 0), 1, 1.4f, -1.0f},
        {"control on the chord", Quad(5, 0, 10, 0), 1, (-2.0f - 5.0f) / (5.0f / root), -root},
        {"folds back", Quad(20, 0, 10, 0), 2, (-2.0f - 20.0f / 3) / ((20.0f / 3) / root), -root},
    };
    // Each case is one curve from (0, 0) to (10, 0): control (5, 0) on the chord is framed like a
    // straight line, and control (20, 0) makes x run past 10 and back, so it splits at the turning
    // point.
    for (const Case& c : cases) {
        SdfOutlineGeometry geometry;
        const OutlineSegment segments[2] = {Move(0, 0), c.Curve};
        ASSERT_TRUE(BuildSdfOutlineGeometry(segments, 2, 1.0f, {0, 0}, 2.0f, geometry)) << c.Name;
        // Build and count agree on 4 line vertices per quad: one quad for a curve or chord, two
        // for a fold-back.
        EXPECT_EQ(geometry.LineVertices.Size(), 4 * c.Quads) << c.Name;
        EXPECT_EQ(CountSdfGlyphGeometry(segments, 2, 1.0f, {0, 0}).LineVertices, 4 * c.Quads) << c.Name;
        EXPECT_FLOAT_EQ(geometry.LineVertices[0].X, -2.0f) << c.Name;
        EXPECT_NEAR(geometry.LineVertices[0].U, c.U0, 1e-4) << c.Name;
        EXPECT_NEAR(geometry.LineVertices[0].X0, c.X0, 1e-6) << c.Name;
    }
    // The curve's own frame: v = u * u through its end points.
    SdfOutlineGeometry geometry;
    const OutlineSegment curve[2] = {Move(0, 0), Quad(5, 10, 10, 0)};
    ASSERT_TRUE(BuildSdfOutlineGeometry(curve, 2, 1.0f, {0, 0}, 2.0f, geometry));
    // In the curve's frame the corner's v is 1.4, the scale 5 is half the chord, and x1 is 1.
    EXPECT_NEAR(geometry.LineVertices[0].V, 1.4f, 1e-5);
    EXPECT_FLOAT_EQ(geometry.LineVertices[0].Scale, 5.0f);
    EXPECT_FLOAT_EQ(geometry.LineVertices[0].X1, 1.0f);
    // The second quad of a fold-back starts at the turning point.
    SdfOutlineGeometry folded;
    const OutlineSegment back[2] = {Move(0, 0), Quad(20, 0, 10, 0)};
    ASSERT_TRUE(BuildSdfOutlineGeometry(back, 2, 1.0f, {0, 0}, 2.0f, folded));
    // x(t) = 2t(1 − t)·20 + t²·10 = 40t − 30t², whose derivative is zero at t = 2/3, giving x =
    // 80/3 − 40/3 = 120/9; the first quad spans 0 to 120/9 with half length 20/3.
    const float turn = 120.0f / 9;
    EXPECT_NEAR(folded.LineVertices[4].U, (turn + 2.0f - (turn - 10.0f) / 2) / (((turn - 10.0f) / 2) / root), 1e-3);
    // The second quad's six indices repeat the first quad's pattern, offset by 4.
    EXPECT_THAT(std::vector<uint64_t>(folded.LineIndices.begin() + 6, folded.LineIndices.end()),
                ElementsAre(4u, 5u, 6u, 4u, 6u, 7u));
}

TEST_F(GlyphDrawerTest, FanCornersSharedWithTheLastTwoTrianglesAreWrittenOnce)
{
    SdfOutlineGeometry square;
    const OutlineSegment lines[5] = {Move(0, 0), Line(10, 0), Line(10, 10), Line(0, 10), Line(0, 0)};
    ASSERT_TRUE(BuildSdfOutlineGeometry(lines, 5, 1.0f, {0, 0}, 1.0f, square));
    // Four lines make four fan triangles around vertex 0: 1 shared corner + 2 × 4 = 9 vertices,
    // while the count reserves 3 per triangle, 12.
    EXPECT_EQ(square.FillVertices.Size(), 9u);
    EXPECT_THAT(std::vector<uint64_t>(square.FillIndices.begin(), square.FillIndices.end()),
                ElementsAre(0u, 1u, 2u, 0u, 3u, 4u, 0u, 5u, 6u, 0u, 7u, 8u));
    EXPECT_EQ(CountSdfGlyphGeometry(lines, 5, 1.0f, {0, 0}).FillVertices, 12u);

    // Two curves: the second fan shares the first fan's corner across the
    // curve triangle between them; the second curve triangle shares nothing.
    SdfOutlineGeometry curves;
    const OutlineSegment twice[3] = {Move(0, 0), Quad(5, 10, 10, 0), Quad(15, -10, 20, 0)};
    ASSERT_TRUE(BuildSdfOutlineGeometry(twice, 3, 1.0f, {0, 0}, 1.0f, curves));
    // Two curves give 11 vertices and 12 indices; index 6 reuses vertex 0, and curve-triangle
    // vertices carry a u or v of −1.
    EXPECT_EQ(curves.FillVertices.Size(), 11u);
    EXPECT_EQ(curves.FillIndices.Size(), 12u);
    EXPECT_EQ(curves.FillIndices[6], 0u);
    EXPECT_FLOAT_EQ(curves.FillVertices[3].U, -1.0f);
    EXPECT_FLOAT_EQ(curves.FillVertices[4].V, -1.0f);

    // Only moves: no geometry.
    SdfOutlineGeometry empty;
    const OutlineSegment moves[2] = {Move(0, 0), Move(5, 5)};
    ASSERT_TRUE(BuildSdfOutlineGeometry(moves, 2, 1.0f, {0, 0}, 1.0f, empty));
    // Move-only outlines build successfully and produce neither fill nor line geometry.
    EXPECT_TRUE(empty.FillVertices.Empty() && empty.LineVertices.Empty());
}

TEST_F(GlyphDrawerTest, ABatchPastSixteenBitIndicesSplitsIntoAddressableRanges)
{
    // 40 outlines of 500 lines: 80,000 line vertices.
    std::vector<OutlineSegment> segments = {Move(0, 0)};
    // Each outline has 500 lines × 4 = 2000 line vertices; 40 outlines make 80,000, more than
    // 16-bit indices can address.
    for (uint32_t i = 1; i <= 500; ++i)
        segments.push_back(Line(float(i % 7), float(i % 11)));
    SdfGlyphOutline outline;
    ASSERT_TRUE(outline.Segments.Reallocate(uint32_t(segments.size())));
    for (const OutlineSegment& segment : segments)
        outline.Segments.PushBack(segment);
    outline.Size = 1.0f;
    outline.Spread = 1.0f;
    {
        ThreadScratchScope scope;
        std::vector<SdfGlyphOutline> batch(40);
        for (SdfGlyphOutline& copy : batch) {
            ASSERT_TRUE(copy.Segments.Reallocate(outline.Segments.Size()));
            for (const OutlineSegment& segment : outline.Segments)
                copy.Segments.PushBack(segment);
            copy.Size = 1.0f;
            copy.Spread = 1.0f;
        }
        m_Drawer->GenerateSdfOnGpu(GpuAtlas(500), batch.data(), 40);
    }
    const GlyphOutlineData& queue = m_Drawer->Queue();
    ASSERT_EQ(queue.Records.Size(), 3u);
    const QueuedSdfDraw lines = queue.Records[0];
    ASSERT_GE(lines.RangeCount, 2u);
    std::vector<PageRange> ranges(queue.Ranges.begin() + lines.FirstRange,
                                  queue.Ranges.begin() + lines.FirstRange + lines.RangeCount);
    uint32_t outlines = 0;
    for (const PageRange& range : ranges) {
        // Each range holds whole outlines below 65535, so at most 32 outlines, 64,000 vertices,
        // when a range starts at vertex 0.
        EXPECT_LE(range.FirstVertex + range.ItemCount * 2000, 65535u);
        outlines += range.ItemCount;
    }
    EXPECT_EQ(outlines, 40u);
    m_Handler.Clear();
    HandOver();
    EXPECT_FALSE(Logged(m_Handler, "does not fit"));
    for (const PageRange& range : ranges) {
        uint16_t lowest = 0xFFFF;
        uint16_t highest = 0;
        for (uint32_t k = 0; k < range.IndexCount; ++k) {
            const uint16_t index = Index(range.IndexBufferId, range.FirstIndex + k);
            lowest = std::min(lowest, index);
            highest = std::max(highest, index);
        }
        // Each range's indices span exactly its own vertices, FirstVertex to FirstVertex +
        // ItemCount × 2000 − 1.
        EXPECT_EQ(lowest, range.FirstVertex);
        EXPECT_EQ(uint32_t(highest), range.FirstVertex + range.ItemCount * 2000 - 1);
    }
}

TEST_F(GlyphDrawerTest, TheSameTargetIsClearedOncePerHandOverAndKeepsItsMatrix)
{
    const RenderTargetDesc atlas = GpuAtlas(500);
    Generate(atlas, {Outline({Move(0, 0), Line(10, 0)})});
    // The first batch on target 500 clears depth and stencil once in the current context.
    const uint32_t clears = m_Drawer->CurrentContext()->Commands().ClearCount();
    EXPECT_EQ(clears, 1u);
    // A second batch on the same target adds no clear.
    Generate(atlas, {Outline({Move(0, 0), Line(0, 10)})});
    EXPECT_EQ(m_Drawer->CurrentContext()->Commands().ClearCount(), clears);
    // Another texture clears its depth and stencil.
    Generate(GpuAtlas(501), {Outline({Move(0, 0), Line(0, 10)})});
    EXPECT_EQ(m_Drawer->CurrentContext()->Commands().ClearCount(), clears + 1);
    Generate(atlas, {Outline({Move(0, 0), Line(0, 10)})});
    HandOver();
    // One matrix for both batches.
    ASSERT_EQ(m_Constants.Size(), 1u);
    // 64 bytes is one 4 × 4 float matrix: every batch targets a 1024-texel atlas, so the block is
    // not repeated.
    EXPECT_EQ(m_Constants[0].Used, 64u);

    // The first batch after a hand-over clears depth and stencil again, on
    // the same texture.
    Generate(atlas, {Outline({Move(0, 0), Line(10, 0)})});
    // The new context after the hand-over starts its clear count at 1.
    EXPECT_EQ(m_Drawer->CurrentContext()->Commands().ClearCount(), 1u);
    BackendCommandContext* context = HandOver();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(m_Constants[0].Used, 64u);
    // The depth-stencil texture survives the hand-over.
    EXPECT_NE(m_Drawer->DepthStencilId(), InvalidBackendId);
}

TEST_F(GlyphDrawerTest, DestroyResourcesForgetsTheDepthStencilTexture)
{
    Generate(GpuAtlas(500), {Outline({Move(0, 0), Line(10, 0)})});
    EXPECT_NE(m_Drawer->DepthStencilId(), InvalidBackendId);
    HandOver();
    BackendResourceBuffer buffer;
    // DestroyResources forgets the depth-stencil id and leaves the drawer uninitialized until
    // InitializeStateHandler runs again.
    m_Drawer->DestroyResources(&buffer);
    EXPECT_EQ(m_Drawer->DepthStencilId(), InvalidBackendId);
    EXPECT_FALSE(m_Drawer->Initialized());
    m_Drawer->InitializeStateHandler();
    EXPECT_TRUE(m_Drawer->Initialized());
}

TEST_F(GlyphDrawerTest, NothingRecordedHandsOverNoContext)
{
    EXPECT_EQ(HandOver(), nullptr);
    // With nothing recorded there is no context and no constant page.
    EXPECT_EQ(m_Constants.Size(), 0u);
}

TEST_F(GlyphDrawerTest, AtlasTexturesAreCreatedInTheContextAndMadeAtTheHandOver)
{
    RenderTargetDesc atlas = GpuAtlas(600);
    // Creating the atlas records CreateTexture 600 in the current context's resource list, plus
    // one clear.
    m_Drawer->CreateAtlasTexture(600, atlas.Texture, true);
    const std::vector<testing::DecodedCommand> created =
        testing::DecodeResources(m_Drawer->CurrentContext()->Resources());
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created[0].Type, uint32_t(BRC_CreateTexture));
    EXPECT_EQ(created[0].Id, 600u);
    EXPECT_EQ(m_Drawer->CurrentContext()->Commands().ClearCount(), 1u);

    m_Backend.Calls.clear();
    BackendCommandContext* context = HandOver();
    ASSERT_NE(context, nullptr);
    // The backend's first call at the hand-over executes the context's resource commands;
    // afterwards the context's resource list is empty.
    EXPECT_EQ(m_Backend.Calls.front(), "ExecuteResourceCommands 3");
    EXPECT_EQ(context->Resources().CommandCount(), 0u);
}

} // namespace
} // namespace mirzel
