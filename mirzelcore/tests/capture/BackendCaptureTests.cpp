/*
 * Tests writing, parsing, uploading and replaying backend captures against RecordingBackend. The
 * fixture first fills a source back end with a two-level texture, a 2×2 texture, and a path's
 * vertex and index buffers. It then describes these, a multisampled pair, the render target and a
 * gradient texture in BackendCaptureSources, and records two commands and one constant update.
 * Capture serializes it all to bytes. Tests then read fields at fixed offsets, decode the resource
 * command stream, parse the bytes back, and upload and execute them on a fresh back end. Other
 * tests corrupt or cut the bytes and require a refusal with one message and no allocation left
 * behind.
 */
#include "BackendStreamTestSupport.h"

#include "backend/BackendBuffer.h"
#include "capture/BackendCaptureFormat.h"
#include "capture/BackendCapturePlayback.h"
#include "capture/BackendCaptureReader.h"
#include "capture/BackendCaptureWriter.h"
#include "resources/PathBuffers.h"
#include "resources/ScratchTextureManager.h"
#include "stream/BackendCommandTypes.h"
#include "stream/BackendResourceBuffer.h"
#include "stream/ResourceCommandPayloads.h"
#include "threading/RenderThread.h"

#include <mirzel/BackendCapture.h>
#include <mirzel/CaptureBytes.h>
#include <mirzel/testing/RecordingBackend.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using testing::RecordingBackend;
namespace Format = BackendCaptureFormat;

// One level, single-sampled, RGBA8 by default; the other TextureDesc fields stay
// value-initialized, so Flags is 0.
TextureDesc Texture(uint32_t width, uint32_t height, uint32_t levels = 1, uint32_t samples = 1)
{
    TextureDesc desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = levels;
    desc.SampleCount = samples;
    desc.Format = PixelFormat::RGBA8;
    return desc;
}

// No depth-stencil, and the last field repeats the texture's own id, the form the layout test
// describes as a texture that resolves into itself.
RenderTextureDesc Plain(uint32_t id, const TextureDesc& desc)
{
    return RenderTextureDesc{desc, id, DepthStencilDesc{}, InvalidBackendId, id};
}

// memcpy instead of a cast because header offsets such as 5 and 9 are not aligned for the type;
// bytes must hold offset + sizeof(T).
template <class T>
T ReadAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The resource commands of a stream copy: (type, first u32 of the payload,
// which is the id for every creation but the buffers').
std::vector<std::pair<uint32_t, uint32_t>> Commands(const RecordingBackend::StreamCopy& stream)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // Each header gives the command type and its payload offset; the first four payload bytes are
    // copied out for comparison.
    for (uint64_t header : stream.Headers) {
        uint32_t first = 0;
        std::memcpy(&first, stream.Payload.data() + CommandHeaderOffset(header), sizeof(first));
        out.emplace_back(CommandHeaderType(header), first);
    }
    return out;
}

class BackendCaptureTest : public testing::StreamTest {
protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        RecordRenderThread();
        // What the captured back end holds: a mipmapped texture, a
        // multisampled one with its resolve texture, a path's buffers.
        m_Pixels.resize(4 * 4 * 4 + 2 * 2 * 4);
        for (size_t i = 0; i < m_Pixels.size(); ++i)
            m_Pixels[i] = uint8_t(i * 3 + 1);
        m_Source.CreateTexture(5, Texture(4, 4, 2), m_Pixels.data(), uint32_t(m_Pixels.size()));
        m_Source.CreateTexture(7, Texture(2, 2), m_Pixels.data(), 16);
        m_Source.CreateVertexBuffer(VT_Path, 3, 20, true);
        m_Source.CreateIndexBuffer(1, 6, 21, true);
        auto* vertices = static_cast<uint8_t*>(m_Source.MapVertexBuffer(20));
        // 48 vertex bytes counting down from 200 and 12 index bytes counting up, six 16-bit
        // indices, so copies are easy to recognise.
        for (uint32_t i = 0; i < 48; ++i)
            vertices[i] = uint8_t(200 - i);
        auto* indices = static_cast<uint8_t*>(m_Source.MapIndexBuffer(21));
        for (uint32_t i = 0; i < 12; ++i)
            indices[i] = uint8_t(i);

