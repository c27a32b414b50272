// The stand-in's views draw through the rendering library: a library of the
// engine's own or the host's, a scene per view renderer wrapping the target
// the host hands in, and the page's image made once.
#include <velmor/Library.h>
#include <velmor/StandIn.h>

#include <stream/BackendCommandHeader.h>
#include <stream/BackendCommandTypes.h>
#include <stream/ResourceCommandPayloads.h>

#include <mirzel/RenderingLibrary.h>
#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingBackend.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace velmor;
using mirzel::testing::RecordingBackend;

// The native handle and size from one command that wraps a user render target, as the backend
// received it.
struct Wrap {
    uint64_t Native;
    uint32_t Width, Height;
};

// Walks every resource submission's view streams and copies out each command of the given type
// from the payload offset its header gives, in submission order. The payload is copied byte-wise,
// so Payload must be trivially copyable.
template <typename Payload> std::vector<Payload> Commands(const RecordingBackend& backend, uint32_t type)
{
    std::vector<Payload> found;
    for (const RecordingBackend::ResourceSubmission& submission : backend.ResourceSubmissions) {
        for (const RecordingBackend::StreamCopy& stream : submission.Views) {
            for (uint64_t header : stream.Headers) {
                if (mirzel::CommandHeaderType(header) != type)
                    continue;
                Payload payload;
                std::memcpy(&payload, stream.Payload.data() + mirzel::CommandHeaderOffset(header), sizeof(payload));
                found.push_back(payload);
            }
        }
    }
    return found;
}

std::vector<Wrap> Wraps(const RecordingBackend& backend)
{
    std::vector<Wrap> wraps;
    for (const auto& p : Commands<mirzel::WrapUserRenderTargetPayload>(backend, mirzel::BRC_WrapUserRenderTarget))
        wraps.push_back({p.NativeRenderTarget, p.Desc.Width, p.Desc.Height});
    return wraps;
}

size_t PageImagesMade(const RecordingBackend& backend)
{
    size_t made = 0;
    // Counts the page image by its 32 by 32 size, whether it was made empty or with data. A
    // wrapped target of 32 by 20 is not counted.
    for (const auto& p : Commands<mirzel::CreateTexturePayload>(backend, mirzel::BRC_CreateTexture))
        made += p.Desc.Width == 32 && p.Desc.Height == 32;
    for (const auto& p : Commands<mirzel::CreateTextureWithDataPayload>(backend, mirzel::BRC_CreateTextureWithData))
        made += p.Desc.Width == 32 && p.Desc.Height == 32;
    return made;
}

// The name serves as the handle's pointer value, so Wraps later reads it back as Native.
RenderTargetDescription Target(uintptr_t name, uint32_t width, uint32_t height)
{
    RenderTargetDescription target;
    target.NativeHandle = reinterpret_cast<void*>(name);
    target.Width = width;
    target.Height = height;
    return target;
}

// One view of a started engine, its render side on this thread.
class StandInPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        standin::Reset();
        // The page's text fills the glyph drawer's geometry buffers, which
        // are larger than the stand-in back end's default mapping.
        m_Backend.MappedBytes = size_t(1) << 22;
    }

    // With a host library, both the engine and its system renderer are built on that library.
    // Otherwise the engine uses a library of its own.
    void StartEngine(mirzel::IRenderingLibrary* hostLibrary)
    {
        LibraryParamsWithExternalRenderingLibrary params;
        m_Library =
            hostLibrary ? Library::InitializeWithRenderingLibrary(params, hostLibrary) : Library::Initialize(params);
        ASSERT_NE(m_Library, nullptr);
        m_System = m_Library->CreateSystem({});
        m_View = m_System->CreateView({});
        m_SystemRenderer =
            hostLibrary ? m_System->CreateSystemRendererWithRenderingLibrary({}) : m_System->CreateSystemRenderer({});
        ASSERT_NE(m_SystemRenderer, nullptr);
    }

    void CreateViewRenderer() { m_ViewRenderer = m_SystemRenderer->CreateViewRenderer(m_View, {}); }

    // Paints the frame Advance just produced, so paints never name a frame that was never
    // advanced.
    void PaintNextFrame() { m_ViewRenderer->Paint(m_View->Advance(0.0), true); }

    // The view renderer goes first, and the system renderer's resources are released before it is
    // destroyed.
    void StopRenderSide()
    {
        m_ViewRenderer->Destroy();
        m_SystemRenderer->ReleaseRenderingResources();
        m_SystemRenderer->Destroy();
    }

    // Must follow StopRenderSide: a view destroyed while its renderer is live is refused as a
    // protocol error.
    void StopEngine()
    {
        m_View->Destroy();
        m_System->Destroy();
        m_Library->Uninitialize(true);
        EXPECT_EQ(standin::ProtocolErrorCount(), 0u);
    }

    RecordingBackend m_Backend;
    Library* m_Library = nullptr;
    System* m_System = nullptr;
    View* m_View = nullptr;
    SystemRenderer* m_SystemRenderer = nullptr;
    ViewRenderer* m_ViewRenderer = nullptr;
};

