/*
 * Tests BackendCommandContext, which pairs a rendering command buffer with a resource command
 * buffer and writes checked commands into them. The cases cover argument checks on slot ranges and
 * id lists, default and Init-given capacities, reuse of buffers kept from an earlier frame,
 * render-target binding with and without deferred resolve, and how a resolve reports texture
 * states to a tracker. A rejected call is recognised by its asserted text and by writing neither a
 * header nor payload bytes. Allocation failure is injected through the fixture's allocator to
 * check that states are reported only for a resolve that is written.
 */
#include "BackendStreamTestSupport.h"

#include "backend/BackendCommandContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Six valid ids cover the widest accepted list below; WithInvalid + 1 is a one-element list
// holding only InvalidBackendId, while WithInvalid itself pairs a valid id with an invalid one.
const uint32_t Valid[6] = {1, 2, 3, 4, 5, 6};
const uint32_t WithInvalid[2] = {1, InvalidBackendId};

// Builds the exact text the test handler records for a failed assertion, trailing space included.
std::string Assertion(const std::string& text)
{
    return "Assert failure: " + text + " ";
}

struct CheckCase {
    std::string Name;
    std::function<bool(BackendCommandContext&)> Call;
    std::string Rejection; // empty when accepted
};

std::vector<CheckCase> CheckCases()
{
    const std::string vertexSlots = "Invalid start/count slot for vertex CBs";
    const std::string pixelSlots = "Invalid start/count slot for pixel CBs";
    const std::string samplerSlots = "Invalid start/count slot for texture samplers";
    const std::string textureSlots = "Invalid start/count slot for pixel shader textures";
    // The cases imply one vertex and one pixel constant-buffer slot and five sampler and texture
    // slots, checked as start plus count; 0xFFFFFFFF + 2 wraps to 1 in 32 bits yet is still
    // rejected. Sampler lists may contain InvalidBackendId to unbind, whereas constant-buffer
    // lists reject it, and a zero-length texture list may be null.
    return {
        // Rejections first.
        {"VS start 1", [](auto& c) { return c.SetVSConstantBuffers(1, 1, Valid); }, vertexSlots},
        {"VS count 2", [](auto& c) { return c.SetVSConstantBuffers(0, 2, Valid); }, vertexSlots},
        {"VS wrapped sum", [](auto& c) { return c.SetVSConstantBuffers(0xFFFFFFFFu, 2, Valid); }, vertexSlots},
        {"VS invalid id", [](auto& c) { return c.SetVSConstantBuffers(0, 1, WithInvalid + 1); },
         "All VS constant buffers should be valid!"},
        {"PS start 1", [](auto& c) { return c.SetPSConstantBuffers(1, 1, Valid); }, pixelSlots},
        {"PS wrapped sum", [](auto& c) { return c.SetPSConstantBuffers(0xFFFFFFFFu, 2, Valid); }, pixelSlots},
        {"PS invalid id", [](auto& c) { return c.SetPSConstantBuffers(0, 1, WithInvalid + 1); },
         "All PS constant buffers should be valid!"},
        {"samplers sum 6", [](auto& c) { return c.SetPSSamplers(4, 2, Valid); }, samplerSlots},
        {"samplers wrapped sum", [](auto& c) { return c.SetPSSamplers(0xFFFFFFFCu, 6, Valid); }, samplerSlots},
        {"textures sum 6", [](auto& c) { return c.SetPSTextures(1, 5, Valid); }, textureSlots},
        {"textures wrapped sum", [](auto& c) { return c.SetPSTextures(0xFFFFFFFBu, 6, Valid); }, textureSlots},
        {"VS ids missing", [](auto& c) { return c.SetVSConstantBuffers(0, 1, nullptr); },
         "No ids given for vertex CBs"},
        {"PS ids missing", [](auto& c) { return c.SetPSConstantBuffers(0, 1, nullptr); },
         "No ids given for pixel CBs"},
        {"sampler ids missing", [](auto& c) { return c.SetPSSamplers(0, 2, nullptr); },
         "No ids given for texture samplers"},
        {"texture ids missing", [](auto& c) { return c.SetPSTextures(4, 1, nullptr); },
         "No ids given for pixel shader textures"},
        {"transition invalid texture",
         [](auto& c) {
             return c.TransitionTexture(InvalidBackendId, TextureState::ShaderResource, TextureState::RenderTarget);
         },
         "Trying to transition an invalid texture"},
        {"transition invalid depth stencil", [](auto& c) { return c.TransitionDepthStencil(InvalidBackendId); },
         "Trying to transition an depth-stencil invalid texture"},
        // Accepted.
        {"VS one slot", [](auto& c) { return c.SetVSConstantBuffers(0, 1, Valid); }, ""},
        {"PS one slot", [](auto& c) { return c.SetPSConstantBuffers(0, 1, Valid); }, ""},
        {"samplers sum 5", [](auto& c) { return c.SetPSSamplers(3, 2, Valid); }, ""},
        {"samplers unbinding", [](auto& c) { return c.SetPSSamplers(0, 2, WithInvalid); }, ""},
        {"textures all five", [](auto& c) { return c.SetPSTextures(0, 5, Valid); }, ""},
        {"no textures and no list", [](auto& c) { return c.SetPSTextures(0, 0, nullptr); }, ""},
        {"transition texture",
         [](auto& c) { return c.TransitionTexture(3, TextureState::ShaderResource, TextureState::RenderTarget); },
         ""},
        {"transition depth stencil", [](auto& c) { return c.TransitionDepthStencil(0); }, ""},
    };
}

