// Recorded commands through the whole library (scene processing, batching,
// executors, geometry generation, submission) onto the back end (OpenGL, or
// Direct3D 11 in its device tests), read back from the host's render target.
#include "support/FakeBackendFixture.h"
#include "support/FrameFixture.h"
#include "support/LibrarySceneOnDevice.h"
#include "support/ShadingBackendTest.h"

#include "core/LibraryImpl.h"
#include "recording/CommandBufferImpl.h"
#include "recording/Shader.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneImpl.h"

#include <mirzel/testing/RecordingLogHandler.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace mirzel {
namespace {

class LibraryFramePixelTest : public testing::LibrarySceneOnDevice<testing::ShadingBackendDevice> {
protected:
    static constexpr uint32_t Size = 64;

    void SetUp() override
    {
        testing::LibrarySceneOnDevice<testing::ShadingBackendDevice>::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        StartLibrary(Size, Size);
    }

    void TearDown() override
    {
        for (CommandBufferImpl* other : m_Others)
            other->Release();
        if (m_Buffer)
            m_Buffer->Release();
        StopLibrary();
        testing::LibrarySceneOnDevice<testing::ShadingBackendDevice>::TearDown();
    }

    CommandBufferImpl& Buffer()
    {
        m_Buffer = NewCommandBuffer(256, nullptr, nullptr, LibraryCommandBufferSettings(0), 0, -1);
        return *m_Buffer;
    }

    // A buffer that the frame's buffer draws by reference.
    CommandBufferImpl& OtherBuffer()
    {
        m_Others.push_back(NewCommandBuffer(256, nullptr, nullptr, LibraryCommandBufferSettings(0), 0, -1));
        return *m_Others.back();
    }

    std::vector<uint8_t> DrawFrame()
    {
        CommandBuffer* given = m_Buffer;
        SceneBackendBuffers* frame = m_Scene->ProcessBuffers(&given, 1, nullptr);
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return {};
        m_Scene->ExecuteBackendBuffers(frame, nullptr);
        frame->Release();
        return ReadTarget(m_Scene->UserTarget().Target.ColorId, Size, Size);
    }

    static Paint Solid(float red, float green, float blue)
    {
        Paint paint;
        paint.Kind = 3;
        paint.PaintColor = Color{.Alpha = 1.0f, .Red = red, .Green = green, .Blue = blue};
        return paint;
    }

    struct Probe {
        uint32_t X, Y;
        uint8_t Expected[4];
    };

    void ExpectProbes(const std::vector<uint8_t>& pixels, std::initializer_list<Probe> probes)
    {
        ASSERT_EQ(pixels.size(), size_t(Size) * Size * 4);
        for (const Probe& probe : probes) {
            const uint8_t* got = &pixels[(probe.Y * Size + probe.X) * 4];
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(got[c], probe.Expected[c], 1)
                    << "pixel (" << probe.X << ", " << probe.Y << ") channel " << c;
        }
    }

    // The whole frame against OpenGL's read-back of it on llvmpipe, kept in
    // fixtures/library-frames: the back ends agree within 2/255 everywhere,
    // edges included. MIRZEL_RECORD_LIBRARY_FRAMES=1 on the OpenGL program
    // records the frames anew.
    void ExpectRecordedFrame(const std::vector<uint8_t>& pixels, std::string name)
    {
        for (char& c : name)
            if (c == ' ')
                c = '-';
        const std::string path = std::string(MIRZEL_LIBRARY_FRAME_FIXTURES) + "/" + name + ".txt";
#if !defined(MIRZEL_SHADING_ON_D3D11)
        if (const char* record = std::getenv("MIRZEL_RECORD_LIBRARY_FRAMES"); record && std::strcmp(record, "1") == 0) {
            EXPECT_TRUE(testing::WriteFrameFixture(path, {Size, Size, pixels})) << path;
            return;
        }
#endif
        testing::FrameFixture recorded;
        ASSERT_TRUE(testing::ReadFrameFixture(path, recorded)) << "no recorded frame in " << path;
        ASSERT_EQ(recorded.Width, Size);
        ASSERT_EQ(recorded.Height, Size);
        ASSERT_EQ(pixels.size(), recorded.Pixels.size());
        size_t differing = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (std::abs(int(pixels[i]) - int(recorded.Pixels[i])) <= 2)
                continue;
            if (differing++ < 8)
                ADD_FAILURE() << name << ": pixel (" << (i / 4) % Size << ", " << (i / 4) / Size << ") channel "
                              << i % 4 << ": got " << int(pixels[i]) << ", recorded " << int(recorded.Pixels[i]);
        }
        EXPECT_EQ(differing, 0u) << name << ": channels differing by more than 2/255";
    }

