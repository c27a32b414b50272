/*
 * Checks scene objects made by the fixture's library: how creation settings fall back to defaults
 * or are clamped, how IDs are handed out, what a fresh scene reports, and which resource commands
 * reach the RecordingBackend when a user render target is wrapped or rendering resources are
 * destroyed by flag bits. The helpers decode each resource submission from its views, whose 64-bit
 * headers carry a command type in the low half and a payload offset in the high half. Scene-level
 * command buffers are looked up under the scene's own locks, and under Itanium member pointers the
 * interface's virtual slot order is pinned.
 */
#include "SceneTestSupport.h"

#include "scene/CompositorTextureManager.h"
#include "stream/BackendCommandTypes.h"
#include "stream/ResourceCommandPayloads.h"
#include "InterfaceSlots.h"

#include <gmock/gmock.h>

#include <cstring>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingBackend;
using testing::SceneTest;

// The resource commands of one submission: type and payload of each.
struct ResourceCommand {
    uint32_t Type;
    std::vector<uint8_t> Payload;
};

// Flattens every view of the submission in view order. A command's bytes run from its own offset
// to the next header's offset, or to the end of the view's payload for the last one: headers at
// offsets 0 and 96 over 120 bytes give commands of 96 and 24 bytes.
std::vector<ResourceCommand> Commands(const RecordingBackend::ResourceSubmission& submission)
{
    std::vector<ResourceCommand> commands;
    for (const RecordingBackend::StreamCopy& view : submission.Views) {
        for (size_t i = 0; i < view.Headers.size(); ++i) {
            const uint32_t type = uint32_t(view.Headers[i]);
            // Offsets index into this view's own payload, so they start again with each view.
            const size_t offset = size_t(view.Headers[i] >> 32);
            const size_t end = i + 1 < view.Headers.size() ? size_t(view.Headers[i + 1] >> 32) : view.Payload.size();
            commands.push_back(ResourceCommand{type, std::vector<uint8_t>(view.Payload.begin() + ptrdiff_t(offset),
                                                                          view.Payload.begin() + ptrdiff_t(end))});
        }
    }
    return commands;
}

std::vector<uint32_t> Types(const RecordingBackend::ResourceSubmission& submission)
{
    std::vector<uint32_t> types;
    for (const ResourceCommand& command : Commands(submission))
        types.push_back(command.Type);
    return types;
}

// A one-mip, single-sampled render-target description whose content rectangle covers the whole
// texture; the format is a raw value so tests can probe which ones are accepted.
TextureDesc TargetDesc(uint32_t format = 0, uint32_t width = 800, uint32_t height = 600)
{
    TextureDesc desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.SampleCount = 1;
    desc.RenderTarget = 1;
    desc.Format = PixelFormat(format);
    desc.ContentWidth = width;
    desc.ContentHeight = height;
    return desc;
}

class SceneObjectTest : public SceneTest { };

TEST_F(SceneObjectTest, SettingsTakeDefaultsThenClamp)
{
    struct Case {
        const char* Name;
        bool Given;
        SceneSettings Settings;
        uint64_t Vertices;
        uint64_t Indices;
        uint32_t Ring;
        size_t Warnings;
    };
    // No record or all-zero fields give 32768 vertices, 49152 indices and a ring of 4; a ring of 8
    // is kept but 9 falls back to 4 with one warning; 16777216 indices are kept with the given
    // vertex count and ring, while 16777217 is cut to 16777216 with one warning.
    const Case cases[] = {
        {"null record", false, {}, 32768, 49152, 4, 0},
        {"ring 0", true, {0, 0, 0}, 32768, 49152, 4, 0},
        {"ring 9", true, {0, 0, 9}, 32768, 49152, 4, 1},
        {"ring 8", true, {0, 0, 8}, 32768, 49152, 8, 0},
        {"index 16777216", true, {100, 16777216, 2}, 100, 16777216, 2, 0},
        {"index 16777217", true, {0, 16777217, 0}, 32768, 16777216, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared per case so the warning count covers only this creation.
        m_Log.Clear();
        SceneImpl* scene = m_Library->CreateScene(c.Given ? &c.Settings : nullptr);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->GeometryRing().MinVertexCount(), c.Vertices);
        EXPECT_EQ(scene->GeometryRing().MinIndexCount(), c.Indices);
        EXPECT_EQ(scene->GeometryRing().RingSize(), c.Ring);
        size_t warnings = 0;
        for (const auto& message : m_Log.Messages())
            warnings += message.Severity == Logging::Warning ? 1 : 0;
        EXPECT_EQ(warnings, c.Warnings);
        scene->Destroy();
    }
}

