#include "SceneTestSupport.h"

#include "geometry/GlyphQuadRun.h"
#include "memory/ThreadScratchArena.h"
#include "resources/ScratchTextureManager.h"

#include <mirzel/Path.h>
#include <mirzel/Shader.h>
#include <mirzel/ShaderManager.h>

#include <cmath>
#include <iterator>
#include <string>

// Library allocations of a whole steady frame (process, execute, release)
// with the pools given budgets.

namespace mirzel {
namespace {

using testing::SceneTest;

class SteadyFrameAllocationTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        PrepareScene();
    }

    void ConfigureLibrary(RenderingLibraryParams& params) const override
    {
        if (!m_PathAtlas)
            return;
        params.UsePathAtlas = 1;
        params.PathAtlasSize = 1024;
        params.PathAtlasCellSize = 128;
    }

    void PrepareScene()
    {
        TextureDesc desc{};
        desc.Width = desc.ContentWidth = 1920;
        desc.Height = desc.ContentHeight = 1080;
        desc.MipLevels = desc.SampleCount = desc.RenderTarget = 1;
        m_Scene->SetUserRenderTarget(&m_NativeTarget, desc, nullptr, DepthStencilDesc{});
        // Room for the geometry of the largest frame below.
        m_Backend.MappedBytes = size_t(1) << 23;
        m_Library->SetCommandBufferPoolMaxCount(16);
        m_Library->SetCommandBufferPoolMaxSize(1u << 26);
        m_Library->SetBackendBufferPoolMaxCount(4);
        m_Library->SetBackendBufferPoolMaxSize(1u << 28);
    }

    CommandBufferImpl* Rects(uint32_t count, bool distinctColours)
    {
        CommandBufferImpl* buffer = Make();
        buffer->Clear(Color{}, false);
        for (uint32_t i = 0; i < count; ++i) {
            Paint paint;
            const uint32_t shade = distinctColours ? i : i % 4;
            paint.PaintColor = Color{1.0f, float(shade % 256) / 255.0f, 0.5f, float(shade / 256 % 256) / 255.0f};
            buffer->FillRect(Rect{float(i % 160) * 12.0f + 0.25f, float(i / 160) * 16.0f, 0, 10.5f, 12.25f}, paint);
        }
        return buffer;
    }

    // `count` draws of one 16 x 16 image, created first.
    CommandBufferImpl* Images(uint32_t count)
    {
        static const uint8_t texels[16 * 16 * 4] = {};
        CommandBufferImpl* setup = Make();
        ImageDescription desc;
        desc.Width = desc.ContentWidth = 16;
        desc.Height = desc.ContentHeight = 16;
        desc.MipLevels = 1;
        const Image image{7};
        setup->CreateImageWithData(image, desc, const_cast<uint8_t*>(texels), sizeof(texels), false);
        CommandBuffer* given = setup;
        m_Scene->ExecuteBuffers(&given, 1, nullptr);
        CommandBufferImpl* buffer = Make();
        buffer->Clear(Color{}, false);
        Paint paint;
        paint.PaintColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
        for (uint32_t i = 0; i < count; ++i)
            buffer->DrawImage(image, Rect{0, 0, 0, 16, 16},
                              Rect{float(i % 160) * 12.0f, float(i / 160) * 16.0f, 0, 12, 12}, paint);
        return buffer;
    }