class BackendCommandContextTest : public testing::StreamTest {};

TEST_F(BackendCommandContextTest, CheckedEntryPointsRejectBadSlotsAndIdsAndWriteNothing)
{
    // Each case gets a new context and a cleared handler, so the counts and texts checked belong
    // to that one call alone.
    for (const CheckCase& c : CheckCases()) {
        m_Handler.Clear();
        BackendCommandContext context;
        const bool accepted = c.Rejection.empty();
        EXPECT_EQ(c.Call(context), accepted) << c.Name;
        // An accepted call writes exactly one command; a rejected one leaves both the header and
        // payload empty.
        EXPECT_EQ(context.Commands().CommandCount(), accepted ? 1u : 0u) << c.Name;
        EXPECT_EQ(context.Commands().PayloadLength() == 0, !accepted) << c.Name;
        if (accepted)
            EXPECT_THAT(m_Handler.Texts(), IsEmpty()) << c.Name;
        else
            EXPECT_THAT(m_Handler.Texts(), ElementsAre(Assertion(c.Rejection))) << c.Name;
    }
}

TEST_F(BackendCommandContextTest, StartsWithItsDefaultCapacitiesAndNoId)
{
    BackendCommandContext context;
    EXPECT_EQ(context.Id(), InvalidBackendId);
    EXPECT_EQ(context.Commands().PayloadCapacity(), 160u);
    EXPECT_EQ(context.Commands().HeaderCapacity(), 10u);
    EXPECT_EQ(context.Resources().PayloadCapacity(), 192u);
    EXPECT_EQ(context.Resources().HeaderCapacity(), 3u);
}

TEST_F(BackendCommandContextTest, InitReplacesBothBuffersByEmptyOnes)
{
    BackendCommandContext context;
    // One command is written into each buffer first, so the zero counts after Init show that
    // content was discarded rather than never written.
    context.Commands().PopDebugGroup();
    context.Resources().DestroyTexture(1);
    context.Init(512, 20, 42);
    EXPECT_EQ(context.Id(), 42u);
    EXPECT_EQ(context.Commands().CommandCount(), 0u);
    EXPECT_EQ(context.Commands().PayloadCapacity(), 512u);
    EXPECT_EQ(context.Commands().HeaderCapacity(), 20u);
    EXPECT_EQ(context.Resources().CommandCount(), 0u);
    // Init passes the context id on to the resource buffer as its owner.
    EXPECT_EQ(context.Resources().OwnerId(), 42u);
    EXPECT_EQ(context.Resources().DestroyedTextureCount(), 0u);
}

