/*
 * Times a 21-code-point run of Latin then Arabic three ways on one DejaVu Sans typeface: HarfBuzz
 * shaping the two script runs in separate buffers, the typeface's GetGlyphsForComplexText on an
 * emptied cache, and the same call once the run is stored. A fourth benchmark times ClearCaches
 * alone, so it can be subtracted from the miss. DejaVuRun owns the whole set-up. It installs a
 * counting allocator as the library allocator, loads the font bytes, starts a FontManager and
 * creates the typeface. Its destructor undoes these steps in reverse order.
 */
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "text/FontManager.h"
#include "text/Typeface.h"

#include <mirzel/testing/CountingAllocator.h>

#include <benchmark/benchmark.h>

#include <hb.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

// A complex run of Latin and Arabic through the typeface's run cache (a miss
// shapes and stores, a hit only looks up) against HarfBuzz shaping the same
// two script runs directly with the same font.
namespace {

using namespace mirzel;

class DejaVuRun {
public:
    DejaVuRun()
    {
        // Installed before LibraryNew, so the manager and everything it allocates go through the
        // counting allocator. The destructor removes it only after the manager and the scratch
        // arenas are freed.
        SetLibraryAllocator(&m_Allocator);
        // Sized reads: GCC's -O3 null-dereference check trips over
        // istreambuf_iterator.
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary | std::ios::ate);
        const std::streamsize size = file ? static_cast<std::streamsize>(file.tellg()) : 0;
        // If the file is missing, size is 0 and Bytes stays empty. The typeface is then created
        // from no data.
        m_Reader.Bytes.resize(static_cast<size_t>(size));
        file.seekg(0);
        file.read(reinterpret_cast<char*>(m_Reader.Bytes.data()), size);
        m_Manager = LibraryNew<FontManager>(nullptr, nullptr, nullptr, false);
        m_Manager->StartFontSubsystem();
        const int32_t id = m_Manager->CreateTypeface(&m_Reader, {2, 0});
        // A negative id means creation failed, so Get() returns null in that case.
        m_Typeface = id >= 0 ? m_Manager->FindTypeface(static_cast<uint32_t>(id)) : nullptr;
    }
    ~DejaVuRun()
    {
        LibraryDelete(m_Manager);
        ThreadScratchScope::DestroyFreeArenas();
        SetLibraryAllocator(nullptr);
    }

    Typeface* Get() const { return m_Typeface; }

    // "Hello world " then an Arabic phrase.
    static constexpr uint32_t Text[] = {'H', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', ' ',
                                        0x0645, 0x0631, 0x062D, 0x0628, 0x0627, ' ', 0x0628, 0x0643, 0x0645};
    // "Hello world " is 12 code points, trailing space included. The Arabic run is therefore the
    // last 21 - 12 = 9.
    static constexpr uint32_t Latin = 12;

private:
    struct Reader final : IStreamReader {
        size_t GetSize() override { return Bytes.size(); }
        // Reads are clamped to the end of the bytes. With 100 bytes, offset 90 and length 20 copy
        // 10, and any offset at or past 100 copies nothing.
        size_t Read(size_t offset, void* out, size_t length) override
        {
            if (offset >= Bytes.size())
                return 0;
            length = std::min(length, Bytes.size() - offset);
            std::copy_n(Bytes.data() + offset, length, static_cast<uint8_t*>(out));
            return length;
        }
        void Close() override {}
        std::vector<uint8_t> Bytes;
    };
    testing::CountingAllocator m_Allocator;
    Reader m_Reader;
    FontManager* m_Manager = nullptr;
    Typeface* m_Typeface = nullptr;
};

constexpr uint32_t TextLength = std::size(DejaVuRun::Text);

void BM_ComplexRunHarfBuzzDirect(benchmark::State& state)
{
    DejaVuRun run;
    Typeface* typeface = run.Get();
    // Sets the face to 16 px, matching the 16.0f the cache benchmarks pass.
    FT_Set_Pixel_Sizes(typeface->GetFace(), 0, 16);
    hb_font_t* font = typeface->GetHarfBuzzFont();
    // Start 0 and end 0xFFFFFFFF apply kerning with value 1 across the whole buffer.
    const hb_feature_t kern{HB_TAG('k', 'e', 'r', 'n'), 1, 0, 0xFFFFFFFFu};
    for (auto _ : state) {
        for (const auto& [start, length] : {std::pair{0u, DejaVuRun::Latin},
                                           std::pair{DejaVuRun::Latin, TextLength - DejaVuRun::Latin}}) {
            hb_buffer_t* buffer = hb_buffer_create();
            hb_buffer_add_utf32(buffer, DejaVuRun::Text + start, static_cast<int>(length), 0, -1);
            // Each run gets its own buffer, so the guessed script and direction fit it:
            // left-to-right Latin, then right-to-left Arabic.
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, &kern, 1);
            benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
            hb_buffer_destroy(buffer);
        }
    }
}
BENCHMARK(BM_ComplexRunHarfBuzzDirect);

void BM_ComplexRunCacheMiss(benchmark::State& state)
{
    DejaVuRun run;
    Typeface* typeface = run.Get();
    // Emptying the cache is timed too: pausing the timer costs more than a
    // miss. BM_ComplexRunCacheClear gives what emptying alone takes.
    for (auto _ : state) {
        typeface->ClearCaches();
        benchmark::DoNotOptimize(typeface->GetGlyphsForComplexText(DejaVuRun::Text, TextLength, 16.0f));
    }
}
BENCHMARK(BM_ComplexRunCacheMiss);

void BM_ComplexRunCacheClear(benchmark::State& state)
{
    DejaVuRun run;
    Typeface* typeface = run.Get();
    for (auto _ : state)
        typeface->ClearCaches();
}
BENCHMARK(BM_ComplexRunCacheClear);

void BM_ComplexRunCacheHit(benchmark::State& state)
{
    DejaVuRun run;
    Typeface* typeface = run.Get();
    // Shaping once before the loop stores the run, so every timed call only looks it up.
    typeface->GetGlyphsForComplexText(DejaVuRun::Text, TextLength, 16.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(typeface->GetGlyphsForComplexText(DejaVuRun::Text, TextLength, 16.0f));
}
BENCHMARK(BM_ComplexRunCacheHit);

} // namespace
