/*
 * Checks each resource-command writer of BackendResourceBuffer against golden payloads built field
 * by field with Bytes. ResourceWriterCases makes a table that pairs each writer call with the
 * header type and exact payload bytes it must produce. The tests run each case in a fresh buffer
 * and then chain all cases into one stream. They also check that every resource command type has a
 * case and that the command table's sizes agree with the payloads. The remaining tests cover the
 * destroyed-texture list, the remembered WrapUserRenderTarget index, DestroySamplerAndForget,
 * Clear and moves. Every test runs under StreamTest, whose tear-down fails if any allocated block
 * is still outstanding.
 */
#include "BackendStreamTestSupport.h"

#include "stream/BackendCommandTypes.h"
#include "stream/BackendResourceBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using testing::Bytes;

// Write returns the payload offset the writer reports. Expected holds the whole payload, padding
// included, up to the next multiple of 8.
struct WriterCase {
    std::string Name;
    std::function<uint32_t(BackendResourceBuffer&)> Write;
    uint32_t Type;
    Bytes Expected;
};

// Eleven bytes, so copying them inline needs 5 zero bytes to end on a multiple of 8. The fixed
// part is 4 + 52 + 4 + 4 = 64 bytes, then 11 + 5 = 16 bytes of texels.
const uint8_t Texels[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// UpdateTexture writes this record's address, not its contents, so a value-initialised record is
// enough.
const TextureUpdateData UpdateRecord{};

// Byte i holds the low 8 bits of i + 1, so the description arrives with non-zero bytes in places
// the writer must clear.
std::vector<uint8_t> PipelineDescWithGarbagePadding()
{
    std::vector<uint8_t> desc(PipelineStateDescSize);
    for (uint32_t i = 0; i < PipelineStateDescSize; ++i)
        desc[i] = uint8_t(i + 1);
    return desc;
}

Bytes PipelineDescExpected()
{
    std::vector<uint8_t> desc = PipelineDescWithGarbagePadding();
    // The writer must zero exactly these eight offsets and copy every other byte of the
    // description unchanged.
    for (uint32_t i : {9u, 10u, 11u, 101u, 102u, 103u, 106u, 107u})
        desc[i] = 0;
    return Bytes().Raw(desc.data(), desc.size());
}

std::vector<WriterCase> ResourceWriterCases()
{
    // desc carries garbage in its padding, while descBytes has that padding zeroed, so every
    // texture case also checks that the padding is cleared.
    const TextureDesc desc = testing::SampleTextureDesc();
    const Bytes descBytes = testing::SampleTextureDescBytes();
    const DepthStencilDesc depth{800, 600, 4, 1};
    // These are arbitrary addresses that are never dereferenced. They are written as 64-bit words,
    // so their bytes appear verbatim in the expected payloads.
    const auto* rt = reinterpret_cast<const void*>(uintptr_t(0x1122334455667788ull));
    const auto* ds = reinterpret_cast<const void*>(uintptr_t(0x0102030405060708ull));
    // Widens a real address, of Texels or UpdateRecord, to the 64-bit word that the writer stores
    // for it.
    const auto pointerWord = [](const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); };

    // Destroy commands are a 4-byte id plus 4 zero bytes. Name commands are the id, 4 zeros, the
    // text, one terminating zero and zeros up to 8: "Eight ch" takes 8 + 1 + 7 = 16 bytes after
    // the id, and an empty view adds nothing, not even the terminator. Without depth, the depth
    // pointer is written as 0 and the depth description as 16 zero bytes, and ~0u passes through
    // unchanged.
    return {
        {"WrapUserRenderTarget", [=](auto& b) { return b.WrapUserRenderTarget(rt, desc, 5, ds, &depth, 6); },
         BRC_WrapUserRenderTarget,
         Bytes().U64(0x1122334455667788ull).Append(descBytes).U32(5).U64(0x0102030405060708ull)
             .U32(800).U32(600).U32(4).U32(1).U32(6).Zeros(4)},
        {"WrapUserRenderTarget without depth",
         [=](auto& b) { return b.WrapUserRenderTarget(rt, desc, 5, nullptr, nullptr, ~0u); },
         BRC_WrapUserRenderTarget,
         Bytes().U64(0x1122334455667788ull).Append(descBytes).U32(5).U64(0).Zeros(16).U32(~0u).Zeros(4)},
        {"CreateTexture", [=](auto& b) { return b.CreateTexture(9, desc); }, BRC_CreateTexture,
         Bytes().U32(9).Append(descBytes).U32(0).Zeros(4)},
        {"AppendCreateTextureWithData", [=](auto& b) { return b.AppendCreateTextureWithData(9, desc, Texels, 11); },
         BRC_CreateTexture,
         Bytes().U32(9).Append(descBytes).U32(11).Zeros(4).Raw(Texels, 11).Zeros(5)},
        {"AppendCreateTextureWithData without texels",
         [=](auto& b) { return b.AppendCreateTextureWithData(9, desc, nullptr, 11); }, BRC_CreateTexture,
         Bytes().U32(9).Append(descBytes).U32(0).Zeros(4)},
        {"CreateTextureWithData", [=](auto& b) { return b.CreateTextureWithData(9, desc, Texels, 11); },
         BRC_CreateTextureWithData, Bytes().U32(9).Append(descBytes).U64(pointerWord(Texels)).U32(11).Zeros(4)},
        {"CreateDepthStencilTexture", [=](auto& b) { return b.CreateDepthStencilTexture(3, depth); },
         BRC_CreateDepthStencilTexture, Bytes().U32(3).U32(800).U32(600).U32(4).U32(1).Zeros(4)},
        {"UpdateTexture", [=](auto& b) { return b.UpdateTexture(9, desc, &UpdateRecord); }, BRC_UpdateTexture,
         Bytes().U32(9).Append(descBytes).U64(pointerWord(&UpdateRecord))},
        {"WrapUserTexture", [=](auto& b) { return b.WrapUserTexture(9, desc, ds); }, BRC_WrapUserTexture,
         Bytes().U32(9).Append(descBytes).U64(0x0102030405060708ull)},
        {"CreateVertexBuffer", [](auto& b) { return b.CreateVertexBuffer(VT_Glyph, 4, 1000, true); },
         BRC_CreateVertexBuffer, Bytes().U32(3).U32(4).U32(1000).U32(1)},
        {"CreateVertexBuffer static", [](auto& b) { return b.CreateVertexBuffer(VT_Path, 4, 10, false); },
         BRC_CreateVertexBuffer, Bytes().U32(1).U32(4).U32(10).U32(0)},
        {"DestroyVertexBuffer", [](auto& b) { return b.DestroyVertexBuffer(4); }, BRC_DestroyVertexBuffer,
         Bytes().U32(4).Zeros(4)},
        {"CreateIndexBuffer", [](auto& b) { return b.CreateIndexBuffer(IndexFormat32, 2, 3000, true); },
         BRC_CreateIndexBuffer, Bytes().U32(2).U32(2).U32(3000).U32(1)},
        {"DestroyIndexBuffer", [](auto& b) { return b.DestroyIndexBuffer(2); }, BRC_DestroyIndexBuffer,
         Bytes().U32(2).Zeros(4)},
        {"DestroyTexture", [](auto& b) { return b.DestroyTexture(9); }, BRC_DestroyTexture, Bytes().U32(9).Zeros(4)},
        {"DestroyDepthStencilTexture", [](auto& b) { return b.DestroyDepthStencilTexture(3); },
         BRC_DestroyDepthStencilTexture, Bytes().U32(3).Zeros(4)},
        {"CreateConstantBuffer", [](auto& b) { return b.CreateConstantBuffer(1, 12, 4096); },
         BRC_CreateConstantBuffer, Bytes().U32(1).U32(12).U32(4096).Zeros(4)},
        {"DestroyConstantBuffer", [](auto& b) { return b.DestroyConstantBuffer(12); }, BRC_DestroyConstantBuffer,
         Bytes().U32(12).Zeros(4)},
        {"CreatePipelineState",
         [](auto& b) {
             // The description is built from raw bytes because a struct value could not carry
             // chosen garbage in its padding.
             const std::vector<uint8_t> pso = PipelineDescWithGarbagePadding();
             PipelineStateDesc pipeline;
             std::memcpy(&pipeline, pso.data(), sizeof(pipeline));
             // The expected payload is the cleaned description followed by the 77 as a U32.
             return b.CreatePipelineState(pipeline, 77);
         },
         BRC_CreatePipelineState, PipelineDescExpected().U32(77)},
        {"DestroyPipelineState", [](auto& b) { return b.DestroyPipelineState(77); }, BRC_DestroyPipelineState,
         Bytes().U32(77).Zeros(4)},
        {"CreateSampler", [](auto& b) { return b.CreateSampler(8, SamplerDesc{1, 2, 0}); }, BRC_CreateSampler,
         Bytes().U32(8).U32(1).U32(2).U32(0)},
        {"DestroySampler", [](auto& b) { return b.DestroySampler(8); }, BRC_DestroySampler, Bytes().U32(8).Zeros(4)},
        {"SetTextureName", [](auto& b) { return b.SetTextureName(9, "Atlas 9"); }, BRC_SetTextureName,
         Bytes().U32(9).Zeros(4).Text("Atlas 9")},
        {"SetTextureName of eight characters", [](auto& b) { return b.SetTextureName(9, "Eight ch"); },
         BRC_SetTextureName, Bytes().U32(9).Zeros(4).Text("Eight ch")},
        {"SetTextureName without a name", [](auto& b) { return b.SetTextureName(9, std::string_view()); },
         BRC_SetTextureName, Bytes().U32(9).Zeros(4)},
        {"SetDepthStencilName", [](auto& b) { return b.SetDepthStencilName(3, "Depth"); }, BRC_SetDepthStencilName,
         Bytes().U32(3).Zeros(4).Text("Depth")},
        {"SetVertexBufferName", [](auto& b) { return b.SetVertexBufferName(4, "Mirzel VBO 4"); },
         BRC_SetVertexBufferName, Bytes().U32(4).Zeros(4).Text("Mirzel VBO 4")},
        {"SetIndexBufferName", [](auto& b) { return b.SetIndexBufferName(2, "Mirzel IBO  2"); },
         BRC_SetIndexBufferName, Bytes().U32(2).Zeros(4).Text("Mirzel IBO  2")},
        {"SetPipelineStateName", [](auto& b) { return b.SetPipelineStateName(77, "Mirzel PSO 77"); },
         BRC_SetPipelineStateName, Bytes().U32(77).Zeros(4).Text("Mirzel PSO 77")},
        {"SetConstantBufferName", [](auto& b) { return b.SetConstantBufferName(12, "CB"); },
         BRC_SetConstantBufferName, Bytes().U32(12).Zeros(4).Text("CB")},
        {"SetSamplerName", [](auto& b) { return b.SetSamplerName(8, "Mirzel Sampler2D 8"); }, BRC_SetSamplerName,
         Bytes().U32(8).Zeros(4).Text("Mirzel Sampler2D 8")},
        {"TransitionTexture",
         [](auto& b) { return b.TransitionTexture(9, TextureState::ShaderResource, TextureState::CopyDestination); },
         BRC_TransitionTexture, Bytes().U32(9).U32(1).U32(2).U32(0)},
        {"CopyTexture", [](auto& b) { return b.CopyTexture(9, 10, TextureRegion{1, 2, 30, 40}, 5.5f, -6.25f); },
         BRC_CopyTexture, Bytes().U32(9).U32(10).U32(1).U32(2).U32(30).U32(40).F32(5.5f).F32(-6.25f)},
    };
}

