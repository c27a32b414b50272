/*
 * Golden-byte tests for BackendBuffer's rendering command writers. RenderingWriterCases pairs each
 * writer call with its command type and the exact payload, built with Bytes. The tests then write
 * the cases one per buffer and all into one stream. Each writer must return the offset where its
 * payload starts, append a header of its type, and leave no gaps between payloads. The case list
 * is checked against FindRenderingCommand's table for coverage and sizes. Further tests check that
 * a default CustomEffectRecord is all zero, which commands the buffer counts, and that moving a
 * buffer carries its commands, counters and texture-state maps.
 */
#include "BackendStreamTestSupport.h"

#include "backend/BackendBuffer.h"
#include "stream/BackendCommandTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using testing::Bytes;

struct WriterCase {
    std::string Name;
    // Write returns whatever the writer returns, which the tests expect to be the payload offset
    // of the command just written.
    std::function<uint32_t(BackendBuffer&)> Write;
    uint32_t Type;
    // Expected holds the payload only. The header is compared separately.
    Bytes Expected;
};

// The invalid id in the middle shows that array writers copy InvalidBackendId through unchanged,
// where it appears as ~0u in the payload.
const uint32_t Ids[3] = {7, InvalidBackendId, 9};

ClearRequest SampleClear()
{
    // Each field gets a distinct value, so the golden layout shows exactly where each one lands,
    // and the flags can be told apart from StencilValue.
    ClearRequest clear;
    clear.ClearColor = 1;
    clear.ClearDepth = 0;
    clear.ClearStencil = 1;
    clear.StencilValue = 0x5A;
    clear.Color[0] = 0.25f; // r
    clear.Color[1] = 0.5f;  // g
    clear.Color[2] = 0.75f; // b
    clear.Color[3] = 1.0f;  // a
    clear.Depth = 0.125f;
    return clear;
}