        // Texture 6 is multisampled and resolves into 7, texture 8 names itself, and both use
        // depth-stencil 30.
        m_Textures = {Plain(5, Texture(4, 4, 2)),
                      RenderTextureDesc{Texture(2, 2, 1, 4), 6, DepthStencilDesc{2, 2, 4, 0}, 30, 7},
                      RenderTextureDesc{Texture(2, 2, 1, 4), 8, DepthStencilDesc{2, 2, 4, 0}, 30, 8}};
        m_Paths.VertexBufferId = 20;
        m_Paths.VertexCount = 3;
        m_Paths.IndexBufferId = 21;
        m_Paths.IndexCount = 6;
        m_Paths.IndexFormat = PathBuffers::Indices16;
        // Texture 1 with depth-stencil 2 at 64×32; these ids reappear in the header and in the
        // destroys issued at upload.
        m_Sources.RenderTarget = RenderTextureDesc{Texture(64, 32), 1, DepthStencilDesc{64, 32, 1, 0}, 2, 1};
        m_Sources.Textures = {m_Textures.data(), uint32_t(m_Textures.size())};
        m_Sources.Paths = {&m_Paths, 1};
        m_Sources.GradientTextureIds = {&m_GradientId, 1};
        m_Sources.GradientTextureDesc = Texture(2, 2);

        // Two recorded commands; their header count and payload length size the view record in the
        // layout test.
        m_Commands.DrawIndexed(6, 0, 0);
        m_Commands.SetRenderTarget(1, 2);
        m_Constants = {1.0f, 2.0f, 3.0f, 4.0f};
    }

    void TearDown() override
    {
        // Replaces the buffer so the recorded commands are dropped before the render thread is
        // forgotten and the base class tears down.
        m_Commands = BackendBuffer(256, 4);
        ForgetRenderThread();
        StreamTest::TearDown();
    }

    // What stays allocated between parses: the fixture's own lists and the
    // logger's message buffers, which the first message makes.
    size_t Baseline()
    {
        // A one-byte input is refused and logs, so the logger's buffers exist before the count is
        // taken that every failed parse must return to.
        EXPECT_EQ(ParseBackendCapture("X", 1), nullptr);
        return m_Allocator.Outstanding();
    }

    std::vector<uint8_t> Capture()
    {
        const BackendBufferView view = m_Commands.View();
        // One update of 16 bytes, four floats, for buffer 40.
        const ConstantBufferUpdate update{40, 0, m_Constants.data(), sizeof(float) * m_Constants.size()};
        CaptureBytes* capture = SerializeBackendCapture(m_Sources, m_Source, &view, 1, &update, 1);
        // A failed serialization yields an empty vector, which the tests catch through their size
        // assertions.
        if (!capture)
            return {};
        std::vector<uint8_t> bytes(capture->Data, capture->Data + capture->Size);
        capture->Release();
        return bytes;
    }

    RecordingBackend m_Source;
    std::vector<uint8_t> m_Pixels;
    std::vector<RenderTextureDesc> m_Textures;
    PathBuffers m_Paths;
    uint32_t m_GradientId = 7;
    BackendCaptureSources m_Sources;
    BackendBuffer m_Commands{256, 4};
    std::vector<float> m_Constants;
};