    CommandBufferImpl* m_Buffer = nullptr;
    std::vector<CommandBufferImpl*> m_Others; // drawn by m_Buffer
    uint8_t m_Texels[64] = {};
};

// A blue clear, a red rectangle, a green rounded rectangle and a white
// rectangle moved by a transform: interior points take the shapes' colours,
// points outside them and the rounded corner keep the clear.
TEST_F(LibraryFramePixelTest, AClearARectangleAndARoundedRectangleReachThePixels)
{
    CommandBufferImpl& buffer = Buffer();
    buffer.Clear(Color{.Alpha = 1.0f, .Red = 0.0f, .Green = 0.0f, .Blue = 1.0f}, false);
    buffer.FillRect(Rect{8, 8, 0, 20, 16}, Solid(1, 0, 0));
    buffer.FillRoundedRect(Rect{32, 32, 0, 24, 24}, CornerRadii{8, 8, 8, 8}, Solid(0, 1, 0));
    buffer.Translate(0, 40);
    buffer.FillRect(Rect{4, 0, 0, 12, 12}, Solid(1, 1, 1));
    const std::vector<uint8_t> pixels = DrawFrame();
    ExpectProbes(pixels, {
                             {2, 2, {0, 0, 255, 255}},       // clear
                             {10, 10, {255, 0, 0, 255}},     // rectangle, near its top-left
                             {26, 22, {255, 0, 0, 255}},     // rectangle, near its bottom-right
                             {30, 10, {0, 0, 255, 255}},     // right of the rectangle
                             {44, 44, {0, 255, 0, 255}},     // rounded rectangle centre
                             {33, 44, {0, 255, 0, 255}},     // its straight left edge
                             {33, 33, {0, 0, 255, 255}},     // its rounded corner
                             {60, 60, {0, 0, 255, 255}},     // clear
                             {10, 46, {255, 255, 255, 255}}, // translated rectangle
                             {10, 37, {0, 0, 255, 255}},     // above it
                         });
    ExpectRecordedFrame(pixels, "shapes");
    for (const auto& message : m_LibraryLog.Messages())
        ADD_FAILURE() << "library: " << message.Text;
    EXPECT_TRUE(m_Log.Messages.empty());
}

// A uniform 4 x 4 image created in the frame's own buffer, scaled up.
TEST_F(LibraryFramePixelTest, AnImageReachesThePixels)
{
    CommandBufferImpl& buffer = Buffer();
    ImageDescription desc;
    desc.Width = 4;
    desc.Height = 4;
    desc.ContentWidth = 4;
    desc.ContentHeight = 4;
    desc.MipLevels = 1;
    for (uint32_t i = 0; i < 16; ++i) {
        m_Texels[4 * i + 0] = 255;
        m_Texels[4 * i + 1] = 255;
        m_Texels[4 * i + 2] = 0;
        m_Texels[4 * i + 3] = 255;
    }
    buffer.CreateImageWithData(Image{1}, desc, m_Texels, sizeof(m_Texels), false);
    buffer.Clear(Color{.Alpha = 1.0f, .Red = 0.0f, .Green = 0.0f, .Blue = 1.0f}, false);
    buffer.DrawImage(Image{1}, Rect{0, 0, 0, 4, 4}, Rect{40, 4, 0, 16, 16}, Solid(1, 1, 1));
    const std::vector<uint8_t> pixels = DrawFrame();
    ExpectProbes(pixels, {
                             {48, 12, {255, 255, 0, 255}}, // image centre
                             {42, 6, {255, 255, 0, 255}},  // near its top-left
                             {36, 12, {0, 0, 255, 255}},   // left of it
                             {48, 24, {0, 0, 255, 255}},   // below it
                         });
    ExpectRecordedFrame(pixels, "image");
    for (const auto& message : m_LibraryLog.Messages())
        ADD_FAILURE() << "library: " << message.Text;
    EXPECT_TRUE(m_Log.Messages.empty());
}