    // `count` sublayers: each one image (a simple sublayer, drawn straight
    // into the frame) or two overlapping rectangles (composed from its region,
    // or blended through `blend`).
    CommandBufferImpl* Sublayers(uint32_t count, bool simple, Shader* blend = nullptr)
    {
        // Image 7, made once.
        if (!m_SublayerImage) {
            Images(1);
            m_SublayerImage = true;
        }
        CommandBufferImpl* buffer = Make();
        buffer->Clear(Color{}, false);
        SublayerDesc desc;
        desc.PaintColor = Color{0.8f, 1.0f, 1.0f, 1.0f};
        Paint paint;
        paint.PaintColor = Color{1.0f, 0.5f, 0.25f, 1.0f};
        for (uint32_t i = 0; i < count; ++i) {
            const float x = float(i % 40) * 48.0f;
            const float y = float(i / 40) * 40.0f;
            CommandBuffer* child =
                blend ? buffer->BeginSublayer(256, desc, &blend, 1, false) : buffer->CreateSubBuffer(256, desc, false);
            if (!child)
                return buffer;
            if (simple) {
                child->DrawImage(Image{7}, Rect{0, 0, 0, 16, 16}, Rect{x, y, 0, 32, 32}, paint);
            } else {
                child->FillRect(Rect{x, y, 0, 24, 24}, paint);
                child->FillRect(Rect{x + 8, y + 8, 0, 24, 24}, paint);
            }
            child->EndSublayer();
        }
        return buffer;
    }

    // `count` runs of a DejaVu line in typeface `typeface` at `size`.
    CommandBufferImpl* Text(uint32_t count, int32_t typeface, float size)
    {
        CommandBufferImpl* buffer = Make();
        buffer->Clear(Color{}, false);
        Paint paint;
        paint.TextSize = size;
        paint.TextValue = typeface;
        static constexpr char Line[] = "Steady frames, glyphs 0123456789";
        for (uint32_t i = 0; i < count; ++i)
            buffer->DrawTextRun(Line, sizeof(Line) - 1,
                                Point3{float(i % 4) * 460.0f, float(i / 4 % 30) * 34.0f + 30, 0}, nullptr, paint);
        return buffer;
    }

    uint64_t FrameAllocations(CommandBufferImpl* buffer)
    {
        const uint64_t before = m_Allocator.TotalAllocations();
        SceneBackendBuffers* frame = Process({buffer});
        m_Scene->ExecuteBackendBuffers(frame, nullptr);
        frame->Release();
        m_Backend.Calls.clear();
        return m_Allocator.TotalAllocations() - before;
    }

    // The ids of the scratch colour textures (layers and atlases), in pool
    // order: equal lists before and after frames mean that those frames
    // neither created nor destroyed one.
    std::vector<uint32_t> ScratchTextureIds()
    {
        pyq::dyn_array_vector<RenderTextureDesc, LibraryMemory> textures;
        EXPECT_TRUE(m_Library->GetScratchTextureManager()->CopyColorTextures(textures));
        std::vector<uint32_t> ids;
        for (const RenderTextureDesc& texture : textures)
            ids.push_back(texture.ColorId);
        return ids;
    }

    // `count` fills of wavy closed outlines of `cubics` cubics each, every
    // shape drawn at two places.
    CommandBufferImpl* Paths(uint32_t count, uint32_t cubics, int32_t fillRule)
    {
        CommandBufferImpl* buffer = Make();
        buffer->Clear(Color{}, false);
        Paint paint;
        paint.FillRule = fillRule;
        for (uint32_t i = 0; i < count; ++i) {
            const float x = 48.0f + float(i % 20) * 92.0f;
            const float y = 48.0f + float(i / 20) * 100.0f;
            const auto point = [&](float t) {
                const float radius = 30.0f + 10.0f * std::sin(t * 7.0f + float(i / 2));
                return Vec2{x + radius * std::cos(t), y + radius * std::sin(t)};
            };
            Path* path = Path::Create();
            path->MoveTo(point(0.0f));
            for (uint32_t c = 0; c < cubics; ++c) {
                const float t0 = 6.2831853f * float(c) / float(cubics);
                const float t1 = 6.2831853f * float(c + 1) / float(cubics);
                const Vec2 a = point(t0 + (t1 - t0) / 3.0f);
                const Vec2 b = point(t1 - (t1 - t0) / 3.0f);
                path->CubicTo({a.X + 2.0f, a.Y - 2.0f}, {b.X - 2.0f, b.Y + 2.0f}, point(t1));
            }
            path->Close();
            paint.PaintColor = Color{1.0f, float(i % 7) / 7.0f, 0.5f, 1.0f};
            buffer->FillPath(path, paint);
            path->Release();
        }
        return buffer;
    }

