// A 50-glyph DejaVu Sans run shaped by the typeface (GetGlyphsForComplexText)
// and drawn through the whole library (recorded, processed, executed into a
// back end that drops what it gets, glyph quads generated), beside HarfBuzz
// shaping the same run and FreeType rasterizing its glyphs (with a kept
// HarfBuzz font, and with one made per run):
// - the first frame of the run at 16 px, every glyph made, on a typeface
//   whose FreeType face and HarfBuzz font already exist and have shaped
//   other text, made untimed as the anchor's face and kept font are: like
//   with like, BM_TextRunFirstFrame against BM_TextRunHarfBuzzFreeType;
// - the first frame of a fresh typeface, whose HarfBuzz font is made on its
//   first shaping and reads the layout tables then, against a HarfBuzz font
//   made per run: BM_TextRunFirstFrameFreshFont against
//   BM_TextRunHarfBuzzFreeTypeFreshFont, for reference;
// - later frames, every glyph in its atlas;
// - a frame of 2,000 glyphs (40 runs), and of 10,000 and 100,000;
// - the CPU side of glyphs whose distance fields the GPU makes (a fresh
//   typeface that always takes distance fields, 32 px), per distinct glyph,
//   to set beside BM_FreeTypeBsdf of the distance-field benchmarks.
// Every counter is per glyph drawn (per distinct glyph made for the first
// frames); errors_per_frame above 0 means some text was not drawn.
//
// The first frames and their HarfBuzz and FreeType anchors time exactly the
// measured part with the steady clock (manual time) on both sides: pausing
// the benchmark timer reads the process CPU clock, a system call whose cost
// and cache disturbance landed inside the timed frame (about 8 us of 64) and
// not in the anchor's loop.

#include "DroppingBackend.h"

#include "core/LibraryImpl.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneImpl.h"
#include "text/ComplexTextRun.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"
#include "text/Typeface.h"

#include <mirzel/CommandBuffer.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

// Built with -DMIRZEL_CALLGRIND, callgrind run with --collect-atstart=no
// counts the timed parts only (instructions per frame, set-up left out).
#ifdef MIRZEL_CALLGRIND
#include <valgrind/callgrind.h>
#define COUNT_TIMED_BEGIN() CALLGRIND_TOGGLE_COLLECT
#define COUNT_TIMED_END() CALLGRIND_TOGGLE_COLLECT
#else
#define COUNT_TIMED_BEGIN()
#define COUNT_TIMED_END()
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>

