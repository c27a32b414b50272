/*
 * Overwrites one image level with a single flat value per call. Each call takes the next entry
 * from a fixed table by bumping the atomic counter of that format family. It then writes the entry
 * into every pixel, or into every 16-texel block for block formats, through ForEach, using Store16
 * and Store32 for multi-byte values. The format number picks both the table and the bytes written.
 */
#include "capture/ObfuscateCaptureImage.h"

#include <atomic>
#include <cstring>

namespace mirzel {
namespace {

// One counter per format family; several threads may capture at once.
std::atomic<uint64_t> g_ColourCounter{0};     // 8-bit colour and colour blocks
std::atomic<uint64_t> g_HalfCounter{0};       // 16-bit float
// Draws from HalfTriples, like g_HalfCounter, but keeps its own position in that table.
std::atomic<uint64_t> g_FloatCounter{0};      // 32-bit float
std::atomic<uint64_t> g_ByteCounter{0};       // one channel, byte blocks
std::atomic<uint64_t> g_TwoByteCounter{0};    // two-byte pixels

struct Rgb {
    uint8_t R, G, B;
};

// Evenly spread hues at three brightness levels.
constexpr Rgb Palette[63] = {
    {230, 25, 75},   {60, 180, 75},   {255, 225, 25},  {0, 130, 200},   {245, 130, 48},  {145, 30, 180},
    {70, 240, 240},  {240, 50, 230},  {210, 245, 60},  {250, 190, 212}, {0, 128, 128},   {220, 190, 255},
    {170, 110, 40},  {255, 250, 200}, {128, 0, 0},     {170, 255, 195}, {128, 128, 0},   {255, 215, 180},
    {0, 0, 128},     {128, 128, 128}, {255, 255, 255}, {0, 0, 0},       {255, 0, 0},     {0, 255, 0},
    {0, 0, 255},     {255, 255, 0},   {0, 255, 255},   {255, 0, 255},   {192, 192, 192}, {128, 0, 128},
    {0, 128, 0},     {128, 64, 0},    {64, 0, 128},    {0, 64, 128},    {128, 0, 64},    {64, 128, 0},
    {0, 128, 64},    {255, 128, 128}, {128, 255, 128}, {128, 128, 255}, {255, 255, 128}, {128, 255, 255},
    {255, 128, 255}, {64, 64, 64},    {32, 96, 160},   {160, 32, 96},   {96, 160, 32},   {200, 100, 50},
    {50, 200, 100},  {100, 50, 200},  {220, 220, 100}, {100, 220, 220}, {220, 100, 220}, {40, 40, 120},
    {120, 40, 40},   {40, 120, 40},   {250, 160, 0},   {0, 160, 250},   {160, 0, 250},   {250, 0, 160},
    {0, 250, 160},   {160, 250, 0},   {90, 90, 200},
};
// Used both to scale the half table into 0..1 floats and as the bits ORed into 16-bit alpha.
constexpr uint16_t HalfOne = 0x3C00;
constexpr uint16_t HalfTriples[63][3] = {
    {0x3C00, 0x0000, 0x0000}, {0x0000, 0x3C00, 0x0000}, {0x0000, 0x0000, 0x3C00}, {0x3C00, 0x3C00, 0x0000},
    {0x0000, 0x3C00, 0x3C00}, {0x3C00, 0x0000, 0x3C00}, {0x3800, 0x3800, 0x3800}, {0x3C00, 0x3800, 0x0000},
    {0x0000, 0x3800, 0x3C00}, {0x3800, 0x0000, 0x3C00}, {0x3400, 0x3C00, 0x3400}, {0x3C00, 0x3400, 0x3400},
    {0x3400, 0x3400, 0x3C00}, {0x3A00, 0x3600, 0x3000}, {0x3000, 0x3A00, 0x3600}, {0x3600, 0x3000, 0x3A00},
    {0x3B00, 0x3B00, 0x3000}, {0x3000, 0x3B00, 0x3B00}, {0x3B00, 0x3000, 0x3B00}, {0x3C00, 0x3C00, 0x3C00},
    {0x3400, 0x3400, 0x3400}, {0x3900, 0x3200, 0x3200}, {0x3200, 0x3900, 0x3200}, {0x3200, 0x3200, 0x3900},
    {0x3C00, 0x3A00, 0x3800}, {0x3800, 0x3C00, 0x3A00}, {0x3A00, 0x3800, 0x3C00}, {0x3B80, 0x3000, 0x0000},
    {0x0000, 0x3B80, 0x3000}, {0x3000, 0x0000, 0x3B80}, {0x3700, 0x3700, 0x3B00}, {0x3B00, 0x3700, 0x3700},
    {0x3700, 0x3B00, 0x3700}, {0x3C00, 0x3000, 0x3800}, {0x3800, 0x3000, 0x3C00}, {0x3000, 0x3800, 0x3C00},
    {0x3000, 0x3C00, 0x3800}, {0x3800, 0x3C00, 0x3000}, {0x3C00, 0x3800, 0x3000}, {0x3A00, 0x3A00, 0x3A00},
    {0x3600, 0x3600, 0x3600}, {0x3B00, 0x3400, 0x3000}, {0x3400, 0x3B00, 0x3000}, {0x3000, 0x3400, 0x3B00},
    {0x3C00, 0x3B00, 0x3400}, {0x3400, 0x3C00, 0x3B00}, {0x3B00, 0x3400, 0x3C00}, {0x3900, 0x3900, 0x3000},
    {0x3000, 0x3900, 0x3900}, {0x3900, 0x3000, 0x3900}, {0x3A80, 0x3580, 0x3580}, {0x3580, 0x3A80, 0x3580},
    {0x3580, 0x3580, 0x3A80}, {0x3C00, 0x3600, 0x3A00}, {0x3A00, 0x3C00, 0x3600}, {0x3600, 0x3A00, 0x3C00},
    {0x3800, 0x3800, 0x3C00}, {0x3C00, 0x3800, 0x3800}, {0x3800, 0x3C00, 0x3800}, {0x3300, 0x3300, 0x3300},
    {0x3B00, 0x3B00, 0x3B00}, {0x3C00, 0x3100, 0x3100}, {0x3100, 0x3C00, 0x3100},
};
constexpr uint8_t ByteValues[33] = {0,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112, 120, 128,
                                    136, 144, 152, 160, 168, 176, 184, 192, 200, 208, 216, 224, 232, 240, 248, 255};
constexpr uint16_t TwoByteValues[31] = {0,     2114,  4228,  6342,  8456,  10570, 12684, 14798, 16912, 19026, 21140,
                                        23254, 25368, 27482, 29596, 31710, 33824, 35938, 38052, 40166, 42280, 44394,
                                        46508, 48622, 50736, 52850, 54964, 57078, 59192, 61306, 65535};

// The relaxed fetch_add only needs each caller to get a distinct count. Taking it modulo N cycles
// through the table, so with the 63-entry palette the 64th call reuses entry 0.
template <class T, size_t N>
const T& Next(std::atomic<uint64_t>& counter, const T (&table)[N])
{
    return table[counter.fetch_add(1, std::memory_order_relaxed) % N];
}

uint16_t ToRgb565(const Rgb& c)
{
    // Keeps the top 5, 6 and 5 bits of R, G and B. For {230, 25, 75} that gives 57344 | 192 | 9 =
    // 57545.
    return uint16_t(((c.R & 0xF8) << 8) | ((c.G & 0xFC) << 3) | (c.B >> 3));
}

void Store16(uint8_t* at, uint16_t value)
{
    // memcpy writes in host byte order and needs no alignment of `at`.
    std::memcpy(at, &value, 2);
}

void Store32(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, 4);
}

// Every `stride`-byte block gets `apply(block)`.
template <class Apply>
void ForEach(uint8_t* pixels, uint64_t count, uint32_t stride, Apply&& apply)
{
    // `i * stride` is computed in 64 bits, so large levels do not wrap a 32-bit offset.
    for (uint64_t i = 0; i < count; ++i)
        apply(pixels + i * stride);
}

} // namespace