    // `count` new closed self-crossing outlines of `cubics` cubics each,
    // filled into `buffer` and released, so that they live only as long as
    // its records.
    static void RecordFreshPaths(CommandBuffer& buffer, uint32_t count, uint32_t cubics, int32_t fillRule)
    {
        buffer.Clear(Color{}, false);
        Paint paint;
        paint.FillRule = fillRule;
        for (uint32_t i = 0; i < count; ++i) {
            const float x = 60.0f + float(i % 10) * 120.0f;
            const float y = 60.0f + float(i / 10) * 120.0f;
            Path* path = Path::Create();
            ASSERT_NE(path, nullptr);
            path->MoveTo({x + 40.0f, y});
            for (uint32_t c = 1; c <= cubics; ++c) {
                // Each cubic reaches across the outline, so that it crosses itself.
                const float t = 6.2831853f * float(c) / float(cubics);
                const float radius = c % 2 ? 40.0f : 25.0f;
                path->CubicTo({x - 30.0f, y + 35.0f}, {x + 30.0f, y - 35.0f},
                              {x + radius * std::cos(t), y + radius * std::sin(t)});
            }
            path->Close();
            paint.PaintColor = Color{1.0f, float(i % 7) / 7.0f, 0.5f, 1.0f};
            buffer.FillPath(path, paint);
            path->Release();
        }
    }

    bool m_PathAtlas = false;
    int m_NativeTarget = 0;
    bool m_SublayerImage = false;
};

// Once the pools hold what a frame needs, a steady frame makes no library
// allocation: the result object, the draw lists and the storage of both
// command streams come back at the frame's release and serve the next frame
// (streams keep the size the previous frame grew them to, so extra constant
// pages grow nothing); the per-frame texture and scratch-texture sets, the
// scene's per-frame resource commands, the result's lists and the
// execution's view lists reuse storage kept from earlier frames or live in
// scratch memory.
// Frames that use more than 1 MiB of their frame memory keep it too, as long
// as they stay as large.
TEST_F(SteadyFrameAllocationTest, ASteadyFrameMakesNoAllocationWhateverItsSize)
{
    constexpr uint64_t None = 0;
    enum Kind { SameColours, DistinctColours, OneImage };
    const struct {
        uint32_t Draws;
        Kind Drawn;
        uint64_t Expected;
    } cases[] = {
        {50, SameColours, None},       {50, DistinctColours, None},    {50, OneImage, None},
        {2000, DistinctColours, None}, {5000, SameColours, None},      {5000, OneImage, None},
        {5000, DistinctColours, None}, {10000, DistinctColours, None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Draws << " draws, kind " << int(c.Drawn));
        CommandBufferImpl* buffer = c.Drawn == OneImage ? Images(c.Draws) : Rects(c.Draws, c.Drawn == DistinctColours);
        // One frame per geometry ring entry and constant slot fills the pools.
        for (int warm = 0; warm < 8; ++warm)
            FrameAllocations(buffer);
        const uint64_t first = FrameAllocations(buffer);
        const uint64_t second = FrameAllocations(buffer);
        EXPECT_EQ(first, c.Expected);
        EXPECT_EQ(second, c.Expected);
        EXPECT_EQ(CountLogged("Unable"), 0u);
    }
}