TEST_F(SceneObjectTest, TwoScenesTakeConsecutiveIds)
{
    SceneImpl* first = m_Library->CreateScene(nullptr);
    SceneImpl* second = m_Library->CreateScene(nullptr);
    // Scene ID, user-target color ID and reserved depth-stencil ID all exist right after creation,
    // and a second scene's values are each one higher than the first's.
    EXPECT_EQ(second->GetID(), first->GetID() + 1);
    EXPECT_EQ(second->UserTarget().Target.ColorId, first->UserTarget().Target.ColorId + 1);
    EXPECT_EQ(second->ReservedDepthStencilId(), first->ReservedDepthStencilId() + 1);
    first->Destroy();
    second->Destroy();
}

TEST_F(SceneObjectTest, NewSceneAnswers)
{
    int32_t id = 7;
    // The ID is written through the pointer, which is also returned; with no user target wrapped
    // it becomes -1, replacing the 7.
    EXPECT_EQ(m_Scene->GetRenderTargetTextureId(&id), &id);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(m_Scene->GetFrameAllocatorKeepSize(), 4096u);
    EXPECT_EQ(m_Scene->GetHostPair0(), nullptr);
    EXPECT_EQ(m_Scene->GetHostPair1(), nullptr);
    EXPECT_EQ(m_Scene->GetReservedValue(), 0);
    EXPECT_EQ(m_Scene->GetIdCopy(), m_Scene->GetID());
    // Returns 0 and logs the illegal-usage message exactly once.
    EXPECT_EQ(m_Scene->ReservedMethod(), 0);
    EXPECT_EQ(CountLogged("Illegal usage of ReservedMethod API!"), 1u);
    m_Scene->SetFrameAllocatorKeepSize(9000);
    EXPECT_EQ(m_Scene->GetFrameAllocatorKeepSize(), 9000u);
}

TEST_F(SceneObjectTest, WrapPayloadCarriesTheTargetAndItsDepthStencil)
{
    int target = 0;
    int depth = 0;
    const DepthStencilDesc depthDesc{800, 600, 1, 0};
    m_Scene->SetUserRenderTarget(&target, TargetDesc(), &depth, depthDesc);
    ASSERT_EQ(m_Backend.ResourceSubmissions.size(), 1u);
    // The wrap goes out as a single submission of phase 2 holding one command.
    EXPECT_EQ(m_Backend.ResourceSubmissions[0].Phase, 2u);
    const std::vector<ResourceCommand> commands = Commands(m_Backend.ResourceSubmissions[0]);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].Type, uint32_t(BRC_WrapUserRenderTarget));
    // The payload is exactly 96 bytes and is copied into the struct rather than cast, so the byte
    // vector's alignment does not matter.
    ASSERT_EQ(commands[0].Payload.size(), 96u);
    WrapUserRenderTargetPayload payload;
    std::memcpy(&payload, commands[0].Payload.data(), sizeof(payload));
    // Native handles travel as the 64-bit integer value of the host pointer.
    EXPECT_EQ(payload.NativeRenderTarget, uint64_t(reinterpret_cast<uintptr_t>(&target)));
    EXPECT_EQ(payload.Desc.Width, 800u);
    EXPECT_EQ(payload.Desc.ContentHeight, 600u);
    EXPECT_EQ(payload.ColorTextureId, m_Scene->UserTarget().Target.ColorId);
    EXPECT_EQ(payload.NativeDepthStencil, uint64_t(reinterpret_cast<uintptr_t>(&depth)));
    EXPECT_EQ(payload.DepthDesc.Width, 800u);
    EXPECT_EQ(payload.DepthStencilId, m_Scene->ReservedDepthStencilId());
    EXPECT_EQ(payload.Padding, 0u);
}