void ObfuscateCaptureImage(bool keepAlpha, uint8_t* pixels, uint32_t width, uint32_t height, PixelFormat format)
{
    // Widened before multiplying, so two large 32-bit sides cannot overflow the product.
    const uint64_t texels = uint64_t(width) * height;
    // Texels rounded up to whole 16-texel blocks: an 8 x 8 level has 64 texels, and (64 + 15) / 16
    // = 4 blocks.
    const uint64_t blocks = (texels + 15) / 16;
    switch (uint32_t(format)) {
    case 0:
    case 53: {
        // 4-byte pixels: the first three bytes get the colour, and the fourth is set to 255 unless
        // keepAlpha is set.
        const Rgb c = Next(g_ColourCounter, Palette);
        ForEach(pixels, texels, 4, [&](uint8_t* p) {
            p[0] = c.R;
            p[1] = c.G;
            p[2] = c.B;
            if (!keepAlpha)
                p[3] = 255;
        });
        break;
    }
    case 51: {
        // 3-byte pixels have no alpha byte, so keepAlpha plays no part here.
        const Rgb c = Next(g_ColourCounter, Palette);
        ForEach(pixels, texels, 3, [&](uint8_t* p) {
            p[0] = c.R;
            p[1] = c.G;
            p[2] = c.B;
        });
        break;
    }
    case 1: {
        // 8-byte pixels: three 16-bit values from the table fill the first 6 bytes, and the last
        // two hold alpha.
        const uint16_t(&t)[3] = Next(g_HalfCounter, HalfTriples);
        ForEach(pixels, texels, 8, [&](uint8_t* p) {
            std::memcpy(p, t, 6);
            if (!keepAlpha) {
                uint16_t alpha = 0;
                std::memcpy(&alpha, p + 6, 2);
                Store16(p + 6, uint16_t(alpha | HalfOne));
            }
        });
        break;
    }
    case 2: {
        // 16-byte pixels: three 32-bit floats fill the first 12 bytes, and the last four hold
        // alpha.
        const uint16_t(&h)[3] = Next(g_FloatCounter, HalfTriples);
        // The f32 table: the half triples' bit patterns scaled to 0..1.
        float t[3];
        for (int i = 0; i < 3; ++i)
            t[i] = float(h[i]) / float(HalfOne);
        ForEach(pixels, texels, 16, [&](uint8_t* p) {
            std::memcpy(p, t, 12);
            if (!keepAlpha) {
                uint32_t alpha = 0;
                std::memcpy(&alpha, p + 12, 4);
                Store32(p + 12, alpha | 0x3F800000u);
            }
        });
        break;
    }
    case 3: {
        const uint8_t value = Next(g_ByteCounter, ByteValues);
        // One byte per texel, so a single memset covers the whole level.
        std::memset(pixels, value, size_t(texels));
        break;
    }
    case 4: {
        const uint16_t value = Next(g_TwoByteCounter, TwoByteValues);
        ForEach(pixels, texels, 2, [&](uint8_t* p) { Store16(p, value); });
        break;
    }
    case 5: {
        // 8-byte blocks: both 16-bit values at the start of each block get the same 5:6:5 colour,
        // and bytes 4 to 7 are left as they are.
        const uint16_t value = ToRgb565(Next(g_ColourCounter, Palette));
        ForEach(pixels, blocks, 8, [&](uint8_t* p) {
            Store16(p, value);
            Store16(p + 2, value);
        });
        break;
    }
    case 6:
    case 7: {
        const uint16_t value = ToRgb565(Next(g_ColourCounter, Palette));
        // 16-byte blocks: only the 16-bit values at 8 and 10 are set, so the first 8 bytes of each
        // block stay untouched.
        ForEach(pixels, blocks, 16, [&](uint8_t* p) {
            Store16(p + 8, value);
            Store16(p + 10, value);
        });
        break;
    }
    case 8: {
        const uint8_t value = Next(g_ByteCounter, ByteValues);
        // 8-byte blocks: bytes 0 and 1 get the value, and the other six bytes are kept.
        ForEach(pixels, blocks, 8, [&](uint8_t* p) { p[0] = p[1] = value; });
        break;
    }
    case 9: {
        const uint8_t value = Next(g_ByteCounter, ByteValues);
        // 16-byte blocks: the same pair is set in each 8-byte half, at bytes 0 and 1 and at bytes
        // 8 and 9.
        ForEach(pixels, blocks, 16, [&](uint8_t* p) { p[0] = p[1] = p[8] = p[9] = value; });
        break;
    }
    case 10:
    case 11: {
        const Rgb c = Next(g_ColourCounter, Palette);
        // The two formats of this case differ only in the final 16-bit word of each block.
        const uint16_t last = uint32_t(format) == 10 ? 0 : 512;
        ForEach(pixels, blocks, 16, [&](uint8_t* p) {
            // Every byte of each 16-byte block is rewritten: two fixed words, three words built
            // from the colour, and the final word of the format.
            Store32(p, 0x43F22345u);
            Store32(p + 4, 0x3E00123Fu);
            // Only the low 7 bits of a channel enter the product, and the uint16_t cast keeps its
            // low 16 bits. For B = 200: 72 * 16512 + 124 = 1188988, which is stored as 9340.
            Store16(p + 8, uint16_t((c.B & 0x7F) * 16512 + 124));
            Store16(p + 10, uint16_t(((c.G & 0x7F) * 2064) | ((c.B >> 2) & 0x3C)));
            Store16(p + 12, uint16_t(((c.R & 0x7F) * 516) | ((c.G >> 5) & 3)));
            Store16(p + 14, last);
        });
        break;
    }
    default:
        break;
    }
}

} // namespace mirzel
