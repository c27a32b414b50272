/*
 * Turns a blur width into a list of pass widths, and each pass width into a Gaussian kernel folded
 * into bilinear taps. Wide blurs take their passes from BlurPassTable, indexed by the truncated
 * width minus 24. Narrower blurs run as one pass of the width itself.
 */
#include "execution/BlurKernel.h"

#include "containers/NumberText.h"
#include "logging/LibraryLogger.h"

#include <cmath>

namespace mirzel {

using Logging::LibraryLogger;

const BlurPassRow BlurPassTable[BlurTableLastWidth - BlurTableFirstWidth + 1] = {
    {16, 16, 8, 0},   {20, 15, 0, 0},   {11, 5, 1, 1},    {14, 2, 0, 1},    {16, 0, 0, 1},    {21, 20, 0, 0},
    {19, 3, 1, 1},    {20, 4, 4, 1},    {22, 21, 10, 0},  {20, 12, 4, 1},   {7, 7, 0, 2},     {22, 14, 4, 1},
    {15, 3, 2, 2},    {22, 16, 10, 1},  {19, 5, 0, 2},    {20, 8, 0, 2},    {3, 2, 0, 3},     {9, 3, 2, 3},
    {13, 2, 2, 3},    {15, 6, 1, 3},    {18, 5, 0, 3},    {17, 10, 7, 3},   {0, 0, 0, 4},     {8, 5, 2, 4},
    {22, 13, 8, 3},   {16, 5, 2, 4},    {16, 8, 8, 4},    {22, 1, 0, 4},    {7, 3, 1, 5},     {10, 8, 0, 5},
    {20, 20, 0, 4},   {22, 20, 5, 4},   {21, 7, 1, 5},    {7, 5, 1, 6},     {10, 9, 3, 6},    {15, 9, 1, 6},
    {20, 5, 1, 6},    {3, 3, 0, 7},     {11, 4, 2, 7},    {16, 3, 1, 7},    {14, 14, 1, 7},   {21, 9, 0, 7},
    {22, 13, 0, 7},   {16, 1, 0, 8},    {14, 14, 0, 8},   {0, 0, 0, 9},     {11, 3, 3, 9},    {22, 18, 1, 8},
    {22, 18, 12, 8},  {18, 12, 10, 9},  {13, 4, 1, 10},   {20, 20, 8, 9},   {22, 1, 1, 10},   {10, 3, 1, 11},
    {16, 3, 0, 11},   {15, 14, 1, 11},  {6, 4, 0, 12},    {14, 4, 1, 12},   {18, 6, 4, 12},   {21, 10, 0, 12},
    {13, 3, 1, 13},   {21, 20, 6, 12},  {20, 18, 18, 12}, {9, 9, 1, 14},    {17, 7, 0, 14},   {17, 15, 1, 14},
    {19, 18, 3, 14},  {23, 15, 11, 14}, {23, 23, 0, 14},  {21, 21, 19, 14}, {23, 23, 19, 14},
};

uint32_t ComputeBlurWidths(float width, uint32_t maximumWidth, bool radiusFactor, float out[17])
{
    // NaN fails this test too, so it is reported and yields 0.
    if (!(width > 0.0f)) {
        LibraryLogger::LogAssert("Invalid blur width!");
        return 0;
    }
    const float truncated = std::trunc(width);
    if (truncated < float(BlurTableFirstWidth)) {
        out[0] = width;
        return 1;
    }
    // Widths past the table become 95, so a maximum of 94 or less still triggers the warning;
    // either way the last row is used.
    uint32_t w = truncated > float(BlurTableLastWidth) ? BlurTableLastWidth + 1 : uint32_t(truncated);
    if (w > maximumWidth) {
        const double k = radiusFactor ? 1.0 : 2.0;
        char clamped[32];
        char requested[32];
        // Both radii are divided by BlurWidthPerRadius and doubled unless radiusFactor: a maximum
        // of 65 with radiusFactor reports about 19.97px.
        FormatGeneral(clamped, sizeof(clamped), double(maximumWidth) / BlurWidthPerRadius * k, 6);
        FormatGeneral(requested, sizeof(requested), double(width) / BlurWidthPerRadius * k, 6);
        LibraryLogger::LogParts(Logging::Warning, "Maximum blur radius exceeded! Clamping to: ",
                                static_cast<const char*>(clamped), "px. Requested: ",
                                static_cast<const char*>(requested), "px.");
        w = maximumWidth;
    }
    // A maximum below 24 is raised back to the first row.
    if (w < BlurTableFirstWidth)
        w = BlurTableFirstWidth;
    if (w > BlurTableLastWidth)
        w = BlurTableLastWidth;
    const BlurPassRow& row = BlurPassTable[w - BlurTableFirstWidth];
    uint32_t count = 0;
    for (uint32_t i = 0; i < row.N; ++i)
        out[count++] = float(BlurPassLimit);
    for (uint8_t extra : {row.W1, row.W2, row.W3}) {
        if (extra == 0)
            break;
        out[count++] = float(extra);
    }
    return count;
}

uint32_t ComputeBlurKernel(BlurKernel& out, float width)
{
    // Above 3 the sigma is the width divided by the same ratio as BlurWidthPerRadius; a width of 2
    // gives 0.8, and 3 gives 0.9.
    const float sigma = width > 3.0f ? width / 3.2552474f : 0.1f * width + 0.6f;
    // The tap radius is the truncated width kept within 0 to 23, so the weights stay within their
    // 24 entries.
    int32_t r = int32_t(width);
    if (r < 0)
        r = 0;
    if (r > int32_t(2 * BlurMaxTaps - 1))
        r = int32_t(2 * BlurMaxTaps - 1);
    float weights[2 * BlurMaxTaps];
    float sum = 0.0f;
    for (int32_t c = 0; c <= r; ++c) {
        const float x = float(c) / sigma;
        // Gaussian density with the sqrt(2*pi)*sigma normaliser; the sum counts each off-centre
        // weight twice, once for each side.
        weights[c] = std::exp(-0.5f * x * x) / (sigma * 2.5066283f);
        sum += c == 0 ? weights[c] : 2.0f * weights[c];
    }
    float half[2 * BlurMaxTaps];
    for (int32_t c = 0; c <= r; ++c)
        half[c] = weights[c] / sum;
    half[0] *= 0.5f; // the centre is sampled once from each side
    // Neighbouring weights share one bilinear tap, so radius 23 needs 12 taps, exactly
    // BlurMaxTaps.
    const uint32_t count = uint32_t(r / 2 + 1);
    uint32_t tap = 0;
    int32_t k = 0;
    // An even radius gives the centre its own tap at offset 0, then pairs 1 and 2, 3 and 4 onward;
    // an odd radius pairs 0 with 1.
    if (r % 2 == 0) {
        out.Weights[0] = half[0];
        out.Offsets[0][0] = 0.0f;
        out.Offsets[0][1] = 0.0f;
        tap = 1;
        k = 1;
    }
    for (; tap < count; ++tap, k += 2) {
        const float a = half[k];
        const float b = half[k + 1];
        const float total = a + b;
        out.Weights[tap] = total;
        // The offset sits between texels k and k+1, weighted by b, so linear filtering returns a
        // and b in their ratio: a 0.3 and b 0.1 give k + 0.25.
        out.Offsets[tap][0] = total > 0.0f ? float(k) + b / total : float(k);
        out.Offsets[tap][1] = 0.0f;
    }
    for (; tap < BlurMaxTaps; ++tap) {
        out.Weights[tap] = 0.0f;
        out.Offsets[tap][0] = out.Offsets[tap][1] = 0.0f;
    }
    return count;
}

} // namespace mirzel