TEST_F(SceneObjectTest, SecondTargetDestroysTheOldWrapAndDroppingTheDepthStencilWarnsOnce)
{
    int target = 0;
    int depth = 0;
    const DepthStencilDesc depthDesc{800, 600, 1, 0};
    m_Scene->SetUserRenderTarget(&target, TargetDesc(), &depth, depthDesc);
    // Each re-wrap first destroys the previous wrap's color texture, and its depth-stencil too
    // when the previous wrap had one; the third call therefore emits only DestroyTexture before
    // wrapping.
    m_Scene->SetUserRenderTarget(&target, TargetDesc(), nullptr, DepthStencilDesc{});
    m_Scene->SetUserRenderTarget(&target, TargetDesc(), nullptr, DepthStencilDesc{});
    ASSERT_EQ(m_Backend.ResourceSubmissions.size(), 3u);
    EXPECT_THAT(Types(m_Backend.ResourceSubmissions[1]),
                ElementsAre(BRC_DestroyTexture, BRC_DestroyDepthStencilTexture, BRC_WrapUserRenderTarget));
    EXPECT_THAT(Types(m_Backend.ResourceSubmissions[2]), ElementsAre(BRC_DestroyTexture, BRC_WrapUserRenderTarget));
    // The warning comes only on the switch away from a user depth-stencil, not on the third call
    // that again has none.
    EXPECT_EQ(CountLogged("Switching from using a user Depth-Stencil texture"), 1u);
    EXPECT_EQ(m_Scene->UserTarget().Target.DepthStencilId, InvalidBackendId);
}

TEST_F(SceneObjectTest, TargetFormats)
{
    struct Case {
        uint32_t Format;
        bool Supported;
    };
    // Raw formats 52 and 1 pass, 3 and 51 are logged as unsupported; either way the requested
    // format is stored on the target.
    for (const Case c : {Case{52, true}, Case{3, false}, Case{51, false}, Case{1, true}}) {
        SCOPED_TRACE(c.Format);
        m_Log.Clear();
        m_Scene->SetUserRenderTarget(nullptr, TargetDesc(c.Format), nullptr, DepthStencilDesc{});
        EXPECT_EQ(CountLogged("Trying to use unsupported RT format"), c.Supported ? 0u : 1u);
        EXPECT_EQ(uint32_t(m_Scene->UserTarget().Target.Texture.Format), c.Format);
    }
}

TEST_F(SceneObjectTest, ZeroAreaContentAndMismatchedDepthStencilAreReported)
{
    int target = 0;
    int depth = 0;
    TextureDesc desc = TargetDesc();
    desc.ContentWidth = 0;
    // Content width 0 and a 10x10 depth-stencil against an 800x600 target each produce their own
    // message in one call.
    m_Scene->SetUserRenderTarget(&target, desc, &depth, DepthStencilDesc{10, 10, 1, 0});
    EXPECT_EQ(CountLogged("User render target has a zero-area content rectangle!"), 1u);
    EXPECT_EQ(CountLogged("RenderTarget and DepthStencil sizes do not match!"), 1u);
}

TEST_F(SceneObjectTest, DestroyRenderingResourcesByFlags)
{
    int target = 0;
    m_Scene->SetUserRenderTarget(&target, TargetDesc(), nullptr, DepthStencilDesc{});
    m_Scene->RegisterComposition("panel", 5);
    m_Backend.ResourceSubmissions.clear();

    // Flags 0 make no submission at all, whereas flag 2 makes one that is empty.
    m_Scene->DestroyRenderingResources(0);
    EXPECT_THAT(m_Backend.ResourceSubmissions, IsEmpty());

    m_Scene->DestroyRenderingResources(2);
    ASSERT_EQ(m_Backend.ResourceSubmissions.size(), 1u);
    EXPECT_THAT(Types(m_Backend.ResourceSubmissions[0]), IsEmpty());

    // Together 0x20 and 0x10 yield exactly one DestroyTexture and leave the user target unwrapped.
    m_Scene->DestroyRenderingResources(0x20 | 0x10);
    ASSERT_EQ(m_Backend.ResourceSubmissions.size(), 2u);
    EXPECT_THAT(Types(m_Backend.ResourceSubmissions[1]), ElementsAre(BRC_DestroyTexture));
    EXPECT_FALSE(m_Scene->UserTargetWrapped());

    // The wrap is gone: a second request has nothing to destroy.
    m_Scene->DestroyRenderingResources(0x20);
    EXPECT_THAT(Types(m_Backend.ResourceSubmissions[2]), IsEmpty());
}