class ResourceCommandWritersTest : public testing::StreamTest {};

TEST_F(ResourceCommandWritersTest, EachWriterAppendsItsGoldenPayload)
{
    for (const WriterCase& c : ResourceWriterCases()) {
        // Small starting capacities (16 payload bytes, one header) make most cases grow the buffer
        // while writing their single command.
        BackendResourceBuffer buffer(16, 0, 1);
        // The first command of an empty buffer starts at payload offset 0.
        EXPECT_EQ(c.Write(buffer), 0u) << c.Name;
        const BackendBufferView view = buffer.View();
        ASSERT_EQ(view.CommandCount, 1u) << c.Name;
        EXPECT_EQ(view.Headers[0], MakeCommandHeader(c.Type, 0)) << c.Name;
        EXPECT_EQ(testing::CommandPayload(view, 0), c.Expected.Get()) << c.Name;
        // Every payload must end on an 8-byte boundary so that the next command starts aligned.
        EXPECT_EQ(view.PayloadLength % 8, 0u) << c.Name;
        EXPECT_EQ(buffer.CommandCount(), 1u) << c.Name;
    }
}

TEST_F(ResourceCommandWritersTest, CommandsFollowEachOtherInOneStream)
{
    const std::vector<WriterCase> cases = ResourceWriterCases();
    // Both capacities start far below what all the cases need, so the buffer grows many times in
    // this one stream.
    BackendResourceBuffer buffer(64, 0, 2);
    Bytes all;
    for (const WriterCase& c : cases) {
        // Payloads are laid end to end, so each writer must return the total size of the expected
        // payloads written before it.
        EXPECT_EQ(c.Write(buffer), all.Size()) << c.Name;
        all.Append(c.Expected);
    }
    const BackendBufferView view = buffer.View();
    ASSERT_EQ(view.CommandCount, cases.size());
    EXPECT_EQ(buffer.CommandCount(), cases.size());
    ASSERT_EQ(view.PayloadLength, all.Size());
    EXPECT_EQ(std::vector<uint8_t>(view.Payload, view.Payload + view.PayloadLength), all.Get());
    for (uint32_t i = 0; i < view.CommandCount; ++i)
        EXPECT_EQ(CommandHeaderType(view.Headers[i]), cases[i].Type) << cases[i].Name;
}