CustomEffectRecord SampleCustomEffect()
{
    CustomEffectRecord record;
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    // A varying byte pattern fills the record, so any byte the writer moves or drops shows up as a
    // mismatch.
    for (size_t i = 0; i < sizeof(record); ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    return record;
}

Bytes CustomEffectBytes()
{
    const CustomEffectRecord record = SampleCustomEffect();
    std::vector<uint8_t> bytes(sizeof(record));
    // Starting from a raw copy means every byte outside the two zeroed ranges must pass through
    // the writer unchanged.
    std::memcpy(bytes.data(), &record, sizeof(record));
    std::memset(bytes.data() + 8, 0, 8);   // the word fixed at 0 and the padding
    std::memset(bytes.data() + 196, 0, 4); // are written as zero whatever the caller holds
    return Bytes().Raw(bytes.data(), bytes.size());
}

std::vector<WriterCase> RenderingWriterCases()
{
    const ClearRequest clear = SampleClear();
    // The lambdas take auto&, so they are generic and convert to
    // std::function<uint32_t(BackendBuffer&)>. The padded variable-length payloads end on a
    // multiple of 8. For example, SetPSSamplers writes 8 bytes of start and count plus 3 ids,
    // which is 20 bytes, padded to 24. SetPSTextures with 2 ids is already 16 and gets no padding.
    return {
        {"SetPipelineState", [](auto& b) { return b.SetPipelineState(12); }, BC_SetPipelineState,
         Bytes().U32(12).U32(0)},
        {"SetVSConstantBuffers", [](auto& b) { return b.SetVSConstantBuffers(0, 1, Ids); }, BC_SetVSConstantBuffers,
         Bytes().U32(0).U32(1).U32(7).Zeros(4)},
        {"SetPSConstantBuffers", [](auto& b) { return b.SetPSConstantBuffers(0, 1, Ids + 2); },
         BC_SetPSConstantBuffers, Bytes().U32(0).U32(1).U32(9).Zeros(4)},
        {"SetIndexBuffer", [](auto& b) { return b.SetIndexBuffer(4, IndexFormat16); }, BC_SetIndexBuffer,
         Bytes().U32(4).U32(1)},
        {"DrawIndexed", [](auto& b) { return b.DrawIndexed(36, 6, -4); }, BC_DrawIndexed,
         Bytes().U32(36).U32(6).I32(-4).U32(0)},
        {"ExecuteCustomEffect", [](auto& b) { return b.ExecuteCustomEffect(SampleCustomEffect()); },
         BC_ExecuteCustomEffect, CustomEffectBytes()},
        {"SetRenderTarget", [](auto& b) { return b.SetRenderTarget(3, InvalidBackendId); }, BC_SetRenderTarget,
         Bytes().U32(3).U32(~0u)},
        {"SetRenderTargetAndClear", [=](auto& b) { return b.SetRenderTargetAndClear(3, 8, clear); },
         BC_SetRenderTargetAndClear,
         Bytes().U32(3).U32(0).U32(8).F32(0.25f).F32(0.5f).F32(0.75f).F32(1.0f).F32(0.125f)
             .U8(0x5A).U8(1).U8(0).U8(1).Zeros(4)},
        {"SetScissor", [](auto& b) { return b.SetScissor(true, 1.5f, 2.5f, 100.0f, 50.0f); }, BC_SetScissor,
         Bytes().U8(1).Zeros(3).F32(1.5f).F32(2.5f).F32(100.0f).F32(50.0f).Zeros(4)},
        {"SetScissor disabled", [](auto& b) { return b.SetScissor(false, 0, 0, 0, 0); }, BC_SetScissor,
         Bytes().Zeros(24)},
        {"SetViewport", [](auto& b) { return b.SetViewport(0.0f, 8.0f, 640.0f, 480.0f); }, BC_SetViewport,
         Bytes().F32(0.0f).F32(8.0f).F32(640.0f).F32(480.0f)},
        {"ResolveRenderTarget", [](auto& b) { return b.ResolveRenderTarget(3, 4); }, BC_ResolveRenderTarget,
         Bytes().U32(3).U32(4)},
        {"SetPSSamplers", [](auto& b) { return b.SetPSSamplers(2, 3, Ids); }, BC_SetPSSamplers,
         Bytes().U32(2).U32(3).U32(7).U32(~0u).U32(9).Zeros(4)},
        {"SetPSTextures", [](auto& b) { return b.SetPSTextures(1, 2, Ids); }, BC_SetPSTextures,
         Bytes().U32(1).U32(2).U32(7).U32(~0u)},
        {"SetPSTextures without ids", [](auto& b) { return b.SetPSTextures(1, 2, nullptr); }, BC_SetPSTextures,
         Bytes().U32(1).U32(2)},
        {"SetStencilReference", [](auto& b) { return b.SetStencilReference(0x81); }, BC_SetStencilReference,
         Bytes().U8(0x81).Zeros(7)},
        {"DrawIndexedInstanced", [](auto& b) { return b.DrawIndexedInstanced(6, 12, 3, 40, 5); },
         BC_DrawIndexedInstanced, Bytes().U32(6).U32(12).I32(3).U32(40).U32(5).U32(0)},
        {"SetVertexBuffers", [](auto& b) { return b.SetVertexBuffers(0, 2, Ids); }, BC_SetVertexBuffers,
         Bytes().U32(0).U32(2).U32(7).U32(~0u)},
        {"PushDebugGroup", [](auto& b) { return b.PushDebugGroup("Layer 12"); }, BC_PushDebugGroup,
         Bytes().U32(9).U32(0).Text("Layer 12")},
        {"PushDebugGroup without text", [](auto& b) { return b.PushDebugGroup(std::string_view()); },
         BC_PushDebugGroup, Bytes().U32(0).U32(0)},
        {"PopDebugGroup", [](auto& b) { return b.PopDebugGroup(); }, BC_PopDebugGroup, Bytes().Zeros(8)},
        {"SetRenderTargetClearDeferResolve",
         [=](auto& b) { return b.SetRenderTargetClearDeferResolve(3, 52, 4, 8, 4, clear, true); },
         BC_SetRenderTargetClearDeferResolve,
         Bytes().U32(3).U32(52).U32(4).U32(8).U32(4).F32(0.25f).F32(0.5f).F32(0.75f).F32(1.0f)
             .U8(0x5A).Zeros(3).F32(0.125f).U8(1).U8(1).U8(1).U8(0)},
        {"PerformDeferredResolve", [](auto& b) { return b.PerformDeferredResolve(); }, BC_PerformDeferredResolve,
         Bytes().Zeros(8)},
        {"TransitionTexture",
         [](auto& b) { return b.TransitionTexture(5, TextureState::RenderTarget, TextureState::ResolveSource); },
         BC_TransitionTexture, Bytes().U32(5).U32(0).U32(4).U32(0)},
        {"TransitionDepthStencil", [](auto& b) { return b.TransitionDepthStencil(2); }, BC_TransitionDepthStencil,
         Bytes().U32(2).U32(0)},
        {"ResolveAndCopyDepthStencil", [](auto& b) { return b.ResolveAndCopyDepthStencil(2, 6, 10, 20, 30, 40); },
         BC_ResolveAndCopyDepthStencil, Bytes().U32(2).U32(6).U32(10).U32(20).U32(30).U32(40)},
    };
}

class RenderingCommandWritersTest : public testing::StreamTest {};

TEST_F(RenderingCommandWritersTest, EachWriterAppendsItsGoldenPayload)
{
    for (const WriterCase& c : RenderingWriterCases()) {
        // A fresh buffer per case means each command is the first one, so the returned offset must
        // be 0 and the header index 0.
        BackendBuffer buffer(16, 1);
        EXPECT_EQ(c.Write(buffer), 0u) << c.Name;
        const BackendBufferView view = buffer.View();
        ASSERT_EQ(view.CommandCount, 1u) << c.Name;
        EXPECT_EQ(view.Headers[0], MakeCommandHeader(c.Type, 0)) << c.Name;
        EXPECT_EQ(testing::CommandPayload(view, 0), c.Expected.Get()) << c.Name;
    }
}

TEST_F(RenderingCommandWritersTest, CommandsFollowEachOtherInOneStream)
{
    const std::vector<WriterCase> cases = RenderingWriterCases();
    BackendBuffer buffer(160, 10);
    Bytes all;
    for (const WriterCase& c : cases) {
        // The returned offset must equal the total size of all earlier golden payloads, which
        // confirms that payloads are packed back to back.
        EXPECT_EQ(c.Write(buffer), all.Size()) << c.Name;
        all.Append(c.Expected);
    }
    const BackendBufferView view = buffer.View();
    ASSERT_EQ(view.CommandCount, cases.size());
    // The whole payload region must equal the concatenation, with no gaps or extra bytes.
    EXPECT_EQ(std::vector<uint8_t>(view.Payload, view.Payload + view.PayloadLength), all.Get());
    for (uint32_t i = 0; i < view.CommandCount; ++i)
        EXPECT_EQ(CommandHeaderType(view.Headers[i]), cases[i].Type) << cases[i].Name;
}

TEST_F(RenderingCommandWritersTest, EveryRenderingCommandTypeHasAWriterCase)
{
    std::vector<bool> covered(BackendCommandTypeCount, false);
    // Indexing by c.Type assumes every case type is below BackendCommandTypeCount.
    for (const WriterCase& c : RenderingWriterCases())
        covered[c.Type] = true;
    for (uint32_t type = 0; type < BackendCommandTypeCount; ++type)
        EXPECT_EQ(covered[type], FindRenderingCommand(type) != nullptr) << type;
    for (uint32_t unused : {3u, 4u, 16u, 17u, 20u, 21u, 29u})
        EXPECT_EQ(FindRenderingCommand(unused), nullptr) << unused;
}

TEST_F(RenderingCommandWritersTest, TableSizesMatchTheGoldenPayloads)
{
    for (const WriterCase& c : RenderingWriterCases()) {
        const BackendCommandInfo* info = FindRenderingCommand(c.Type);
        ASSERT_NE(info, nullptr) << c.Name;
        // Fixed-shape entries declare their whole payload size. Every other shape must declare 8,
        // whatever its golden payload holds.
        if (info->Shape == PayloadShape::Fixed)
            EXPECT_EQ(info->PayloadSize, c.Expected.Size()) << c.Name;
        else
            EXPECT_EQ(info->PayloadSize, 8u) << c.Name;
    }
    EXPECT_STREQ(FindRenderingCommand(BC_ExecuteCustomEffect)->Name, "BC_ExecuteCustomEffect");
    // The custom-effect size is also pinned by number, independent of the golden bytes.
    EXPECT_EQ(FindRenderingCommand(BC_ExecuteCustomEffect)->PayloadSize, 312u);
}

TEST_F(RenderingCommandWritersTest, ACustomEffectRecordStartsAllZero)
{
    alignas(CustomEffectRecord) uint8_t storage[sizeof(CustomEffectRecord)];
    // Pre-filling with 0xCD means any byte the constructor leaves untouched stays nonzero.
    std::memset(storage, 0xCD, sizeof(storage));
    // Placement new without braces is default-initialisation, so all-zero bytes, padding included,
    // can only come from the constructor itself.
    const CustomEffectRecord* record = new (storage) CustomEffectRecord;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof(CustomEffectRecord)),
              std::vector<uint8_t>(sizeof(CustomEffectRecord), 0));
}