TEST_F(StandInPageTest, ItsOwnLibraryTakesTheBackendAndWrapsEachTargetHandedIn)
{
    StartEngine(nullptr);
    m_SystemRenderer->SetBackend(&m_Backend);
    // Taking the backend starts with querying its capabilities.
    EXPECT_EQ(m_Backend.Calls.front(), "FillCaps");
    CreateViewRenderer();
    m_ViewRenderer->SetRenderTarget(reinterpret_cast<void*>(7), 0, Target(7, 64, 48));
    PaintNextFrame();
    PaintNextFrame();
    m_ViewRenderer->SetRenderTarget(reinterpret_cast<void*>(9), 0, Target(9, 32, 20));
    PaintNextFrame();

    // Three paints give two wraps: a target is wrapped once after it is handed in, and again only
    // when another target replaces it. The page image is made once across both targets.
    const std::vector<Wrap> wraps = Wraps(m_Backend);
    ASSERT_EQ(wraps.size(), 2u);
    EXPECT_EQ(wraps[0].Native, 7u);
    EXPECT_EQ(wraps[0].Width, 64u);
    EXPECT_EQ(wraps[0].Height, 48u);
    EXPECT_EQ(wraps[1].Native, 9u);
    EXPECT_EQ(wraps[1].Width, 32u);
    EXPECT_EQ(PageImagesMade(m_Backend), 1u);
    StopRenderSide();
    StopEngine();
}

TEST_F(StandInPageTest, ItsOwnLibrarysReleaseTakesTheImageWhichTheNextPaintMakesAgain)
{
    StartEngine(nullptr);
    m_SystemRenderer->SetBackend(&m_Backend);
    CreateViewRenderer();
    m_ViewRenderer->SetRenderTarget(reinterpret_cast<void*>(7), 0, Target(7, 64, 48));
    PaintNextFrame();
    // Releasing only the view renderer's resources keeps the image, so the count stays 1.
    // Releasing the system renderer's resources drops it: the next paint makes it again (2), and
    // the paint after that reuses it.
    m_ViewRenderer->ReleaseRenderingResources();
    PaintNextFrame();
    EXPECT_EQ(PageImagesMade(m_Backend), 1u);
    m_SystemRenderer->ReleaseRenderingResources();
    PaintNextFrame();
    PaintNextFrame();
    EXPECT_EQ(PageImagesMade(m_Backend), 2u);
    StopRenderSide();
    StopEngine();
}

// Two runs. The first has no backend, so nothing can be drawn, yet the run must still raise no
// error. The second has a backend but a null native target, so nothing is wrapped and no image is
// made.
TEST_F(StandInPageTest, WithoutBackendOrNativeTargetNothingIsDrawn)
{
    StartEngine(nullptr);
    m_SystemRenderer->SetBackend(nullptr);
    CreateViewRenderer();
    m_ViewRenderer->SetRenderTarget(reinterpret_cast<void*>(7), 0, Target(7, 64, 48));
    PaintNextFrame();
    m_ViewRenderer->ReleaseRenderingResources();
    StopRenderSide();
    StopEngine();

    StartEngine(nullptr);
    m_SystemRenderer->SetBackend(&m_Backend);
    CreateViewRenderer();
    m_ViewRenderer->SetRenderTarget(nullptr, 0, Target(0, 64, 48));
    PaintNextFrame();
    EXPECT_TRUE(Wraps(m_Backend).empty());
    EXPECT_EQ(PageImagesMade(m_Backend), 0u);
    StopRenderSide();
    StopEngine();
}