// As new buffers: storage grown past the capacities asked for is freed, not
// kept and taken for the new capacity.
TEST_F(BackendCommandContextTest, InitFreesTheStorageTheBuffersGrew)
{
    BackendCommandContext context;
    // A hundred draws and texture destructions grow both buffers so that they hold allocated
    // storage before Init is called.
    for (int i = 0; i < 100; ++i) {
        context.Commands().DrawIndexed(6, 0, 0);
        context.Resources().DestroyTexture(uint32_t(i + 1));
    }
    ASSERT_NE(context.Commands().StorageBytes(), 0u);
    ASSERT_NE(context.Resources().StorageBytes(), 0u);
    context.Init(64, 4, 7);
    const BackendBuffer& commands = context.Commands();
    const BackendResourceBuffer& resources = context.Resources();
    // After Init no storage is held and Payload is null; the requested capacities are only
    // recorded until something is written.
    EXPECT_EQ(commands.StorageBytes(), 0u);
    EXPECT_EQ(commands.Payload(), nullptr);
    EXPECT_EQ(commands.PayloadCapacity(), 64u);
    EXPECT_EQ(commands.HeaderCapacity(), 4u);
    EXPECT_EQ(commands.DrawCount(), 0u);
    EXPECT_EQ(resources.StorageBytes(), 0u);
    EXPECT_EQ(resources.Payload(), nullptr);
    EXPECT_EQ(resources.PayloadCapacity(), 64u);
    EXPECT_EQ(resources.HeaderCapacity(), 4u);
    EXPECT_EQ(resources.OwnerId(), 7u);
    EXPECT_EQ(resources.DestroyedTextureCount(), 0u);
    EXPECT_EQ(resources.DestroyedTextures(), nullptr);
}