TEST_F(BackendCaptureTest, WrittenHeaderAndResourceBlockFollowTheLayout)
{
    const std::vector<uint8_t> bytes = Capture();
    ASSERT_GT(bytes.size(), size_t(Format::ResourceBlockOffset));
    // Magic, a version byte of 1, the u32 at 5 that the refusal test changes to get the platform
    // message, then the 64×32 width and height.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "BUFF");
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 5), 1u);
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 9), 64u);
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 13), 32u);
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 17 + 52), 1u); // texture id
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 17 + 72), 2u); // depth-stencil id
    // One vertex buffer, index buffer, command view and constant update each; the u64 at 121
    // between them is the offset of the buffer records.
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 113), 1u);     // V
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 117), 1u);     // I
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 129), 1u);     // R
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 133), 1u);     // C
    // Header count, used bytes and storage size of the resource block; its payload starts at 169
    // and the headers follow the whole storage, not just the used part.
    const uint64_t count = ReadAt<uint64_t>(bytes, 137);
    const uint64_t used = ReadAt<uint64_t>(bytes, 145);
    const uint64_t storage = ReadAt<uint64_t>(bytes, 153);
    EXPECT_EQ(ReadAt<uint64_t>(bytes, 161), ~uint64_t(0));
    EXPECT_LE(used, storage);
    // The records after the resource block: C updates and R views, then the
    // buffer records at the stored offset, vertex first.
    const uint64_t afterHeaders = 169 + storage + count * 8;
    // The update record is 24 bytes followed by its 16 bytes of constants.
    const uint64_t updateEnd = afterHeaders + 24 + 16;
    EXPECT_EQ(ReadAt<uint32_t>(bytes, size_t(afterHeaders)), 40u);
    EXPECT_EQ(ReadAt<uint64_t>(bytes, size_t(afterHeaders) + 8), 0u); // no pointer stored
    // The view record is 24 bytes, then one 8-byte header per command, then the payload.
    const uint64_t viewEnd = updateEnd + 24 + m_Commands.CommandCount() * 8 + m_Commands.PayloadLength();
    EXPECT_EQ(ReadAt<uint64_t>(bytes, 121), viewEnd);
    EXPECT_EQ(ReadAt<uint32_t>(bytes, size_t(viewEnd)), 20u);
    EXPECT_EQ(ReadAt<uint64_t>(bytes, size_t(viewEnd) + 8), 48u);
    // Each buffer record is 24 bytes plus its content, 48 vertex bytes then 12 index bytes, and
    // nothing follows.
    EXPECT_EQ(bytes.size(), viewEnd + 24 + 48 + 24 + 12);

    // Each depth-stencil once; the multisampled texture's pixels come from
    // its resolve texture, created first; a texture that resolves into
    // itself is created once; only level 0 is stored.
    RecordingBackend::StreamCopy stream;
    // Rebuilds a stream copy from the used payload and the headers so Commands can decode it.
    stream.Payload.assign(bytes.begin() + 169, bytes.begin() + 169 + std::ptrdiff_t(used));
    for (uint64_t i = 0; i < count; ++i)
        stream.Headers.push_back(ReadAt<uint64_t>(bytes, size_t(169 + storage + i * 8)));
    // The index buffer's first u32 is 1, the first argument given to CreateIndexBuffer. The second
    // creation of 7 matches m_GradientId, since no listed texture other than 6 names 7.
    EXPECT_THAT(Commands(stream),
                ElementsAre(std::pair(uint32_t(BRC_CreateVertexBuffer), uint32_t(VT_Path)),
                            std::pair(uint32_t(BRC_CreateIndexBuffer), 1u), std::pair(uint32_t(BRC_CreateTexture), 5u),
                            std::pair(uint32_t(BRC_CreateTexture), 7u), std::pair(uint32_t(BRC_CreateTexture), 6u),
                            std::pair(uint32_t(BRC_CreateDepthStencilTexture), 30u),
                            std::pair(uint32_t(BRC_CreateTexture), 8u), std::pair(uint32_t(BRC_CreateTexture), 7u)));
    CreateTexturePayload first;
    // Headers[2] is texture 5's creation: one level and 64 bytes, level 0 of m_Pixels, right after
    // the payload struct.
    std::memcpy(&first, stream.Payload.data() + CommandHeaderOffset(stream.Headers[2]), sizeof(first));
    EXPECT_EQ(first.Desc.MipLevels, 1u);
    ASSERT_EQ(first.DataLength, 64u);
    EXPECT_EQ(0, std::memcmp(stream.Payload.data() + CommandHeaderOffset(stream.Headers[2]) + sizeof(first),
                             m_Pixels.data(), 64));
}