// Sublayer frames allocate nothing once warm: their layers are found
// through an index whose keys are kept, their scratch regions are placed
// with packers and used-texture sets kept from earlier frames, and the
// drawing stream that takes one debug group name per layer keeps its blocks.
// Nor do they create or destroy a scratch texture: the blend regions of a
// frame take the atlas textures of the frames before. 265 blended sublayers
// need more than half of a 768 x 768 atlas (529 regions of 33 x 33), so any
// two frames that did not reuse one would need a new texture.
TEST_F(SteadyFrameAllocationTest, SteadySublayerFramesAllocateNothing)
{
    ShaderManager* manager = GetSceneShaderManager(m_Scene);
    ASSERT_NE(manager, nullptr);
    Shader* multiply = manager->CreateBlendModeShader(1);
    ASSERT_NE(multiply, nullptr);
    const struct {
        uint32_t Sublayers;
        bool Simple;
        Shader* Blend;
    } cases[] = {{3, true, nullptr},    {3, false, nullptr},    {3, false, multiply},  {100, true, nullptr},
                 {100, false, nullptr}, {100, false, multiply}, {265, false, multiply}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.Sublayers << (c.Simple ? " simple" : "") << (c.Blend ? " blended" : "") << " sublayers");
        CommandBufferImpl* buffer = Sublayers(c.Sublayers, c.Simple, c.Blend);
        for (int warm = 0; warm < 8; ++warm)
            FrameAllocations(buffer);
        const std::vector<uint32_t> warmTextures = ScratchTextureIds();
        EXPECT_EQ(FrameAllocations(buffer), 0u);
        EXPECT_EQ(FrameAllocations(buffer), 0u);
        EXPECT_EQ(ScratchTextureIds(), warmTextures);
        EXPECT_EQ(CountLogged("Unable"), 0u);
        EXPECT_EQ(CountLogged("Unknown"), 0u);
    }
    multiply->Release();
}

// Text frames as well, once every glyph is in its atlas and the typeface
// cache holds the typefaces: bitmap glyphs and distance fields made on the
// GPU, a few runs and a frame of about 3,600 glyphs.
TEST_F(SteadyFrameAllocationTest, ASteadyTextFrameMakesNoAllocation)
{
    constexpr uint64_t None = 0;
    const int32_t bitmaps = LoadDejaVu(0);
    const int32_t fields = LoadDejaVu(1);
    ASSERT_GE(bitmaps, 0);
    ASSERT_GE(fields, 0);
    // A frame of about 3,600 glyphs: its glyph records are each command's
    // scratch, given back at the command's end for the next one.
    const struct {
        uint32_t Runs;
        int32_t Typeface;
        float Size;
        uint64_t Expected;
    } cases[] = {{4, bitmaps, 16, None}, {4, fields, 32, None}, {125, bitmaps, 16, None}, {125, fields, 24, None}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Runs << " runs at " << c.Size << " px, typeface " << c.Typeface);
        CommandBufferImpl* buffer = Text(c.Runs, c.Typeface, c.Size);
        for (int warm = 0; warm < 8; ++warm)
            FrameAllocations(buffer);
        EXPECT_EQ(FrameAllocations(buffer), c.Expected);
        EXPECT_EQ(FrameAllocations(buffer), c.Expected);
        EXPECT_EQ(CountLogged("Unable"), 0u);
        EXPECT_EQ(CountLogged("not supported"), 0u);
    }
}

// One text command of 20,000 glyphs, cut into two runs: the list of the
// pieces is scratch, and the glyph records (2.7 MB) outgrow the command
// scratch's block; the block they take comes back for the next frame
// instead of from the host.
TEST_F(SteadyFrameAllocationTest, ASteadyFrameOfOneLongTextMakesNoAllocation)
{
    const int32_t bitmaps = LoadDejaVu(0);
    ASSERT_GE(bitmaps, 0);
    std::string text;
    while (text.size() < 20000)
        text += "abcdefghijklmnopqrstuvwxyz";
    text.resize(20000);
    CommandBufferImpl* buffer = Make();
    buffer->Clear(Color{}, false);
    Paint paint;
    paint.TextSize = 8;
    paint.TextValue = bitmaps;
    buffer->DrawTextRun(text.data(), uint32_t(text.size()), Point3{0, 30, 0}, nullptr, paint);
    for (int warm = 0; warm < 8; ++warm)
        FrameAllocations(buffer);
    EXPECT_EQ(FrameAllocations(buffer), 0u);
    EXPECT_EQ(FrameAllocations(buffer), 0u);
    EXPECT_EQ(CountLogged("Unable"), 0u);
}