TEST_F(ResourceCommandWritersTest, EveryResourceCommandTypeHasAWriterCase)
{
    // Any type left without a case fails with its name from ResourceCommandTable.
    std::vector<bool> covered(BackendResourceCommandTypeCount, false);
    for (const WriterCase& c : ResourceWriterCases())
        covered[c.Type] = true;
    for (uint32_t type = 0; type < BackendResourceCommandTypeCount; ++type)
        EXPECT_TRUE(covered[type]) << ResourceCommandTable[type].Name;
}

TEST_F(ResourceCommandWritersTest, TableSizesMatchTheGoldenPayloads)
{
    for (const WriterCase& c : ResourceWriterCases()) {
        const BackendCommandInfo* info = FindResourceCommand(c.Type);
        ASSERT_NE(info, nullptr) << c.Name;
        // Fixed-shape commands must match the table size exactly. For the other shapes, the table
        // size is only the fixed front part: SetTextureName with "Atlas 9" gives 8 + 8 = 16 bytes,
        // which is at least that size.
        if (info->Shape == PayloadShape::Fixed)
            EXPECT_EQ(info->PayloadSize, c.Expected.Size()) << c.Name;
        else
            EXPECT_LE(info->PayloadSize, c.Expected.Size()) << c.Name;
    }
    EXPECT_STREQ(FindResourceCommand(BRC_CopyTexture)->Name, "BRC_CopyTexture");
    // Looking up a type at or past the count returns null instead of reading past the table.
    EXPECT_EQ(FindResourceCommand(BackendResourceCommandTypeCount), nullptr);
}