TEST_F(BackendCaptureTest, StoredPixelsOutliveTheirTexturesFlagsAndPooledDepthStencilsComeBack)
{
    // A text atlas asks for zeros (0x80, with 0x200 above it); another
    // texture for no initial data. Both must come back with their pixels.
    TextureDesc atlas = Texture(2, 2);
    atlas.Flags = 0x288;
    TextureDesc bare = Texture(2, 2);
    bare.Flags = 0x14;
    m_Source.CreateTexture(40, atlas, m_Pixels.data(), 16);
    m_Source.CreateTexture(41, bare, m_Pixels.data(), 16);
    const RenderTextureDesc atlases[] = {Plain(40, atlas), Plain(41, bare)};
    m_Sources.AtlasTextures = {atlases, 2};
    // The distance-field pass's depth-stencil, and one a texture names.
    const ScratchDepthEntry depths[] = {{DepthStencilDesc{8, 8, 1, 0}, 31, 256}, {DepthStencilDesc{2, 2, 4, 0}, 30, 64}};
    m_Sources.ScratchDepthStencils = {depths, 2};
    const std::vector<uint8_t> bytes = Capture();
    ASSERT_GT(bytes.size(), size_t(Format::ResourceBlockOffset));
    const uint64_t count = ReadAt<uint64_t>(bytes, 137);
    const uint64_t used = ReadAt<uint64_t>(bytes, 145);
    const uint64_t storage = ReadAt<uint64_t>(bytes, 153);
    RecordingBackend::StreamCopy stream;
    stream.Payload.assign(bytes.begin() + 169, bytes.begin() + 169 + std::ptrdiff_t(used));
    for (uint64_t i = 0; i < count; ++i)
        stream.Headers.push_back(ReadAt<uint64_t>(bytes, size_t(169 + storage + i * 8)));
    const auto commands = Commands(stream);
    // Each depth-stencil id is created once, however many places name it.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), std::pair(uint32_t(BRC_CreateDepthStencilTexture), 31u)), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), std::pair(uint32_t(BRC_CreateDepthStencilTexture), 30u)), 1);
    // Only part of each texture's flags comes back (0x288 as 0x08, 0x14 as 0x04), yet both keep
    // their 16 stored pixel bytes.
    for (const auto& [id, flags] : {std::pair(40u, 0x08u), std::pair(41u, 0x04u)}) {
        SCOPED_TRACE(id);
        const auto at = std::find(commands.begin(), commands.end(), std::pair(uint32_t(BRC_CreateTexture), id));
        ASSERT_NE(at, commands.end());
        const uint64_t header = stream.Headers[size_t(at - commands.begin())];
        CreateTexturePayload created;
        std::memcpy(&created, stream.Payload.data() + CommandHeaderOffset(header), sizeof(created));
        EXPECT_EQ(created.Desc.Flags, flags);
        ASSERT_EQ(created.DataLength, 16u);
        EXPECT_EQ(0, std::memcmp(stream.Payload.data() + CommandHeaderOffset(header) + sizeof(created), m_Pixels.data(), 16));
    }
}

TEST_F(BackendCaptureTest, LoadUploadAndExecuteGiveTheCapturedCalls)
{
    const std::vector<uint8_t> bytes = Capture();
    LoadedBackendCapture* loaded = ParseBackendCapture(bytes.data(), bytes.size());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Width, 64u);
    EXPECT_EQ(loaded->Height, 32u);
    EXPECT_EQ(loaded->RenderTarget.TextureId(), 1u);
    ASSERT_EQ(loaded->UpdateCount, 1u);
    EXPECT_EQ(loaded->Updates[0].BufferId, 40u);
    ASSERT_EQ(loaded->Updates[0].Size, 16u);
    EXPECT_EQ(0, std::memcmp(loaded->Updates[0].Data, m_Constants.data(), 16));
    ASSERT_EQ(loaded->VertexBufferCount, 1u);
    // 200 is the first vertex byte written in SetUp.
    EXPECT_EQ(loaded->VertexBuffers[0].Data[0], 200);

    RecordingBackend fresh;
    int nativeTarget = 0;
    // With a native target, upload sends every resource command as one phase-0 submission with a
    // single view.
    ASSERT_TRUE(UploadBackendCapture(loaded, fresh, CapturePlaybackTarget{&nativeTarget, nullptr}));
    ASSERT_EQ(fresh.ResourceSubmissions.size(), 1u);
    EXPECT_EQ(fresh.ResourceSubmissions[0].Phase, 0u);
    ASSERT_EQ(fresh.ResourceSubmissions[0].Views.size(), 1u);
    const auto commands = Commands(fresh.ResourceSubmissions[0].Views[0]);
    ASSERT_GE(commands.size(), 3u);
    // The stream ends by destroying the captured target's texture 1 and depth-stencil 2, then
    // wrapping the native target.
    EXPECT_EQ(commands[commands.size() - 3], std::pair(uint32_t(BRC_DestroyTexture), 1u));
    EXPECT_EQ(commands[commands.size() - 2], std::pair(uint32_t(BRC_DestroyDepthStencilTexture), 2u));
    EXPECT_EQ(commands.back().first, uint32_t(BRC_WrapUserRenderTarget));
    ASSERT_TRUE(fresh.Textures.count(5));
    // The uploaded texture holds the stored level-0 pixels, and both buffers hold the source's
    // bytes.
    EXPECT_TRUE(std::equal(m_Pixels.begin(), m_Pixels.begin() + 64, fresh.Textures[5].Texels.begin()));
    EXPECT_TRUE(std::equal(fresh.VertexMemory[20].begin(), fresh.VertexMemory[20].begin() + 48,
                           m_Source.VertexMemory[20].begin()));
    EXPECT_TRUE(std::equal(fresh.IndexMemory[21].begin(), fresh.IndexMemory[21].begin() + 12,
                           m_Source.IndexMemory[21].begin()));

    // Upload's calls are cleared so only Execute's calls are checked.
    fresh.Calls.clear();
    // Execute returns 1 and replays the one view between BeginCommands and EndCommands, with the
    // payload and update unchanged.
    EXPECT_EQ(ExecuteBackendCapture(loaded, fresh), 1);
    EXPECT_THAT(fresh.Calls, ElementsAre("BeginCommands", "ExecuteRenderingCommands", "EndCommands"));
    ASSERT_EQ(fresh.RenderingSubmissions.size(), 1u);
    EXPECT_EQ(fresh.RenderingSubmissions[0].Views[0].Payload,
              std::vector<uint8_t>(m_Commands.Payload(), m_Commands.Payload() + m_Commands.PayloadLength()));
    EXPECT_EQ(fresh.RenderingSubmissions[0].UpdateCount, 1u);
    loaded->Release();

    // A null capture gives false from upload and 0 from execute.
    EXPECT_FALSE(UploadBackendCapture(nullptr, fresh, CapturePlaybackTarget{}));
    EXPECT_EQ(ExecuteBackendCapture(nullptr, fresh), 0);
}