// A frame keeps, of each glyph drawn, what its quad is made from (28
// bytes), not its glyph record (136): the records are each text command's
// scratch. Frame memory then grows with the glyphs by far less than a
// record a glyph.
TEST_F(SteadyFrameAllocationTest, TextFramesKeepNoGlyphRecordInFrameMemory)
{
    const int32_t bitmaps = LoadDejaVu(0);
    ASSERT_GE(bitmaps, 0);
    const auto frameBytes = [&](uint32_t runs) {
        CommandBufferImpl* buffer = Text(runs, bitmaps, 16);
        SceneBackendBuffers* frame = Process({buffer});
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return uint64_t(0);
        const uint64_t used = frame->FrameMemory ? frame->FrameMemory->GetPosition() : 0;
        m_Scene->ExecuteBackendBuffers(frame, nullptr);
        frame->Release();
        return used;
    };
    frameBytes(120); // every glyph in its atlas
    const uint64_t few = frameBytes(20);
    const uint64_t many = frameBytes(120);
    ASSERT_GT(many, few);
    // 29 of the line's 32 characters draw (not the spaces).
    const double perGlyph = double(many - few) / (100.0 * 29.0);
    EXPECT_GE(perGlyph, double(sizeof(GlyphQuadSource)));
    EXPECT_LT(perGlyph, double(sizeof(PositionedGlyph)) / 2) << perGlyph;
    EXPECT_EQ(CountLogged("Unable"), 0u);
}

// Gradient fills take their colours from ramp rows. Rows, list entries and
// the hash index of the ramp cache are reused, so a steady frame of gradient
// rectangles makes the same allocations whatever its number of ramps, whether
// they stay cached or every other one misses (more distinct gradients a frame
// than the cache keeps, so each of those evicts and rebuilds a row): none.
// Missing ramps take more than 1 MiB of frame memory for the uploads, which
// the frame keeps as it keeps staying that large, and each rectangle's vertex
// block fills extra constant pages, which the kept streams already have room
// for. The uploads' stream is given back by the execution and serves the
// next frame.
TEST_F(SteadyFrameAllocationTest, ASteadyGradientFrameMakesNoAllocationPerRamp)
{
    constexpr uint64_t None = 0;
    constexpr uint32_t Hot = 8;
    constexpr uint32_t Cold = 1100; // above the cache's 1024 lists
    ShaderManager* manager = GetSceneShaderManager(m_Scene);
    ASSERT_NE(manager, nullptr);
    std::vector<Shader*> gradients;
    for (uint32_t i = 0; i < Hot + Cold; ++i) {
        const float shade = float(i) / float(Hot + Cold);
        const float colors[16] = {1, 1, shade, 0, 1, 0, 1, shade, 1, shade, 0, 1, 1, 1, 1, shade}; // alpha first
        const float offsets[4] = {0.0f, 0.3f, 0.6f, 1.0f};
        GradientDescription desc;
        desc.Colors = colors;
        desc.Offsets = offsets;
        desc.StopCount = 4;
        const Vec2 points[2] = {{0, 0}, {16, 16}};
        gradients.push_back(manager->CreateLinearGradient(points, desc));
        ASSERT_NE(gradients.back(), nullptr);
    }
    const auto frame = [&](uint32_t coldDraws) {
        CommandBufferImpl* buffer = Make();
        buffer->Clear(Color{}, false);
        Paint paint;
        for (uint32_t i = 0; i < 2 * coldDraws + 2 * Hot; ++i) {
            const Rect rect{float(i % 160) * 12.0f, float(i / 160) * 10.0f, 0, 10, 8};
            buffer->FillRect(rect, paint, i % 2 == 0 ? gradients[i / 2 % Hot] : gradients[Hot + i / 2 % Cold]);
        }
        return buffer;
    };
    const struct {
        const char* Name;
        uint32_t ColdDraws;
        uint64_t Expected;
    } cases[] = {{"every ramp cached", 0, None}, {"half the ramps missing", Cold, None}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        CommandBufferImpl* buffer = frame(c.ColdDraws);
        for (int warm = 0; warm < 8; ++warm)
            FrameAllocations(buffer);
        EXPECT_EQ(FrameAllocations(buffer), c.Expected);
        EXPECT_EQ(FrameAllocations(buffer), c.Expected);
        EXPECT_EQ(CountLogged("Unable"), 0u);
    }
    for (Shader* gradient : gradients)
        gradient->Release();
}

