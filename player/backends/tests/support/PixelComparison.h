#pragma once

#include "support/RgbaImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirzel::testing {

// Differences allowed between a drawing and its reference, in 0..255 steps.
struct PixelTolerance {
    // Per channel where every shape's reference coverage is 0 or full at the
    // pixel and its 8 neighbours.
    int Interior = 3;
    // Per channel at the other (edge) pixels, and their mean channel difference.
    int Edge = 64;
    double EdgeMean = 10.0;
    // Relative difference of a shape's alpha summed over the image.
    double SummedAlpha = 0.01;
};

// Pixels near a partial coverage of any of the masks (their alpha channels):
// the pixel itself or one of its 8 neighbours is neither 0 nor full.
std::vector<bool> FindEdgePixels(const std::vector<RgbaImage>& coverages);

struct PixelComparison {
    uint32_t InteriorPixels = 0;
    uint32_t EdgePixels = 0;
    int WorstInterior = 0;
    int WorstEdge = 0;
    double EdgeMean = 0.0;
    // The first few pixels outside their tolerance.
    std::vector<std::string> Mismatches;

    bool Within(const PixelTolerance& tolerance) const;
    std::string Describe() const;
};

PixelComparison ComparePixels(const RgbaImage& got, const RgbaImage& want, const std::vector<bool>& edges,
                              const PixelTolerance& tolerance);

uint64_t SummedAlpha(const RgbaImage& image);
// |got - want| / want; 0 when both are 0.
double SummedAlphaError(const RgbaImage& got, const RgbaImage& want);

} // namespace mirzel::testing