// Only DestroyTexture adds to the destroyed list, in call order. The vertex buffer between the two
// calls is left out.
TEST_F(ResourceCommandWritersTest, DestroyedTexturesAreListedInOrder)
{
    BackendResourceBuffer buffer;
    buffer.DestroyTexture(4);
    buffer.DestroyVertexBuffer(5);
    buffer.DestroyTexture(2);
    ASSERT_EQ(buffer.DestroyedTextureCount(), 2u);
    EXPECT_EQ(buffer.DestroyedTextures()[0], 4u);
    EXPECT_EQ(buffer.DestroyedTextures()[1], 2u);
}

// The index counts every command in the stream: the samplers take headers 0 and 1 and the wrap
// takes 2. A later command does not change the remembered index.
TEST_F(ResourceCommandWritersTest, WrapUserRenderTargetRemembersItsHeaderIndex)
{
    BackendResourceBuffer buffer;
    const TextureDesc desc = testing::SampleTextureDesc();
    buffer.CreateSampler(0, SamplerDesc{});
    buffer.CreateSampler(1, SamplerDesc{});
    buffer.WrapUserRenderTarget(nullptr, desc, 1, nullptr, nullptr, ~0u);
    buffer.DestroySampler(0);
    EXPECT_EQ(buffer.LastWrapUserRenderTargetIndex(), 2u);
}