namespace mirzel {
namespace {

constexpr const char* FontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char Line[] = "The quick brown fox jumps over the lazy dog, 01234";
constexpr uint32_t RunGlyphs = sizeof(Line) - 1;
static_assert(RunGlyphs == 50);

std::vector<char> ReadFont()
{
    std::ifstream file(FontPath, std::ios::binary | std::ios::ate);
    const std::streamsize size = file ? static_cast<std::streamsize>(file.tellg()) : 0;
    std::vector<char> bytes(static_cast<size_t>(size));
    file.seekg(0);
    file.read(bytes.data(), size);
    return bytes;
}

std::vector<uint32_t> CodePoints()
{
    return std::vector<uint32_t>(Line, Line + RunGlyphs);
}

class MallocHeap final : public IAllocator {
public:
    void* Allocate(size_t size) override { return std::malloc(size); }
    void* Reallocate(void* pointer, size_t size) override { return std::realloc(pointer, size); }
    void Free(void* pointer) override { std::free(pointer); }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void FreeAligned(void* pointer) override { std::free(pointer); }
};

class ErrorCountingLog final : public Logging::ILogHandler {
public:
    void WriteLog(int severity, const char*, size_t) override
    {
        if (severity >= Logging::Error)
            m_Errors.fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t Errors() const { return m_Errors.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_Errors{0};
};

// A library on the dropping back end with one 1920 x 1080 scene.
class TextFrames {
public:
    TextFrames()
        : m_Font(ReadFont())
    {
        RenderingLibraryParams params;
        params.Allocator = &m_Heap;
        params.LogHandler = &m_Log;
        m_Library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(params));
        if (!m_Library)
            std::abort();
        m_Library->AttachBackend(&m_Backend);
        m_Library->SetCommandBufferPoolMaxCount(16);
        m_Library->SetCommandBufferPoolMaxSize(1u << 26);
        m_Library->SetBackendBufferPoolMaxCount(4);
        m_Library->SetBackendBufferPoolMaxSize(1u << 28);
        m_Scene = m_Library->CreateScene(nullptr);
        TextureDesc desc{};
        desc.Width = desc.ContentWidth = 1920;
        desc.Height = desc.ContentHeight = 1080;
        desc.MipLevels = desc.SampleCount = desc.RenderTarget = 1;
        m_Scene->SetUserRenderTarget(reinterpret_cast<void*>(uintptr_t(1)), desc, nullptr, DepthStencilDesc{});
    }
    ~TextFrames()
    {
        m_Scene->Destroy();
        m_Library->DestroyRenderingResources();
        m_Library->Uninitialize();
    }
    TextFrames(const TextFrames&) = delete;
    TextFrames& operator=(const TextFrames&) = delete;

    bool FontRead() const { return !m_Font.empty(); }
    uint64_t Errors() const { return m_Log.Errors(); }
    uint64_t BufferCreations() const { return m_Backend.BufferCreations(); }

    int32_t CreateTypeface(uint32_t sdfMode)
    {
        return m_Library->GetFontManager()->CreateTypeface(
            MemoryStreamReader::Create(m_Font.data(), uint32_t(m_Font.size())), {sdfMode, 0});
    }
    // Shapes the line backwards: the typeface's HarfBuzz font is made and
    // has read its tables, the line itself is neither shaped nor drawn.
    void ShapeOtherText(int32_t id, float size)
    {
        Typeface* typeface = m_Library->GetFontManager()->FindTypeface(uint32_t(id));
        const std::vector<uint32_t> backwards(m_CodePoints.rbegin(), m_CodePoints.rend());
        if (!typeface || !typeface->GetGlyphsForComplexText(backwards.data(), RunGlyphs, size))
            std::abort();
    }
    void Unload(int32_t id)
    {
        const uint32_t ids[] = {uint32_t(id)};
        m_Library->UnloadTypefaces(ids, 1);
    }

    // `runs` copies of the line, each shaped by the typeface and drawn from
    // its glyph ids at the shaped pens, as one frame.
    void Frame(int32_t id, float size, uint32_t runs)
    {
        Typeface* typeface = m_Library->GetFontManager()->FindTypeface(uint32_t(id));
        if (!typeface)
            std::abort();
        CommandBuffer* buffer = m_Library->ObtainCommandBuffer(1u << 16, 0, CommandBuffer::NoOptions);
        if (!buffer)
            std::abort();
        buffer->Clear(Color{}, false);
        Paint paint;
        paint.TextSize = size;
        paint.TextValue = id;
        paint.TextEncoding = 1; // glyph ids
        for (uint32_t r = 0; r < runs; ++r) {
            const ComplexTextRun* run = typeface->GetGlyphsForComplexText(m_CodePoints.data(), RunGlyphs, size);
            if (!run)
                std::abort();
            m_Pens.resize(run->GlyphCount);
            float pen = 0;
            for (uint32_t g = 0; g < run->GlyphCount; ++g) {
                m_Pens[g] = Vec2{pen + run->Offsets[2 * g], run->Offsets[2 * g + 1]};
                pen += run->Advances[g];
            }
            const GlyphData glyphs{m_Pens.data(), run->GlyphCount};
            const Point3 at{float(r % 4) * 470.0f + 4, float(r / 4) * 26.0f + 24, 0};
            buffer->DrawTextRun(reinterpret_cast<const char*>(run->GlyphIds), run->GlyphCount * 4, at, &glyphs, paint);
        }
        SceneBackendBuffers* result = m_Scene->ProcessBuffers(&buffer, 1, nullptr);
        m_Scene->ExecuteBackendBuffers(result, nullptr);
        if (result)
            result->Release();
        buffer->Release();
    }

private:
    std::vector<char> m_Font; // read by the typefaces until the library ends
    MallocHeap m_Heap;
    ErrorCountingLog m_Log;
    bench::DroppingBackend m_Backend;
    LibraryImpl* m_Library = nullptr;
    SceneImpl* m_Scene = nullptr;
    std::vector<uint32_t> m_CodePoints = CodePoints();
    std::vector<Vec2> m_Pens;
};

uint32_t DistinctDrawnGlyphs()
{
    return uint32_t(std::set<char>(Line, Line + RunGlyphs).size()) - 1; // the space draws nothing
}

void PerGlyph(benchmark::State& state, double glyphs, uint64_t errors)
{
    state.counters["ns_per_glyph"] = benchmark::Counter(double(state.iterations()) * glyphs,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["errors_per_frame"] = double(errors) / double(state.iterations());
}

// Steady-clock time of the measured part of each iteration, handed to the
// benchmark as the iteration's time (registered with UseManualTime).
class ManualTimer {
public:
    explicit ManualTimer(benchmark::State& state)
        : m_State(state)
    {
    }
    template <class Work> void Time(Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        COUNT_TIMED_BEGIN();
        work();
        COUNT_TIMED_END();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m_Seconds += seconds;
        m_State.SetIterationTime(seconds);
    }
    // The measured time alone, by the same sum on both sides of a pairing.
    void PerGlyph(double glyphs, uint64_t errors)
    {
        const double count = double(m_State.iterations());
        m_State.counters["ns_per_glyph"] = count > 0 ? m_Seconds * 1e9 / (count * glyphs) : 0.0;
        m_State.counters["errors_per_frame"] = count > 0 ? double(errors) / count : 0.0;
    }

private:
    benchmark::State& m_State;
    double m_Seconds = 0;
};

// The first frame of the run: shaping, every glyph made and uploaded, the
// frame drawn. Creating the typeface (and with `usedFont`, its HarfBuzz font
// shaping other text) and unloading it are not timed.
void FirstFrame(benchmark::State& state, uint32_t sdfMode, float size, double perGlyphOf, bool usedFont)
{
    TextFrames frames;
    if (!frames.FontRead()) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const uint64_t errors = frames.Errors();
    ManualTimer timer(state);
    for (auto _ : state) {
        const int32_t id = frames.CreateTypeface(sdfMode);
        if (usedFont)
            frames.ShapeOtherText(id, size);
        timer.Time([&] { frames.Frame(id, size, 1); });
        frames.Unload(id);
    }
    timer.PerGlyph(perGlyphOf, frames.Errors() - errors);
}

void BM_TextRunFirstFrame(benchmark::State& state)
{
    FirstFrame(state, 0, 16.0f, RunGlyphs, true);
}
BENCHMARK(BM_TextRunFirstFrame)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_TextRunFirstFrameFreshFont(benchmark::State& state)
{
    FirstFrame(state, 0, 16.0f, RunGlyphs, false);
}
BENCHMARK(BM_TextRunFirstFrameFreshFont)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Per distinct glyph: the outlines read, the distance-field passes recorded
// and handed over (the GPU's part is the dropping back end's).
void BM_GpuFieldGlyphsCpuSide(benchmark::State& state)
{
    FirstFrame(state, 1, 32.0f, DistinctDrawnGlyphs(), false);
}
BENCHMARK(BM_GpuFieldGlyphsCpuSide)->Unit(benchmark::kMicrosecond)->UseManualTime();

void LaterFrames(benchmark::State& state, uint32_t runs)
{
    TextFrames frames;
    if (!frames.FontRead()) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const int32_t id = frames.CreateTypeface(0);
    for (int warm = 0; warm < 8; ++warm)
        frames.Frame(id, 16.0f, runs);
    const uint64_t errors = frames.Errors();
    const uint64_t created = frames.BufferCreations();
    COUNT_TIMED_BEGIN();
    for (auto _ : state)
        frames.Frame(id, 16.0f, runs);
    COUNT_TIMED_END();
    PerGlyph(state, double(RunGlyphs) * runs, frames.Errors() - errors);
    state.counters["buffers_created_per_frame"] =
        double(frames.BufferCreations() - created) / double(state.iterations());
}

void BM_TextRunLaterFrames(benchmark::State& state)
{
    LaterFrames(state, 1);
}
BENCHMARK(BM_TextRunLaterFrames)->Unit(benchmark::kMicrosecond);

void BM_TextFrame2000Glyphs(benchmark::State& state)
{
    LaterFrames(state, 2000 / RunGlyphs);
}
BENCHMARK(BM_TextFrame2000Glyphs)->Unit(benchmark::kMillisecond);

// Goal: a glyph of a frame of 100,000 within 1.2 times one of 10,000.
void BM_TextFrame10000Glyphs(benchmark::State& state)
{
    LaterFrames(state, 10000 / RunGlyphs);
}
BENCHMARK(BM_TextFrame10000Glyphs)->Unit(benchmark::kMillisecond);

void BM_TextFrame100000Glyphs(benchmark::State& state)
{
    LaterFrames(state, 100000 / RunGlyphs);
}
BENCHMARK(BM_TextFrame100000Glyphs)->Unit(benchmark::kMillisecond);

// HarfBuzz shaping the line with its own FreeType face, then FreeType
// rendering each glyph's coverage the way the library loads them. With
// `freshFont` every run gets a HarfBuzz font of its own, as the first frame
// of a fresh typeface does: HarfBuzz reads and checks the layout tables on a
// face's first shaping (the FreeType face is made once, like the typeface
// the first frames do not time).
void HarfBuzzFreeType(benchmark::State& state, bool freshFont)
{
    const std::vector<char> font = ReadFont();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (font.empty() || FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()), FT_Long(font.size()), 0, &face) !=
            0) {
        state.SkipWithError("DejaVu Sans is not installed");
        if (library)
            FT_Done_FreeType(library);
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, 16);
    hb_font_t* kept = freshFont ? nullptr : hb_ft_font_create(face, nullptr);
    const std::vector<uint32_t> codePoints = CodePoints();
    ManualTimer timer(state);
    for (auto _ : state) {
        timer.Time([&] {
            hb_font_t* shaper = freshFont ? hb_ft_font_create(face, nullptr) : kept;
            hb_buffer_t* buffer = hb_buffer_create();
            hb_buffer_add_utf32(buffer, codePoints.data(), int(RunGlyphs), 0, -1);
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(shaper, buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
            benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
            for (unsigned g = 0; g < count; ++g) {
                if (FT_Load_Glyph(face, infos[g].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
                    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            }
            hb_buffer_destroy(buffer);
            if (freshFont)
                hb_font_destroy(shaper);
        });
    }
    timer.PerGlyph(RunGlyphs, 0);
    if (kept)
        hb_font_destroy(kept);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void BM_TextRunHarfBuzzFreeType(benchmark::State& state)
{
    HarfBuzzFreeType(state, false);
}
BENCHMARK(BM_TextRunHarfBuzzFreeType)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_TextRunHarfBuzzFreeTypeFreshFont(benchmark::State& state)
{
    HarfBuzzFreeType(state, true);
}
BENCHMARK(BM_TextRunHarfBuzzFreeTypeFreshFont)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
} // namespace mirzel