TEST_F(BackendCaptureTest, ABufferThatCannotBeMappedIsSkipped)
{
    const std::vector<uint8_t> bytes = Capture();
    LoadedBackendCapture* loaded = ParseBackendCapture(bytes.data(), bytes.size());
    ASSERT_NE(loaded, nullptr);
    RecordingBackend fresh;
    // Mapping fails for both buffers; upload still succeeds and logs each id exactly once.
    fresh.FailingVertexMaps.insert(20);
    fresh.FailingIndexMaps.insert(21);
    EXPECT_TRUE(UploadBackendCapture(loaded, fresh, CapturePlaybackTarget{}));
    const std::vector<std::string> texts = m_Handler.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unable to map vertex buffer with backend ID: 20"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unable to map index buffer with backend ID: 21"), 1);
    loaded->Release();
}

TEST_F(BackendCaptureTest, AFailedReadBackIsLoggedOnceAndLeavesZeros)
{
    // Reads fail for both textures and both buffers, yet serialization completes, one message
    // covers all four failures, and the unread vertex content is stored as zeros.
    m_Source.FailingReads = {5, 7, 20, 21};
    const std::vector<uint8_t> bytes = Capture();
    ASSERT_FALSE(bytes.empty());
    const std::vector<std::string> texts = m_Handler.Texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("could not read back") != std::string::npos; }),
              1);
    LoadedBackendCapture* loaded = ParseBackendCapture(bytes.data(), bytes.size());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->VertexBufferCount, 1u);
    EXPECT_TRUE(std::all_of(loaded->VertexBuffers[0].Data, loaded->VertexBuffers[0].Data + 48,
                            [](uint8_t b) { return b == 0; }));
    loaded->Release();
}

