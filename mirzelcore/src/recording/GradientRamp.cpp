/*
 * Validates, classifies, rasterises, hashes and compares gradient stop lists. Each stop is an
 * offset plus four colour floats. ValidateGradientStops and ComputeStopMode look only at offsets.
 * BuildGradientRamp fills a fixed 256-texel table by linear interpolation between neighbouring
 * stops. GradientHash and SameGradientStops both read values through Bits, so any two lists that
 * compare equal also hash equal.
 */
#include "recording/GradientRamp.h"

#include "recording/Shader.h"

#include <cmath>
#include <cstring>

namespace mirzel {

namespace {

constexpr uint64_t HashModulus = 27644437;

uint32_t Bits(float value)
{
    // The memcpy reads the float's bit pattern without casting pointers, so hashing and equality
    // compare exact representations.
    const float normalised = value + 0.0f; // -0 hashes as 0
    uint32_t bits = 0;
    std::memcpy(&bits, &normalised, sizeof(bits));
    return bits;
}

// The fourth output channel is always c[0]; the swap only exchanges which of c[1] and c[3] lands
// first or third.
void WriteTexel(float* out, const float* c, bool swapRedBlue)
{
    if (swapRedBlue) {
        out[0] = c[1];
        out[1] = c[2];
        out[2] = c[3];
    } else {
        out[0] = c[3];
        out[1] = c[2];
        out[2] = c[1];
    }
    out[3] = c[0];
}

} // namespace

bool ValidateGradientStops(const float* offsets, int32_t count)
{
    // Checked before any indexing, so offsets[count - 1] below always exists.
    if (count < 2 || !offsets)
        return false;
    if (offsets[0] != 0.0f || offsets[count - 1] != 1.0f)
        return false;
    for (int32_t i = 0; i + 1 < count; ++i) {
        // Written as a negated <= so that a NaN offset also fails, since every comparison with NaN
        // is false.
        if (!(offsets[i] <= offsets[i + 1]))
            return false;
    }
    return true;
}

uint32_t ComputeStopMode(const float* offsets, uint32_t count)
{
    if (count == 2)
        return 0;
    // Only reached with three offsets, so offsets[1] exists. Example: {0, 0.5004, 1} gives 1 and
    // {0, 0.6, 1} gives 2; zero or one stop also gives 2.
    if (count == 3 && std::fabs(offsets[1] - 0.5f) <= 0.001f)
        return 1;
    return 2;
}

void InterpolateRampTexels(float* out, const float* a, const float* b, uint32_t count, bool swapRedBlue)
{
    if (count == 0)
        return;
    // Dividing by count - 1 makes the last texel exactly b. Example: count 3 writes a, (a + b) /
    // 2, b. A single texel gets a.
    const float steps = count > 1 ? float(count - 1) : 1.0f;
    for (uint32_t i = 0; i < count; ++i) {
        float c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = a[k] + (b[k] - a[k]) / steps * float(i);
        WriteTexel(out + 4 * i, c, swapRedBlue);
    }
}

void BuildGradientRamp(float* texels, const float* colors, const float* offsets, uint32_t count, bool swapRedBlue)
{
    // Every texel starts as (1, 0, 0, 0) before any segment is drawn.
    for (uint32_t i = 0; i < RampTexelCount; ++i) {
        texels[4 * i] = 1.0f;
        texels[4 * i + 1] = texels[4 * i + 2] = texels[4 * i + 3] = 0.0f;
    }
    // a is the texel where the previous stop landed; the first segment always starts at texel 0.
    uint32_t a = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const float offset = offsets[i];
        if (!std::isfinite(offset))
            continue;
        // Clamped before the conversion: an offset far outside [0, 1] must
        // neither overflow the integer nor leave the 256 texels.
        const float scaled = std::fmin(std::fmax(offset * 256.0f, 0.0f), 256.0f);
        const int32_t x = int32_t(scaled);
        // Example: offset 0.5 gives scaled 128 and c = 127; offset 1 gives c = 255; offsets at or
        // below 2/256 give c = 0.
        uint32_t c = x > 1 ? uint32_t(x - 1) : 0;
        if (c > RampTexelCount - 1)
            c = RampTexelCount - 1;
        // The segment includes both ends, so each boundary texel is written twice with the same
        // stop colour. A stop at or before the previous texel draws nothing but still moves a.
        if (a < c)
            InterpolateRampTexels(texels + 4 * a, colors + 4 * (i - 1), colors + 4 * i, c - a + 1, swapRedBlue);
        a = c;
    }
}

uint32_t GradientHash(const float* colors, const float* offsets, uint32_t count)
{
    uint32_t h = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float* c = colors + 4 * i;
        const uint64_t mixed = uint64_t(Bits(c[3])) * 2179 + uint64_t(Bits(c[1])) * 1567 +
                               uint64_t(Bits(c[2])) * 1009 + uint64_t(Bits(c[0])) * 1031;
        // h wraps modulo 2^32, and each stop's mixed colour is reduced before folding in.
        h = h * 31 + uint32_t(mixed % HashModulus);
    }
    for (uint32_t i = 0; i < count; ++i)
        h = h * 31 + Bits(offsets[i]);
    // The final reduction keeps every hash below HashModulus.
    return uint32_t(h % HashModulus);
}

bool SameGradientStops(const float* colorsA, const float* offsetsA, uint32_t countA, const float* colorsB,
                       const float* offsetsB, uint32_t countB)
{
    // Lists of different length never match; otherwise four colour floats per stop, then one
    // offset per stop, are compared bit for bit.
    if (countA != countB)
        return false;
    for (uint32_t i = 0; i < 4 * countA; ++i) {
        if (Bits(colorsA[i]) != Bits(colorsB[i]))
            return false;
    }
    for (uint32_t i = 0; i < countA; ++i) {
        if (Bits(offsetsA[i]) != Bits(offsetsB[i]))
            return false;
    }
    return true;
}

} // namespace mirzel