// Paths drawn alike every frame take no memory of their own on any route,
// beyond what a frame with no draws takes: the tessellations stay cached,
// the wound route draws from them, and the atlas, emptied every frame,
// places its shapes again in the storage of its shape, item and index
// arrays and its pages' packers, and renders its page into the texture it
// used the frame before. The wound route writes some twenty commands a
// path, which outgrow the frame's fresh drawing stream: its header array
// and payload block each grow, the stream's and not the route's.
TEST_F(SteadyFrameAllocationTest, SteadyPathFramesTakeNoMoreThanAnEmptyFrameOnEveryRoute)
{
    const struct {
        const char* Name;
        const char* Options;
        bool Atlas;
        int32_t FillRule;
        uint32_t Paths;
        uint64_t StreamGrowths;
    } routes[] = {
        {"tessellated even-odd", nullptr, false, 0, 8, 0},
        {"tessellated non-zero", nullptr, false, 1, 8, 0},
        {"wound on the GPU", "--allowGPUHeavyFillPathAlgorithm", false, 1, 4, 2},
        {"atlas even-odd", nullptr, true, 0, 40, 0},
        {"atlas non-zero", nullptr, true, 1, 40, 0},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.Name);
        Stop();
        m_PathAtlas = route.Atlas;
        Start(route.Options);
        ASSERT_NE(m_Library, nullptr);
        PrepareScene();
        CommandBufferImpl* empty = Make();
        empty->Clear(Color{}, false);
        CommandBufferImpl* paths = Paths(route.Paths, 20, route.FillRule);
        for (int warm = 0; warm < 8; ++warm)
            FrameAllocations(empty);
        const uint64_t baseline = FrameAllocations(empty);
        for (int warm = 0; warm < 8; ++warm)
            FrameAllocations(paths);
        EXPECT_LE(FrameAllocations(paths), baseline + route.StreamGrowths);
        EXPECT_LE(FrameAllocations(paths), baseline + route.StreamGrowths);
        // One page, whose texture serves every frame.
        EXPECT_EQ(m_Library->GetScratchTextureManager()->PoolEntryCount(1), route.Atlas ? 1u : 0u);
        EXPECT_EQ(CountLogged("Unable"), 0u);
        EXPECT_EQ(CountLogged("not supported"), 0u);
        EXPECT_EQ(CountLogged("too large"), 0u);
    }
}

// Paths made anew every frame, as a page's script makes them: with the path
// buffers cache on, each new path's tessellation takes over the buffer pair
// a path of an earlier frame released (a frame of up to 16 paths fits the
// cache's entry target), so a warm frame creates no buffer.
TEST_F(SteadyFrameAllocationTest, NewPathsEveryFrameCreateNoBuffersOnceWarm)
{
    constexpr uint32_t Paths = 12;
    const struct {
        const char* Name;
        const char* Options;
        int32_t FillRule;
    } routes[] = {
        {"tessellated", "--enable-path-buffers-cache --path-buffers-cache-capacity=16777216", 1},
        {"wound on the GPU",
         "--allowGPUHeavyFillPathAlgorithm --enable-path-buffers-cache --path-buffers-cache-capacity=16777216", 1},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.Name);
        Stop();
        Start(route.Options);
        ASSERT_NE(m_Library, nullptr);
        PrepareScene();
        uint64_t creations = 0;
        const auto frame = [&] {
            m_Backend.ResourceSubmissions.clear();
            CommandBuffer* buffer = m_Library->ObtainCommandBuffer(4096, 0, CommandBuffer::NoOptions);
            ASSERT_NE(buffer, nullptr);
            RecordFreshPaths(*buffer, Paths, 20, route.FillRule);
            SceneBackendBuffers* result = m_Scene->ProcessBuffers(&buffer, 1, nullptr);
            m_Scene->ExecuteBackendBuffers(result, nullptr);
            result->Release();
            buffer->Release();
            m_Backend.Calls.clear();
            creations = 0;
            for (const auto& submission : m_Backend.ResourceSubmissions)
                for (const auto& view : submission.Views)
                    for (uint64_t header : view.Headers) {
                        const uint32_t type = CommandHeaderType(header);
                        creations += type == BRC_CreateVertexBuffer || type == BRC_CreateIndexBuffer;
                    }
        };
        frame();
        EXPECT_GE(creations, 2 * Paths);
        for (int warm = 0; warm < 8; ++warm)
            frame();
        for (int steady = 0; steady < 2; ++steady) {
            frame();
            EXPECT_EQ(creations, 0u);
        }
        EXPECT_EQ(CountLogged("Unable"), 0u);
    }
}

