#pragma once

#include "core/LibraryImpl.h"
#include "memory/LibraryAllocation.h"
#include "recording/CommandBufferImpl.h"
#include "scene/RenderContext.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneImpl.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingBackend.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <list>
#include <utility>
#include <string>
#include <vector>

namespace mirzel::testing {

// A single-sampled render-target texture with its whole area as content.
inline TextureDesc TargetTextureDesc(uint32_t width, uint32_t height)
{
    TextureDesc desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.SampleCount = 1;
    desc.RenderTarget = 1;
    desc.ContentWidth = width;
    desc.ContentHeight = height;
    return desc;
}

// A started library with a recording back end attached on this thread (the
// render thread), a scene, and buffers that are released at the end; nothing
// may stay allocated afterwards.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override { Start(nullptr); }

    void Start(const char* options, bool debugNames = false)
    {
        RenderingLibraryParams params;
        params.Allocator = &m_Allocator;
        params.LogHandler = &m_Log;
        params.LogLevel = Logging::Trace;
        params.Options = options;
        params.DebugNames = debugNames ? 1 : 0;
        ConfigureLibrary(params);
        m_Library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
        ASSERT_NE(m_Library, nullptr);
        m_Library->AttachBackend(&m_Backend);
        m_Scene = m_Library->CreateScene(nullptr);
        ASSERT_NE(m_Scene, nullptr);
        m_Backend.Calls.clear();
        m_Log.Clear();
    }

    void TearDown() override { Stop(); }

    // Start-up parameters a fixture adds to the ones above.
    virtual void ConfigureLibrary(RenderingLibraryParams& /*params*/) const { }

    void Stop()
    {
        if (!m_Library)
            return;
        for (CommandBufferImpl* buffer : m_Buffers)
            buffer->Release();
        m_Buffers.clear();
        if (m_Scene)
            m_Scene->Destroy();
        m_Scene = nullptr;
        m_Library->Uninitialize();
        m_Library = nullptr;
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    CommandBufferImpl* Make(int32_t targetImage = -1)
    {
        CommandBufferImpl* buffer =
            NewCommandBuffer(256, nullptr, nullptr, LibraryCommandBufferSettings(0), 0, targetImage);
        EXPECT_NE(buffer, nullptr);
        m_Buffers.push_back(buffer);
        return buffer;
    }

    SceneBackendBuffers* Process(std::vector<CommandBufferImpl*> buffers, FrameStatistics* statistics = nullptr)
    {
        std::vector<CommandBuffer*> given(buffers.begin(), buffers.end());
        return m_Scene->ProcessBuffers(given.data(), uint32_t(given.size()), statistics);
    }

    size_t CountLogged(const std::string& text) const
    {
        const std::vector<std::string> texts = m_Log.Texts();
        return size_t(std::count_if(texts.begin(), texts.end(),
                                    [&](const std::string& t) { return t.find(text) != std::string::npos; }));
    }

    // DejaVu Sans as Debian ships it, a typeface of the library's font manager
    // (-1 when either is missing); its bytes stay until the test ends.
    int32_t LoadDejaVu(uint32_t distanceFieldMode = 0)
    {
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::vector<char>& bytes = m_FontBytes.emplace_back(std::istreambuf_iterator<char>(file),
                                                            std::istreambuf_iterator<char>());
        EXPECT_FALSE(bytes.empty());
        FontManager* fonts = m_Library->GetFontManager();
        if (!fonts || bytes.empty())
            return -1;
        return fonts->CreateTypeface(MemoryStreamReader::Create(bytes.data(), uint32_t(bytes.size())),
                                     {distanceFieldMode, 0});
    }

    CountingAllocator m_Allocator;
    RecordingLogHandler m_Log;
    RecordingBackend m_Backend;
    LibraryImpl* m_Library = nullptr;
    SceneImpl* m_Scene = nullptr;
    std::vector<CommandBufferImpl*> m_Buffers;
    std::list<std::vector<char>> m_FontBytes; // read by the typefaces until the library ends
};

// Installed as the library's per-buffer processing callback (reserved
// methods 3 and 4): copies of the layers of each top-level buffer, taken while the
// context still holds them.
struct LayerCapture {
    std::vector<std::vector<LayerRecord>> Buffers;
    // Each layer's ranges of referenced layers, per top-level buffer.
    std::vector<std::vector<std::vector<std::pair<uint64_t, uint64_t>>>> NestedRanges;

    static void Take(void* context, void* user)
    {
        auto* render = static_cast<RenderContext*>(context);
        auto* capture = static_cast<LayerCapture*>(user);
        capture->Buffers.emplace_back(render->Layers(), render->Layers() + render->LayerCount());
        auto& ranges = capture->NestedRanges.emplace_back();
        for (uint32_t i = 0; i < render->LayerCount(); ++i) {
            const NestedRangeList& list = render->Layers()[i].NestedRanges;
            auto& layer = ranges.emplace_back();
            for (uint32_t r = 0; r < list.Count; ++r)
                layer.emplace_back(list.Items[r].First, list.Items[r].Count);
        }
    }
};

// A scene drawing into an 800 x 600 host target whose layers are captured
// per top-level buffer into m_Layers.
class CapturedTargetTest : public SceneTest {
protected:
    void AttachTarget(void* native)
    {
        m_Scene->SetUserRenderTarget(native, TargetTextureDesc(800, 600), nullptr, DepthStencilDesc{});
        m_Library->ReservedMethod(3, reinterpret_cast<void*>(&LayerCapture::Take));
        m_Library->ReservedMethod(4, &m_Layers);
        m_Log.Clear();
    }

    LayerCapture m_Layers;
};

} // namespace mirzel::testing
