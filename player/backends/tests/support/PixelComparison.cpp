/*
 * Compares a drawn RGBA8 image with its reference, giving pixels near partial coverage a looser
 * tolerance. FindEdgePixels merges the alpha masks of all shapes into a partial-coverage map and
 * widens it by one pixel. ComparePixels takes each pixel's worst channel difference and splits the
 * statistics into interior and edge. It also keeps text for the first eight pixels outside
 * tolerance, and Within checks the statistics against a PixelTolerance. SummedAlpha and
 * SummedAlphaError compare total coverage without regard to position.
 */
#include "support/PixelComparison.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace mirzel::testing {
namespace {

// Caps the Mismatches list only; the pixel counts and worst values still cover every pixel.
constexpr size_t ReportedMismatches = 8;

bool IsPartial(uint8_t alpha)
{
    return alpha != 0 && alpha != 255;
}

} // namespace

std::vector<bool> FindEdgePixels(const std::vector<RgbaImage>& coverages)
{
    if (coverages.empty())
        return {};
    // Every mask is read at the first one's size. An empty list gives an empty map, which
    // ComparePixels treats as all interior.
    const uint32_t width = coverages.front().Width;
    const uint32_t height = coverages.front().Height;
    std::vector<bool> partial(size_t(width) * height, false);
    for (const RgbaImage& coverage : coverages) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                if (IsPartial(coverage.At(x, y)[3]))
                    partial[size_t(y) * width + x] = true;
            }
        }
    }
    // Example: a single partial pixel at (5, 5) marks the 3x3 block from (4, 4) to (6, 6). The
    // bounds checks keep border pixels from reading outside the map.
    std::vector<bool> edges(partial.size(), false);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = int(x) + dx, ny = int(y) + dy;
                    near = nx >= 0 && ny >= 0 && nx < int(width) && ny < int(height) &&
                           partial[size_t(ny) * width + size_t(nx)];
                }
            }
            edges[size_t(y) * width + x] = near;
        }
    }
    return edges;
}

bool PixelComparison::Within(const PixelTolerance& tolerance) const
{
    return WorstInterior <= tolerance.Interior && WorstEdge <= tolerance.Edge && EdgeMean <= tolerance.EdgeMean;
}

std::string PixelComparison::Describe() const
{
    std::ostringstream text;
    text << InteriorPixels << " interior pixels, worst " << WorstInterior << "; " << EdgePixels
         << " edge pixels, worst " << WorstEdge << ", mean " << EdgeMean;
    for (const std::string& mismatch : Mismatches)
        text << "\n  " << mismatch;
    return text.str();
}

PixelComparison ComparePixels(const RgbaImage& got, const RgbaImage& want, const std::vector<bool>& edges,
                              const PixelTolerance& tolerance)
{
    PixelComparison result;
    // A size mismatch reports WorstInterior 255, which is above any usual interior tolerance, so
    // Within fails.
    if (got.Width != want.Width || got.Height != want.Height || got.Bytes.size() != want.Bytes.size()) {
        result.WorstInterior = 255;
        result.Mismatches.push_back("image sizes differ");
        return result;
    }
    uint64_t edgeSum = 0;
    for (uint32_t y = 0; y < want.Height; ++y) {
        for (uint32_t x = 0; x < want.Width; ++x) {
            const size_t index = size_t(y) * want.Width + x;
            // When `edges` is shorter than the image, or empty, the remaining pixels count as
            // interior.
            const bool edge = index < edges.size() && edges[index];
            const uint8_t* g = got.At(x, y);
            const uint8_t* w = want.At(x, y);
            int worst = 0;
            for (int c = 0; c < 4; ++c) {
                // `worst` is the largest of the four channel differences, while edgeSum adds all
                // four for the mean.
                const int difference = std::abs(int(g[c]) - int(w[c]));
                worst = std::max(worst, difference);
                if (edge)
                    edgeSum += uint64_t(difference);
            }
            if (edge) {
                ++result.EdgePixels;
                result.WorstEdge = std::max(result.WorstEdge, worst);
            } else {
                ++result.InteriorPixels;
                result.WorstInterior = std::max(result.WorstInterior, worst);
            }
            // Each pixel is judged against its own class's tolerance.
            if (worst > (edge ? tolerance.Edge : tolerance.Interior) && result.Mismatches.size() < ReportedMismatches) {
                std::ostringstream text;
                text << (edge ? "edge" : "interior") << " (" << x << ", " << y << "): got " << int(g[0]) << ' '
                     << int(g[1]) << ' ' << int(g[2]) << ' ' << int(g[3]) << ", want " << int(w[0]) << ' ' << int(w[1])
                     << ' ' << int(w[2]) << ' ' << int(w[3]);
                result.Mismatches.push_back(text.str());
            }
        }
    }
    // A mean per channel: for example, 2 edge pixels whose channel differences sum to 40 give 40 /
    // (4 x 2) = 5.
    if (result.EdgePixels)
        result.EdgeMean = double(edgeSum) / (4.0 * result.EdgePixels);
    return result;
}

uint64_t SummedAlpha(const RgbaImage& image)
{
    uint64_t sum = 0;
    // Starts at byte 3 and steps by 4, so only alpha bytes are summed.
    for (size_t i = 3; i < image.Bytes.size(); i += 4)
        sum += image.Bytes[i];
    return sum;
}

double SummedAlphaError(const RgbaImage& got, const RgbaImage& want)
{
    const double g = double(SummedAlpha(got));
    const double w = double(SummedAlpha(want));
    // With an empty reference the error is 0 if the drawing is empty too, and 1 (all of it)
    // otherwise.
    if (w == 0.0)
        return g == 0.0 ? 0.0 : 1.0;
    return std::abs(g - w) / w;
}

} // namespace mirzel::testing