// What a capture callback was handed, by the flag it was asked with.
struct DeliveredCaptures {
    std::vector<std::vector<uint8_t>> Bytes;
};

// Copies the blob's bytes into the DeliveredCaptures passed as flag, then releases the blob.
void KeepCapture(void* flag, CaptureBlob* capture)
{
    const auto* data = static_cast<const uint8_t*>(capture->GetData());
    static_cast<DeliveredCaptures*>(flag)->Bytes.emplace_back(data, data + capture->GetSize());
    capture->Release();
}

TEST_F(StandInPageTest, ABackendCaptureWaitsForThePaintThatDrawsAndHoldsItsTarget)
{
    StartEngine(nullptr);
    m_SystemRenderer->SetBackend(&m_Backend);
    CreateViewRenderer();
    DeliveredCaptures delivered;
    m_View->RequestBackendCapture(&delivered, KeepCapture);
    PaintNextFrame(); // no target yet: nothing drawn, nothing captured
    EXPECT_TRUE(delivered.Bytes.empty());
    m_ViewRenderer->SetRenderTarget(reinterpret_cast<void*>(7), 0, Target(7, 64, 48));
    PaintNextFrame();
    PaintNextFrame();
    // Two paints drew after the target was set, but only one capture arrives for the one request.
    ASSERT_EQ(delivered.Bytes.size(), 1u) << "one capture per request";
    const std::vector<uint8_t>& bytes = delivered.Bytes[0];
    ASSERT_GT(bytes.size(), 17u);
    // The capture starts with "BUFF" and holds the target's width and height at bytes 9 to 16, 64
    // and 48; more than 17 bytes keeps that read in range.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "BUFF");
    uint32_t size[2];
    std::memcpy(size, bytes.data() + 9, sizeof size);
    EXPECT_EQ(size[0], 64u);
    EXPECT_EQ(size[1], 48u);
    StopRenderSide();
    StopEngine();
}

TEST_F(StandInPageTest, TheHostsLibraryDrawsWithTheBackendTheHostAttachedAndKeepsNothing)
{
    mirzel::testing::CountingAllocator allocator;
    mirzel::testing::RecordingLogHandler log;
    mirzel::RenderingLibraryParams params;
    params.Allocator = &allocator;
    params.LogHandler = &log;
    mirzel::IRenderingLibrary* host = mirzel::IRenderingLibrary::Initialize(params);
    ASSERT_NE(host, nullptr);
    StartEngine(host);
    // The backend is attached to the host's library, not handed in through the system renderer.
    host->AttachBackend(&m_Backend);
    CreateViewRenderer();
    m_ViewRenderer->SetRenderTarget(reinterpret_cast<void*>(5), 0, Target(5, 40, 30));
    for (int frame = 0; frame < 3; ++frame)
        PaintNextFrame();
    m_ViewRenderer->ReleaseRenderingResources();
    PaintNextFrame();

    const std::vector<Wrap> wraps = Wraps(m_Backend);
    // Four paints and a release of the view renderer's resources still give one wrap and one page
    // image.
    ASSERT_EQ(wraps.size(), 1u);
    EXPECT_EQ(wraps[0].Native, 5u);
    EXPECT_EQ(PageImagesMade(m_Backend), 1u);
    m_ViewRenderer->Destroy();
    // The host's rendering resources are destroyed between the view renderer and the system
    // renderer. The host library is uninitialized only after the engine has stopped.
    host->DestroyRenderingResources();
    m_SystemRenderer->Destroy();
    StopEngine();
    host->Uninitialize();
    // Buffers, scene and image went with their owners.
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

} // namespace