TEST_F(SceneObjectTest, ConstantBuffersAndGeometryAreDestroyedByTheirFlags)
{
    CommandBufferImpl* buffer = Make();
    buffer->FillRect(Rect{0, 0, 0, 10, 10}, Paint{});
    CommandBuffer* given = buffer;
    // Executing one fill creates the frame resources that the flags below destroy.
    m_Scene->ExecuteBuffers(&given, 1, nullptr);
    m_Backend.ResourceSubmissions.clear();

    // The frame made one constant page per stage; no geometry was reserved.
    m_Scene->DestroyRenderingResources(4 | 1);
    ASSERT_EQ(m_Backend.ResourceSubmissions.size(), 1u);
    EXPECT_THAT(Types(m_Backend.ResourceSubmissions[0]),
                ElementsAre(BRC_DestroyConstantBuffer, BRC_DestroyConstantBuffer));
    // The constant pages are already gone, so flag 1 submits an empty list.
    m_Scene->DestroyRenderingResources(1);
    EXPECT_THAT(Types(m_Backend.ResourceSubmissions[1]), IsEmpty());
}

TEST_F(SceneObjectTest, TargetResourceCommandsAreOnlyCreatedForTheCurrentFrame)
{
    // The command getters run under the scene's target lock, taken as the library's locking switch
    // decides.
    OwnedConditionalMutexLock lock(m_Scene->TargetLock(), LibraryLockingSwitch());
    // Frame 5 is not the current frame, so nothing is made for it; ~0ull stands for the current
    // frame and creates its buffer on first use, after which both ~0ull and CurrentFrameId() find
    // the same one.
    EXPECT_EQ(m_Scene->GetTargetResourceCommands(5), nullptr);
    BackendResourceBuffer* current = m_Scene->GetTargetResourceCommands(~0ull);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(m_Scene->GetTargetResourceCommands(~0ull), current);
    EXPECT_EQ(m_Scene->GetTargetResourceCommands(m_Scene->CurrentFrameId()), current);
}

TEST_F(SceneObjectTest, KeyedResourceCommandsAreCreatedOnlyWhenAsked)
{
    OwnedConditionalMutexLock lock(m_Scene->KeyedLock(), LibraryLockingSwitch());
    // Without the create flag a missing key yields null; key ~0ull yields null even with it; key 3
    // is created once and then found without the flag.
    EXPECT_EQ(m_Scene->GetKeyedResourceCommands(3, false), nullptr);
    EXPECT_EQ(m_Scene->GetKeyedResourceCommands(~0ull, true), nullptr);
    BackendResourceBuffer* created = m_Scene->GetKeyedResourceCommands(3, true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(m_Scene->GetKeyedResourceCommands(3, false), created);
}

#ifdef MIRZEL_ITANIUM_MEMBER_POINTERS

// Hosts call scenes through tables laid out by their own compiler: the
// destructor takes the first two entries (complete and deleting).
TEST(SceneInterfaceTable, EverySlotIsAtItsPosition)
{
    // The array follows the interface's declared order; each operation must sit two slots past its
    // index, so inserting or reordering a virtual shifts every later entry and fails here.
    const ptrdiff_t slots[] = {
        SlotOf(&Scene::ProcessBuffers),
        SlotOf(&Scene::ExecuteBackendBuffers),
        SlotOf(&Scene::ExecuteBuffers),
        SlotOf(&Scene::DestroyRenderingResources),
        SlotOf(&Scene::SetUserRenderTarget),
        SlotOf(&Scene::SetHostRect),
        SlotOf(&Scene::SetHostPair0),
        SlotOf(&Scene::GetHostPair0),
        SlotOf(&Scene::DeleteCompositionTexture),
        SlotOf(&Scene::RegisterComposition),
        SlotOf(&Scene::SetHostPair1),
        SlotOf(&Scene::GetHostPair1),
        SlotOf(&Scene::CaptureCommandBuffers),
        SlotOf(&Scene::ReplayCommandBuffers),
        SlotOf(&Scene::Destroy),
        SlotOf(&Scene::RequestBackendCapture),
        SlotOf(&Scene::LoadBackendCapture),
        SlotOf(&Scene::UploadBackendCapture),
        SlotOf(&Scene::ExecuteBackendCapture),
        SlotOf(&Scene::GetID),
        SlotOf(&Scene::GetRenderTargetTextureId),
        SlotOf(&Scene::GetReservedValue),
        SlotOf(&Scene::GetIdCopy),
        SlotOf(&Scene::GetFrameAllocatorKeepSize),
        SlotOf(&Scene::SetFrameAllocatorKeepSize),
        SlotOf(&Scene::ReservedMethod),
    };
    for (size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i], ptrdiff_t(i + 2)) << "operation " << i + 1;
}

#endif

} // namespace
} // namespace mirzel