TEST_F(RenderingCommandWritersTest, DrawsClearsAndRenderTargetBindsAreCounted)
{
    BackendBuffer buffer(160, 10);
    // Only the two DrawIndexed calls count as draws, and DrawIndexedInstanced does not. Only one
    // of the three target-setting commands counts as a clear and one as a render-target bind.
    buffer.DrawIndexed(3, 0, 0);
    buffer.DrawIndexed(3, 3, 0);
    buffer.DrawIndexedInstanced(6, 0, 0, 2, 0);
    buffer.SetRenderTarget(1, 2);
    buffer.SetRenderTargetAndClear(1, 2, ClearRequest{});
    buffer.SetRenderTargetClearDeferResolve(1, 0, 2, 3, 4, ClearRequest{}, true);
    EXPECT_EQ(buffer.DrawCount(), 2u);
    EXPECT_EQ(buffer.ClearCount(), 1u);
    EXPECT_EQ(buffer.RenderTargetCount(), 1u);
}

TEST_F(RenderingCommandWritersTest, MovingHandsOverStorageMapsAndCounters)
{
    BackendBuffer source(16, 1);
    source.DrawIndexed(3, 0, 0);
    // TryEmplace's second member reports whether the key was newly inserted.
    ASSERT_TRUE(source.FirstStates().TryEmplace(5, TextureState::RenderTarget).second);
    // The move must hand over the commands, the counters and the first-state map, leaving the
    // source as an empty buffer.
    BackendBuffer target(std::move(source));
    EXPECT_EQ(target.CommandCount(), 1u);
    EXPECT_EQ(target.DrawCount(), 1u);
    ASSERT_NE(target.FirstStates().Find(5), nullptr);
    EXPECT_EQ(*target.FirstStates().Find(5), TextureState::RenderTarget);
    EXPECT_EQ(source.CommandCount(), 0u);
    EXPECT_EQ(source.DrawCount(), 0u);
    EXPECT_TRUE(source.FirstStates().Empty());
}

} // namespace
} // namespace mirzel
