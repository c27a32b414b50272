// The stand-in's demonstration page, frame after frame, on the OpenGL back
// end over a headless context: once warm, a frame takes nothing from the back
// end's allocator nor from the C++ heap outside the host's allocators.
#include "GlobalNewCounter.h"
#include "UncountedHostAllocator.h"
#include "PageRecording.h"
#include "support/LibraryPixelHarness.h"

#include "common/BackendAllocator.h"
#include "core/LibraryImpl.h"
#include "scene/SceneImpl.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"

#include <mirzel/CommandBuffer.h>
#include <mirzel/Scene.h>
#include <mirzel/ShaderManager.h>

#include <atomic>
#include <cstdio>
#include <vector>

namespace mirzel::testing {
namespace {

namespace standin = velmor::standin;

// The C run time's heap, counting the blocks the back end takes; its own
// bookkeeping stays out of the C++ heap count.
class CountingBackendAllocator final : public IBackendAllocator {
public:
    void* Allocate(uint64_t size) override
    {
        m_Calls.fetch_add(1, std::memory_order_relaxed);
        return m_Heap.Allocate(size);
    }
    void Deallocate(void* memory) override { m_Heap.Deallocate(memory); }
    void* AlignedAllocate(uint64_t alignment, uint64_t size) override
    {
        m_Calls.fetch_add(1, std::memory_order_relaxed);
        return m_Heap.AlignedAllocate(alignment, size);
    }
    void AlignedDeallocate(void* memory) override { m_Heap.AlignedDeallocate(memory); }
    uint64_t Calls() const { return m_Calls.load(std::memory_order_relaxed); }

private:
    StandardBackendAllocator m_Heap;
    std::atomic<uint64_t> m_Calls{0};
};

using HostAllocator = UncountedHostAllocator;

class DroppingLog final : public Logging::ILogHandler {
public:
    void WriteLog(int, const char*, size_t) override { }
};

std::vector<char> ReadFile(const char* path)
{
    std::vector<char> bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        char chunk[65536];
        size_t read = 0;
        while ((read = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + read);
        std::fclose(file);
    }
    return bytes;
}

class GLSteadyFrameHeapTest : public LibraryPixelTest {
protected:
    void ConfigureLibrary(RenderingLibraryParams& params) const override
    {
        params.Allocator = const_cast<HostAllocator*>(&m_Host);
        // The target is smaller than the page: its sublayer lies off the
        // target, which the library reports every frame. Messages are
        // dropped here, as recording them takes from the C++ heap.
        params.LogHandler = const_cast<DroppingLog*>(&m_DroppedLog);
    }

    void SetUp() override
    {
        SetBackendAllocator(&m_BackendAllocator);
        LibraryPixelTest::SetUp();
    }

    void TearDown() override
    {
        if (m_Resources.Gradient)
            m_Resources.Gradient->Release();
        if (m_Resources.BlendMode)
            m_Resources.BlendMode->Release();
        LibraryPixelTest::TearDown();
        SetBackendAllocator(nullptr);
        EXPECT_EQ(m_Host.Blocks.Outstanding(), 0u);
        m_Font.clear(); // read by the typeface until the library is gone
    }

    // What the stand-in makes once per scene: the page's image, the
    // shadow's target, the gradient, the blend mode and the typeface.
    void MakePageResources()
    {
        m_Font = ReadFile(MIRZEL_PAGE_FONT_FILE);
        ASSERT_FALSE(m_Font.empty()) << "the page's font " << MIRZEL_PAGE_FONT_FILE;
        m_Resources.Typeface = m_Library->GetFontManager()->CreateTypeface(
            MemoryStreamReader::Create(m_Font.data(), uint32_t(m_Font.size())), {0, 0});
        ASSERT_GE(m_Resources.Typeface, 0);
        m_Pixels = standin::MakePageImagePixels();
        CommandBuffer* buffer = Library::CreateBuffer(4096, 0, CommandBuffer::NoOptions);
        ASSERT_NE(buffer, nullptr);
        m_Resources.Image = Library::GetImageName();
        standin::RecordPageImageCreation(*buffer, m_Resources.Image, m_Pixels);
        m_Resources.Shadow = Library::GetSurfaceName();
        standin::RecordShadowCreation(*buffer, m_Resources.Shadow);
        m_Scene->ExecuteBuffers(&buffer, 1, nullptr);
        buffer->Release();
        ShaderManager* shaders = GetSceneShaderManager(m_Scene);
        ASSERT_NE(shaders, nullptr);
        m_Resources.Gradient = standin::MakePageGradient(*shaders);
        m_Resources.BlendMode = standin::MakePageBlendMode(*shaders);
        ASSERT_NE(m_Resources.Gradient, nullptr);
        ASSERT_NE(m_Resources.BlendMode, nullptr);
    }

    // One frame as the stand-in paints it: the shadow's buffer, then the
    // page drawing it.
    void PaintFrame()
    {
        CommandBuffer* buffers[2] = {Library::CreateBufferForSurface(m_Resources.Shadow, 1u << 16, 0, {}),
                                     Library::CreateBuffer(1u << 16, 0, CommandBuffer::NoOptions)};
        ASSERT_NE(buffers[0], nullptr);
        ASSERT_NE(buffers[1], nullptr);
        standin::RecordShadow(*buffers[0]);
        standin::RecordDemonstrationPage(*buffers[1], m_Resources, m_Frame++);
        m_Scene->ExecuteBuffers(buffers, 2, nullptr);
        buffers[0]->Release();
        buffers[1]->Release();
    }

    HostAllocator m_Host;
    DroppingLog m_DroppedLog;
    CountingBackendAllocator m_BackendAllocator;
    standin::PageResources m_Resources;
    std::vector<uint8_t> m_Pixels;
    std::vector<char> m_Font;
    uint32_t m_Frame = 0;
};

TEST_F(GLSteadyFrameHeapTest, SteadyPageFramesAllocateNothing)
{
    MakePageResources();
    // The first frames fill the atlases, the pools and the rings, and the
    // back end's tables reach their sizes.
    for (int warm = 0; warm < 12; ++warm)
        PaintFrame();
    const uint64_t backend = m_BackendAllocator.Calls();
    ArmGlobalNewCounter(true);
    constexpr int Frames = 16;
    for (int frame = 0; frame < Frames; ++frame)
        PaintFrame();
    ArmGlobalNewCounter(false);
    EXPECT_EQ(m_BackendAllocator.Calls() - backend, 0u) << "back-end allocator calls in " << Frames << " frames";
    EXPECT_EQ(GlobalNewCalls(), 0u) << "C++ heap allocations in " << Frames << " frames";
    EXPECT_TRUE(m_BackendLog.Messages.empty());
}

} // namespace
} // namespace mirzel::testing