// Two overlapping rectangles in a sublayer drawn with multiply at opacity
// 0.7 over a rectangle: where the sublayer covers the backdrop the result is
// b s 0.7 + b 0.3, where it covers the blue clear s replaces nothing of the
// clear's blue but multiplies it; outside its shapes the backdrop stays.
TEST_F(LibraryFramePixelTest, AMultiplySublayerBlendsWithWhatIsBelow)
{
    CommandBufferImpl& buffer = Buffer();
    buffer.Clear(Color{.Alpha = 1.0f, .Red = 0.0f, .Green = 0.0f, .Blue = 1.0f}, false);
    buffer.FillRect(Rect{8, 8, 0, 40, 40}, Solid(0.8f, 0.6f, 0.4f));
    Shader* multiply = BlendModeShader::Create(1);
    ASSERT_NE(multiply, nullptr);
    SublayerDesc desc;
    desc.PaintColor = Color{.Alpha = 0.7f, .Red = 1.0f, .Green = 1.0f, .Blue = 1.0f};
    CommandBuffer* child = buffer.BeginSublayer(64, desc, &multiply, 1, false);
    multiply->Release();
    ASSERT_NE(child, nullptr);
    child->FillRect(Rect{16, 16, 0, 24, 24}, Solid(0.5f, 1.0f, 0.25f));
    child->FillRect(Rect{32, 32, 0, 24, 24}, Solid(0.5f, 1.0f, 0.25f));
    child->EndSublayer(Matrix4{});
    const std::vector<uint8_t> pixels = DrawFrame();
    // Over the backdrop: (0.4, 0.6, 0.1) x 0.7 + (0.8, 0.6, 0.4) x 0.3.
    // Over the clear: (0, 0, 0.25) x 0.7 + (0, 0, 1) x 0.3.
    ExpectProbes(pixels, {
                             {20, 20, {133, 153, 48, 255}},  // sublayer over the backdrop
                             {36, 36, {133, 153, 48, 255}},  // where its shapes overlap: still one layer
                             {52, 52, {0, 0, 121, 255}},     // sublayer over the clear
                             {12, 12, {204, 153, 102, 255}}, // backdrop only
                             {44, 20, {204, 153, 102, 255}}, // inside the sublayer's bounds, no shape
                             {4, 60, {0, 0, 255, 255}},      // clear
                         });
    ExpectRecordedFrame(pixels, "multiply sublayer");
    for (const auto& message : m_LibraryLog.Messages())
        ADD_FAILURE() << "library: " << message.Text;
    EXPECT_TRUE(m_Log.Messages.empty());
}

// A drop shadow (blur radius 0, so the CPU values are exact) on a sublayer
// at opacity 0.7, rendered before the parent's batches. Alone, its final
// draw is kept and placed at the sublayer's batch position: source over its
// black shadow at 0.7 over what is below, s 0.7 + b 0.3, where only the
// shadow lies b 0.3. Followed by multiply, it runs whole into its own
// intermediate, which the multiply reads at the batch position:
// s b 0.7 + b 0.3, and b 0.3 where only the shadow lies.
TEST_F(LibraryFramePixelTest, AShadowRenderedAheadIsPlacedOverWhatIsBelow)
{
    FilterEntry shadow;
    shadow.Kind = FilterDropShadow;
    shadow.Values[0] = 12.0f; // offset
    shadow.Values[1] = 12.0f;
    shadow.Values[6] = 1.0f; // black, opaque
    struct Case {
        const char* Name;
        bool Multiply;
        Probe Source;
    };
    for (const Case& c : {Case{"shadow", false, {20, 20, {150, 224, 75, 255}}},
                          Case{"shadow, multiply", true, {20, 20, {133, 153, 48, 255}}}}) {
        SCOPED_TRACE(c.Name);
        if (m_Buffer)
            m_Buffer->Release();
        m_Buffer = nullptr;
        CommandBufferImpl& buffer = Buffer();
        buffer.Clear(Color{.Alpha = 1.0f, .Red = 0.0f, .Green = 0.0f, .Blue = 1.0f}, false);
        buffer.FillRect(Rect{8, 8, 0, 40, 40}, Solid(0.8f, 0.6f, 0.4f));
        Shader* shaders[2] = {FilterShader::Create(&shadow, 1, false), BlendModeShader::Create(1)};
        SublayerDesc desc;
        desc.PaintColor = Color{.Alpha = 0.7f, .Red = 1.0f, .Green = 1.0f, .Blue = 1.0f};
        CommandBuffer* child = buffer.BeginSublayer(64, desc, shaders, c.Multiply ? 2 : 1, false);
        shaders[0]->Release();
        shaders[1]->Release();
        ASSERT_NE(child, nullptr);
        child->FillRect(Rect{16, 16, 0, 24, 24}, Solid(0.5f, 1.0f, 0.25f));
        child->FillRect(Rect{16, 16, 0, 4, 4}, Solid(0.5f, 1.0f, 0.25f)); // not a simple sublayer
        child->EndSublayer(Matrix4{});
        const std::vector<uint8_t> pixels = DrawFrame();
        Probe overShadow = c.Source;
        overShadow.X = overShadow.Y = 36;
        ExpectProbes(pixels, {
                                 c.Source,                       // source over the backdrop
                                 overShadow,                     // source over its shadow
                                 {44, 44, {61, 46, 31, 255}},    // shadow over the backdrop
                                 {50, 50, {0, 0, 77, 255}},      // shadow over the clear
                                 {12, 12, {204, 153, 102, 255}}, // backdrop only
                                 {4, 60, {0, 0, 255, 255}},      // clear
                             });
        for (const auto& message : m_LibraryLog.Messages())
            ADD_FAILURE() << "library: " << message.Text;
        m_LibraryLog.Clear();
    }
    EXPECT_TRUE(m_Log.Messages.empty());
}