// Paths made anew every frame take no memory once warm, however many there
// are: the path, its data and its command bytes come from blocks that
// earlier paths gave back, its tessellation writes into storage an earlier
// upload left, the ids of its tessellation take map nodes an earlier one
// left, and the frame's release commands are sized for its releases.
TEST_F(SteadyFrameAllocationTest, NewPathsEveryFrameTakeNoMemoryPerPathOnceWarm)
{
    const struct {
        const char* Name;
        const char* Options;
    } routes[] = {
        {"tessellated", nullptr},
        {"wound on the GPU", "--allowGPUHeavyFillPathAlgorithm"},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.Name);
        Stop();
        Start(route.Options);
        ASSERT_NE(m_Library, nullptr);
        PrepareScene();
        const auto frame = [&](uint32_t paths) {
            const uint64_t before = m_Allocator.TotalAllocations();
            CommandBuffer* buffer = m_Library->ObtainCommandBuffer(4096, 0, CommandBuffer::NoOptions);
            EXPECT_NE(buffer, nullptr);
            if (!buffer)
                return uint64_t(0);
            RecordFreshPaths(*buffer, paths, 20, 1);
            SceneBackendBuffers* result = m_Scene->ProcessBuffers(&buffer, 1, nullptr);
            m_Scene->ExecuteBackendBuffers(result, nullptr);
            result->Release();
            buffer->Release();
            m_Backend.Calls.clear();
            return m_Allocator.TotalAllocations() - before;
        };
        for (int warm = 0; warm < 4; ++warm)
            frame(12);
        const uint64_t few = frame(3);
        EXPECT_EQ(frame(12), few);
        EXPECT_EQ(frame(12), few);
        EXPECT_EQ(CountLogged("Unable"), 0u);
    }
}

// The storage of released frames (geometry lists, draw lists with their
// streams, result objects) follows the backend-buffer pool's budget: kept
// while it has one, dropped when the host clears the pool or takes the
// budget away.
TEST_F(SteadyFrameAllocationTest, ReleasedFrameStorageIsKeptOnlyWithinTheBackendPoolBudget)
{
    CommandBufferImpl* buffer = Rects(50, false);
    FrameGeometryPool& kept = m_Library->FrameGeometries();
    FrameOutputPool& outputs = m_Library->FrameOutputs();
    const auto expectKept = [&](uint32_t count) {
        EXPECT_EQ(kept.IdleCount(), count);
        EXPECT_EQ(outputs.IdleDrawLists(), count);
        EXPECT_EQ(outputs.IdleResults(), count);
    };
    FrameAllocations(buffer);
    expectKept(1);
    m_Library->ClearBackendBufferPool();
    expectKept(0);
    FrameAllocations(buffer);
    expectKept(1);
    m_Library->SetBackendBufferPoolMaxCount(0);
    expectKept(0);
    FrameAllocations(buffer);
    expectKept(0);
}

} // namespace
} // namespace mirzel