// Buffers kept from an earlier frame take the place of new ones: the context
// starts as empty as with new buffers, and reuses their storage only when it
// holds the capacities asked for (a smaller block is dropped, never taken for
// room it lacks).
TEST_F(BackendCommandContextTest, InitWithKeptBuffersStartsEmptyAndReusesStorageThatFits)
{
    // The kept buffers start at 64 bytes and 4 headers and then grow through a hundred rounds of
    // writes. Each request is compared with that grown storage: a 1 << 16 byte payload exceeds the
    // kept block, so the payload is new while the headers are reused, and 4096 headers do the
    // reverse.
    const struct {
        const char* Name;
        uint64_t Payload;
        uint32_t Headers;
        bool KeepsPayload;
        bool KeepsHeaders;
    } cases[] = {
        {"smaller request", 64, 4, true, true},
        {"larger payload", 1u << 16, 4, false, true},
        {"more headers", 64, 4096, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        BackendBuffer keptCommands(64, 4);
        BackendResourceBuffer keptResources(64, 5, 4);
        for (int i = 0; i < 100; ++i) {
            keptCommands.DrawIndexed(6, 0, 0);
            keptCommands.SetRenderTarget(1, 2);
            keptResources.DestroyTexture(uint32_t(i + 1));
        }
        const uint8_t* commandBlock = keptCommands.Payload();
        const uint64_t commandCapacity = keptCommands.PayloadCapacity();
        const uint32_t commandHeaders = keptCommands.HeaderCapacity();
        const uint8_t* resourceBlock = keptResources.Payload();

        BackendCommandContext context;
        context.Init(c.Payload, c.Headers, 42, keptCommands, keptResources);
        const BackendBuffer& commands = context.Commands();
        const BackendResourceBuffer& resources = context.Resources();
        EXPECT_EQ(context.Id(), 42u);
        EXPECT_EQ(commands.CommandCount(), 0u);
        EXPECT_EQ(commands.PayloadLength(), 0u);
        EXPECT_EQ(commands.DrawCount(), 0u);
        EXPECT_EQ(commands.RenderTargetCount(), 0u);
        EXPECT_EQ(resources.CommandCount(), 0u);
        EXPECT_EQ(resources.PayloadLength(), 0u);
        EXPECT_EQ(resources.DestroyedTextureCount(), 0u);
        EXPECT_EQ(resources.OwnerId(), 42u);
        EXPECT_EQ(commands.Payload() == commandBlock, c.KeepsPayload);
        // The resource buffer's payload block follows the same rule as the command buffer's, so
        // one flag covers both.
        EXPECT_EQ(resources.Payload() == resourceBlock, c.KeepsPayload);
        EXPECT_EQ(commands.PayloadCapacity(), c.KeepsPayload ? commandCapacity : c.Payload);
        EXPECT_EQ(commands.HeaderCapacity(), c.KeepsHeaders ? commandHeaders : c.Headers);
        // The old, empty buffers went to the caller.
        EXPECT_EQ(keptCommands.Payload(), nullptr);
        EXPECT_EQ(keptResources.Payload(), nullptr);

        // What is written next is what a new context writes.
        BackendCommandContext fresh;
        fresh.Init(c.Payload, c.Headers, 42);
        // The same writes into the reused context and into a new one must give byte-identical
        // payloads and headers, so nothing left in kept storage reaches the stream.
        for (BackendCommandContext* each : {&context, &fresh}) {
            each->Commands().DrawIndexed(3, 1, 2);
            each->Resources().DestroyTexture(9);
        }
        ASSERT_EQ(commands.PayloadLength(), fresh.Commands().PayloadLength());
        EXPECT_EQ(std::memcmp(commands.Payload(), fresh.Commands().Payload(), commands.PayloadLength()), 0);
        ASSERT_EQ(commands.CommandCount(), 1u);
        EXPECT_EQ(commands.Headers()[0], fresh.Commands().Headers()[0]);
        ASSERT_EQ(resources.PayloadLength(), fresh.Resources().PayloadLength());
        EXPECT_EQ(std::memcmp(resources.Payload(), fresh.Resources().Payload(), resources.PayloadLength()), 0);
        EXPECT_EQ(resources.DestroyedTextureCount(), 1u);
    }
}

// Builds a 64 by 32 render target with colour id 10 and depth-stencil id 20, the ids that appear
// in the payloads checked below; resolveId sets the resolve texture.
RenderTextureDesc Target(uint32_t sampleCount, uint32_t resolveId)
{
    RenderTextureDesc target{};
    target.Texture.Width = 64;
    target.Texture.Height = 32;
    target.Texture.SampleCount = sampleCount;
    target.Texture.Format = PixelFormat::RenderTarget4Byte;
    target.ColorId = 10;
    target.DepthStencilId = 20;
    target.ResolveId = resolveId;
    return target;
}

TEST_F(BackendCommandContextTest, WithoutDeferredResolveARenderTargetIsAPlainBind)
{
    BackendCommandContext context;
    EXPECT_TRUE(context.SetRenderTarget(Target(4, 11), ClearRequest{}));
    const BackendBufferView view = context.Commands().View();
    EXPECT_THAT(testing::CommandTypes(view), ElementsAre(BC_SetRenderTarget));
    // A plain bind carries only the colour and depth-stencil ids, even for a multisampled target
    // with a resolve texture, and counts as one render target.
    EXPECT_EQ(testing::CommandPayload(view, 0), testing::Bytes().U32(10).U32(20).Get());
    EXPECT_EQ(context.Commands().RenderTargetCount(), 1u);
    EXPECT_FALSE(context.ResolvePending());
}

TEST_F(BackendCommandContextTest, DeferredResolveEmbedsTheClearAndDefersOnlyMultisampledTargets)
{
    struct Case {
        const char* Name;
        uint32_t SampleCount;
        uint32_t ResolveId;
        uint8_t DeferResolve;
    };
    const Case cases[] = {
        {"multisampled with resolve texture", 4, 11, 1},
        {"single-sampled", 1, 10, 0},
        {"multisampled without resolve texture", 4, InvalidBackendId, 0},
    };
    // Only the clear-colour flag and the red component are set; every other field keeps its
    // default in the expected payload.
    ClearRequest clear;
    clear.ClearColor = 1;
    clear.Color[0] = 1.0f;
    for (const Case& c : cases) {
        BackendCommandContext context;
        context.SetDeferredResolve(true);
        EXPECT_TRUE(context.SetRenderTarget(Target(c.SampleCount, c.ResolveId), clear)) << c.Name;
        const BackendBufferView view = context.Commands().View();
        ASSERT_THAT(testing::CommandTypes(view), ElementsAre(BC_SetRenderTargetClearDeferResolve)) << c.Name;
        const std::vector<uint8_t> payload = testing::CommandPayload(view, 0);
        // The defer-resolve byte is 1 only for the multisampled target with a resolve texture; the
        // single-sampled target and the one without a resolve texture still embed the clear but
        // defer nothing.
        const testing::Bytes head = testing::Bytes().U32(10).U32(52).U32(c.ResolveId).U32(20).U32(c.SampleCount)
                                        .F32(1.0f).F32(0).F32(0).F32(0).U8(1).Zeros(3).F32(1.0f)
                                        .U8(c.DeferResolve).U8(1).U8(0).U8(0);
        EXPECT_EQ(payload, head.Get()) << c.Name;
        // The pending flag is set in every case, even when the defer byte is 0, and the combined
        // command does not add to RenderTargetCount.
        EXPECT_TRUE(context.ResolvePending()) << c.Name;
        EXPECT_EQ(context.Commands().RenderTargetCount(), 0u) << c.Name;
    }
}

TEST_F(BackendCommandContextTest, PerformingTheDeferredResolveClearsThePendingFlag)
{
    BackendCommandContext context;
    context.SetDeferredResolve(true);
    context.SetRenderTarget(Target(4, 11), ClearRequest{});
    // The resolve is appended as its own command after the bind, and the pending flag is cleared.
    EXPECT_TRUE(context.PerformDeferredResolve());
    EXPECT_FALSE(context.ResolvePending());
    EXPECT_THAT(testing::CommandTypes(context.Commands().View()),
                ElementsAre(BC_SetRenderTargetClearDeferResolve, BC_PerformDeferredResolve));
}

// Keeps each state report in arrival order and writes nothing to the stream.
class RecordingTracker final : public TextureStateTracker {
public:
    void TrackTextureState(uint32_t textureId, TextureState state) override { Seen.emplace_back(textureId, state); }
    std::vector<std::pair<uint32_t, TextureState>> Seen;
};

TEST_F(BackendCommandContextTest, ResolvingRecordsBothStatesBeforeTheCommand)
{
    BackendCommandContext context;
    RecordingTracker tracker;
    context.SetStateTracker(&tracker);
    EXPECT_TRUE(context.ResolveRenderTarget(Target(4, 11)));
    // Both states are reported before the command is written: resolve texture 11 as destination
    // first, then colour texture 10 as source.
    EXPECT_THAT(tracker.Seen, ElementsAre(std::pair(11u, TextureState::ResolveDestination),
                                          std::pair(10u, TextureState::ResolveSource)));
    const BackendBufferView view = context.Commands().View();
    EXPECT_THAT(testing::CommandTypes(view), ElementsAre(BC_ResolveRenderTarget));
    EXPECT_EQ(testing::CommandPayload(view, 0), testing::Bytes().U32(10).U32(11).Get());
}

// Writes a transition for every state it is told, as the draw-state handler
// does for textures whose state it knows.
class TransitioningTracker final : public TextureStateTracker {
public:
    // Holds the context by reference and writes a transition into its command buffer on every
    // report, so the context must outlive the tracker.
    explicit TransitioningTracker(BackendCommandContext& context) : m_Context(context) {}
    void TrackTextureState(uint32_t textureId, TextureState state) override
    {
        ++Calls;
        m_Context.Commands().TransitionTexture(textureId, TextureState::RenderTarget, state);
    }
    int Calls = 0;

private:
    BackendCommandContext& m_Context;
};

// Lets 0, 1, 2 and more allocations succeed until the resolve first goes through; each failing run
// must leave no tracked state and no commands, showing that states are reported only once the
// resolve can be written.
TEST_F(BackendCommandContextTest, AResolveThatCannotBeWrittenTracksNoState)
{
    bool resolved = false;
    for (int64_t allowed = 0; allowed < 10 && !resolved; ++allowed) {
        SCOPED_TRACE(allowed);
        BackendCommandContext context;
        TransitioningTracker tracker(context);
        context.SetStateTracker(&tracker);
        m_Allocator.FailAfter(allowed);
        resolved = context.ResolveRenderTarget(Target(4, 11));
        // Restored right after the call so that the failure limit applies only to the resolve.
        m_Allocator.NeverFail();
        const BackendBufferView view = context.Commands().View();
        if (resolved) {
            EXPECT_EQ(tracker.Calls, 2);
            // On success the tracker's two transitions precede the resolve command in the stream.
            EXPECT_THAT(testing::CommandTypes(view),
                        ElementsAre(BC_TransitionTexture, BC_TransitionTexture, BC_ResolveRenderTarget));
        } else {
            EXPECT_EQ(tracker.Calls, 0);
            EXPECT_EQ(view.CommandCount, 0u);
        }
    }
    // Ten allowances must be enough for the resolve to succeed at least once.
    EXPECT_TRUE(resolved);
}

} // namespace
} // namespace mirzel