// Simple sublayers: one 4 x 4 image in a sublayer drawn at (32, 32, 24, 24)
// over a rectangle at (8, 8, 40, 40) on a blue clear, through the sublayer's
// one shader. Each case's probes are the CPU values of its shader's formula:
// multiply at opacity 0.7 gives s b 0.7 + b 0.3; the colour matrix
// diag(0.5, 1, 0, 1) gives (0.5 r, g, 0) over everything; a straight-alpha
// image is premultiplied first, so (1, 0, 0, 0.5) covers blue with (0.5, 0, 0.5).
TEST_F(LibraryFramePixelTest, SimpleSublayersDrawTheirImageThroughTheirShader)
{
    FilterEntry halfRed;
    halfRed.Kind = FilterColorMatrix;
    halfRed.Values[0] = 0.5f;
    halfRed.Values[5] = 1.0f;
    halfRed.Values[15] = 1.0f;
    struct Case {
        const char* Name;
        uint8_t Texel[4];
        float Opacity;
        Shader* (*MakeShader)(const FilterEntry&);
        Probe OverBackdrop;
        Probe OverClear;
    };
    const Case cases[] = {
        {"multiply",
         {128, 255, 64, 255},
         0.7f,
         [](const FilterEntry&) -> Shader* { return BlendModeShader::Create(1); },
         {36, 36, {133, 153, 48, 255}},
         {52, 52, {0, 0, 121, 255}}},
        {"colour matrix",
         {128, 255, 64, 255},
         1.0f,
         [](const FilterEntry& entry) -> Shader* { return FilterShader::Create(&entry, 1, false); },
         {36, 36, {64, 255, 0, 255}},
         {52, 52, {64, 255, 0, 255}}},
        {"straight alpha", {255, 0, 0, 128}, 1.0f, nullptr, {36, 36, {230, 76, 51, 255}}, {52, 52, {128, 0, 127, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (m_Buffer)
            m_Buffer->Release();
        CommandBufferImpl& buffer = Buffer();
        ImageDescription desc;
        desc.Width = desc.Height = desc.ContentWidth = desc.ContentHeight = 4;
        desc.MipLevels = 1;
        for (uint32_t i = 0; i < 16; ++i)
            std::memcpy(&m_Texels[4 * i], c.Texel, 4);
        buffer.CreateImageWithData(Image{1}, desc, m_Texels, sizeof(m_Texels), false);
        buffer.Clear(Color{.Alpha = 1.0f, .Red = 0.0f, .Green = 0.0f, .Blue = 1.0f}, false);
        buffer.FillRect(Rect{8, 8, 0, 40, 40}, Solid(0.8f, 0.6f, 0.4f));
        Shader* shader = c.MakeShader ? c.MakeShader(halfRed) : nullptr;
        SublayerDesc sublayer;
        sublayer.PaintColor = Color{.Alpha = c.Opacity, .Red = 1.0f, .Green = 1.0f, .Blue = 1.0f};
        CommandBuffer* child = shader ? buffer.BeginSublayer(64, sublayer, &shader, 1, false)
                                      : buffer.CreateSubBuffer(64, sublayer, false);
        if (shader)
            shader->Release();
        ASSERT_NE(child, nullptr);
        child->DrawImage(Image{1}, Rect{0, 0, 0, 4, 4}, Rect{32, 32, 0, 24, 24}, Solid(1, 1, 1));
        child->EndSublayer(Matrix4{});
        ASSERT_TRUE(static_cast<CommandBufferImpl*>(child)->SimpleSublayerFlag());
        const std::vector<uint8_t> pixels = DrawFrame();
        ExpectProbes(pixels, {c.OverBackdrop, c.OverClear, {12, 12, {204, 153, 102, 255}}, {4, 60, {0, 0, 255, 255}}});
        ExpectRecordedFrame(pixels, std::string("simple sublayer ") + c.Name);
        for (const auto& message : m_LibraryLog.Messages())
            ADD_FAILURE() << "library: " << message.Text;
        m_LibraryLog.Clear();
    }
    EXPECT_TRUE(m_Log.Messages.empty());
}

// A buffer drawn by reference lands between the commands around its
// reference, and inside a sublayer at opacity 0.5 it is composed with the
// sublayer: red x 0.5 + blue x 0.5 over the clear.
TEST_F(LibraryFramePixelTest, ReferencedBuffersDrawAtTheirReferencesAndInsideSublayers)
{
    CommandBufferImpl& square = OtherBuffer();
    square.FillRect(Rect{8, 8, 0, 16, 16}, Solid(1, 0, 0));
    CommandBufferImpl& inner = OtherBuffer();
    inner.FillRect(Rect{40, 40, 0, 8, 8}, Solid(1, 0, 0));
    CommandBufferImpl& buffer = Buffer();
    buffer.Clear(Color{.Alpha = 1.0f, .Red = 0.0f, .Green = 0.0f, .Blue = 1.0f}, false);
    buffer.DrawCommandBuffer(&square);
    buffer.FillRect(Rect{12, 12, 0, 4, 4}, Solid(1, 1, 1));
    SublayerDesc desc;
    desc.PaintColor = Color{.Alpha = 0.5f, .Red = 1.0f, .Green = 1.0f, .Blue = 1.0f};
    CommandBuffer* child = buffer.CreateSubBuffer(64, desc, false);
    ASSERT_NE(child, nullptr);
    child->FillRect(Rect{36, 36, 0, 16, 16}, Solid(0, 1, 0));
    child->DrawCommandBuffer(&inner);
    child->EndSublayer(Matrix4{});
    const std::vector<uint8_t> pixels = DrawFrame();
    ExpectProbes(pixels, {
                             {10, 10, {255, 0, 0, 255}},     // referenced square
                             {13, 13, {255, 255, 255, 255}}, // the parent's rectangle drawn after it
                             {4, 4, {0, 0, 255, 255}},       // clear
                             {44, 44, {128, 0, 128, 255}},   // referenced inside the sublayer
                             {38, 38, {0, 128, 128, 255}},   // the sublayer's own rectangle
                             {60, 60, {0, 0, 255, 255}},     // clear
                         });
    for (const auto& message : m_LibraryLog.Messages())
        ADD_FAILURE() << "library: " << message.Text;
    EXPECT_TRUE(m_Log.Messages.empty());
}

// A frame processed and released unexecuted made the geometry ring's buffers
// of its entry: the back end still gets them, and each of the nine frames
// after it (twice round the ring) draws the rectangle.
TEST_F(LibraryFramePixelTest, AFrameReleasedUnexecutedLosesNoGeometryOfTheFramesAfterIt)
{
    CommandBufferImpl& buffer = Buffer();
    buffer.Clear(Color{.Alpha = 1.0f, .Red = 0.0f, .Green = 0.0f, .Blue = 1.0f}, false);
    buffer.FillRect(Rect{8, 8, 0, 20, 16}, Solid(1, 0, 0));
    CommandBuffer* given = m_Buffer;
    SceneBackendBuffers* dropped = m_Scene->ProcessBuffers(&given, 1, nullptr);
    ASSERT_NE(dropped, nullptr);
    dropped->Release();
    for (int frame = 0; frame < 9; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<uint8_t> pixels = DrawFrame();
        ExpectProbes(pixels, {
                                 {10, 10, {255, 0, 0, 255}}, // rectangle
                                 {40, 40, {0, 0, 255, 255}}, // clear
                             });
        if (frame == 0)
            ExpectRecordedFrame(pixels, "rectangle after a released frame");
    }
    for (const auto& message : m_LibraryLog.Messages())
        ADD_FAILURE() << "library: " << message.Text;
    for (const auto& message : m_Log.Messages)
        ADD_FAILURE() << "back end: " << message.second;
}

} // namespace
} // namespace mirzel