// The first call writes a destroy command for id 6 and resets the stored id. The second call sees
// InvalidBackendId, writes nothing and returns Refused, so one 8-byte command remains.
TEST_F(ResourceCommandWritersTest, DestroySamplerAndForgetSkipsMissingSamplers)
{
    BackendResourceBuffer buffer;
    uint32_t stored = 6;
    EXPECT_EQ(buffer.DestroySamplerAndForget(stored), 0u);
    EXPECT_EQ(stored, InvalidBackendId);
    EXPECT_EQ(buffer.DestroySamplerAndForget(stored), PayloadStream::Refused);
    EXPECT_EQ(buffer.CommandCount(), 1u);
    EXPECT_THAT(testing::CommandPayload(buffer.View(), 0), ElementsAre(6, 0, 0, 0, 0, 0, 0, 0));
}

// Ten 8-byte destroy commands make 80 bytes, which is more than 32, so capacity must grow. Clear
// then goes back to the constructed capacities, keeps owner 7 and empties the destroyed list, and
// the next command starts at offset 0 again.
TEST_F(ResourceCommandWritersTest, ClearRebuildsTheBufferEmptyWithItsSettings)
{
    BackendResourceBuffer buffer(32, 7, 2);
    for (uint32_t i = 0; i < 10; ++i)
        buffer.DestroyTexture(i);
    EXPECT_GT(buffer.PayloadCapacity(), 32u);
    buffer.Clear();
    EXPECT_EQ(buffer.CommandCount(), 0u);
    EXPECT_EQ(buffer.PayloadLength(), 0u);
    EXPECT_EQ(buffer.PayloadCapacity(), 32u);
    EXPECT_EQ(buffer.HeaderCapacity(), 2u);
    EXPECT_EQ(buffer.DestroyedTextureCount(), 0u);
    EXPECT_EQ(buffer.OwnerId(), 7u);
    EXPECT_EQ(buffer.View().CommandCount, 0u);
    EXPECT_EQ(buffer.DestroyTexture(1), 0u);
}

// The move must take over the payload pointer itself instead of copying it. The moved-from source
// is still destroyed at scope end, and the tear-down check then counts any block freed twice or
// leaked.
TEST_F(ResourceCommandWritersTest, MovingHandsTheStorageOver)
{
    BackendResourceBuffer source(16, 3, 1);
    source.DestroyTexture(8);
    const uint8_t* payload = source.Payload();
    BackendResourceBuffer target(std::move(source));
    EXPECT_EQ(target.Payload(), payload);
    EXPECT_EQ(target.CommandCount(), 1u);
    EXPECT_EQ(target.DestroyedTextureCount(), 1u);
}

} // namespace
} // namespace mirzel