TEST_F(BackendCaptureTest, BadFilesAreRefusedWithTheirMessage)
{
    std::vector<uint8_t> valid = Capture();
    const size_t baseline = Baseline();
    struct Case {
        size_t Offset;
        std::vector<uint8_t> Bytes;
        const char* Message;
    };
    // Each case overwrites a valid capture at Offset: the magic, versions 0 and 2 on either side
    // of the written 1, the platform value, then the view count at 129, the vertex buffer count at
    // 113 and the header count at 137, each too large for the file.
    const Case cases[] = {
        {0, {'B', 'U', 'F', 'X'}, "This file is not valid backend capture"},
        {4, {0}, "Backend Capture Version 0 is not supported by this executable."},
        {4, {2}, "Backend Capture Version 2 is not supported by this executable."},
        {5, {2, 0, 0, 0},
         "This capture is from different Platform Configuration than this binary. Capture is x86 and current binary "
         "is x64"},
        {129, {0xFF, 0xFF, 0xFF, 0xFF}, "This backend capture is not valid: the command lists are cut short"},
        {113, {0xFF, 0xFF, 0xFF, 0x0F}, "This backend capture is not valid: the vertex buffers are cut short"},
        {137, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         "This backend capture is not valid: the resource block's sizes do not agree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        std::vector<uint8_t> bytes = valid;
        std::copy(c.Bytes.begin(), c.Bytes.end(), bytes.begin() + std::ptrdiff_t(c.Offset));
        m_Handler.Clear();
        EXPECT_EQ(ParseBackendCapture(bytes.data(), bytes.size()), nullptr);
        EXPECT_THAT(m_Handler.Texts(), ElementsAre(c.Message));
        // Every refusal logs exactly its one message and frees everything the parse allocated.
        EXPECT_EQ(m_Allocator.Outstanding(), baseline);
    }
}

TEST_F(BackendCaptureTest, CommandsThatCarryPointersOrPassTheirBlocksAreRefused)
{
    std::vector<uint8_t> valid = Capture();
    const size_t baseline = Baseline();
    const uint64_t storage = ReadAt<uint64_t>(valid, 153);
    // The first resource header sits right after the full storage.
    const size_t firstHeader = size_t(169 + storage);
    struct Case {
        const char* Name;
        uint64_t Header;
    };
    // Each case replaces the first header: two types that carry native pointers, an unknown type,
    // a payload offset beyond the storage, and an unaligned offset of 4.
    const Case cases[] = {
        {"texture update with a pointer", MakeCommandHeader(BRC_UpdateTexture, 0)},
        {"wrapped native texture", MakeCommandHeader(BRC_WrapUserTexture, 0)},
        {"unknown type", MakeCommandHeader(99, 0)},
        {"payload past the block", MakeCommandHeader(BRC_CreateSampler, 0xFFFFFFF8u)},
        {"unaligned payload", MakeCommandHeader(BRC_CreateSampler, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = valid;
        std::memcpy(bytes.data() + firstHeader, &c.Header, sizeof(c.Header));
        EXPECT_EQ(ParseBackendCapture(bytes.data(), bytes.size()), nullptr);
        EXPECT_EQ(m_Allocator.Outstanding(), baseline);
    }
    // A stored vertex buffer larger than the buffer the capture creates.
    std::vector<uint8_t> bytes = valid;
    // The first buffer record is vertex buffer 20. Its stored size grows from 48 to 4096 and the
    // file grows by 4096, so the content is present, yet the parse must refuse it because the
    // created buffer is smaller.
    const uint64_t records = ReadAt<uint64_t>(bytes, 121);
    const uint64_t larger = 4096;
    std::memcpy(bytes.data() + records + 8, &larger, sizeof(larger));
    bytes.resize(bytes.size() + 4096);
    m_Handler.Clear();
    EXPECT_EQ(ParseBackendCapture(bytes.data(), bytes.size()), nullptr);
    EXPECT_THAT(m_Handler.Texts(),
                ElementsAre("This backend capture is not valid: a vertex buffer's content does not fit a buffer the "
                            "capture creates"));
}

TEST_F(BackendCaptureTest, EveryCutIsRefusedWithoutKeepingAnything)
{
    // Small storage: the resource buffer's first storage is large, so the
    // file is cut inside it at most sizes; walk the boundaries instead.
    const std::vector<uint8_t> valid = Capture();
    const size_t baseline = Baseline();
    const uint64_t storage = ReadAt<uint64_t>(valid, 153);
    const uint64_t count = ReadAt<uint64_t>(valid, 137);
    std::vector<size_t> cuts;
    // Sizes below 200 cover the header and the start of the block, and sizes from 8 bytes before
    // the headers to one short of the whole cover the headers and the records.
    for (size_t size = 0; size < 200; ++size)
        cuts.push_back(size);
    for (size_t size = size_t(169 + storage - 8); size < valid.size(); ++size)
        cuts.push_back(size);
    EXPECT_GT(count, 0u);
    for (size_t size : cuts) {
        SCOPED_TRACE(size);
        m_Handler.Clear();
        EXPECT_EQ(ParseBackendCapture(valid.data(), size), nullptr);
        // Each cut gets exactly one message.
        EXPECT_EQ(m_Handler.Texts().size(), 1u);
        ASSERT_EQ(m_Allocator.Outstanding(), baseline);
    }
    // The uncut file still parses, so each refusal comes from its cut alone.
    LoadedBackendCapture* whole = ParseBackendCapture(valid.data(), valid.size());
    ASSERT_NE(whole, nullptr);
    whole->Release();
}

} // namespace
} // namespace mirzel
