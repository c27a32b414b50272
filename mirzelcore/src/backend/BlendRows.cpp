/*
 * Fills a pipeline description's blend block from a fixed table of fourteen factor rows. Both
 * blend operations are set to 1 and every blend constant to 1.0.
 */
#include "backend/BlendRows.h"

namespace mirzel {
namespace {

struct BlendFactors {
    uint32_t Source;
    uint32_t Destination;
    uint32_t AlphaSource;
    uint32_t AlphaDestination;
};

// Factor numbers: 1 zero, 2 one, 5 source alpha, 6 inverse source alpha,
// 7 destination alpha, 8 inverse destination alpha.
constexpr BlendFactors BlendRows[14] = {
    {1, 1, 1, 1}, {2, 1, 2, 1}, {1, 2, 1, 2}, {2, 6, 2, 6}, {8, 2, 8, 2}, {7, 1, 7, 1}, {1, 5, 1, 5},
    {2, 2, 2, 2}, {8, 1, 8, 1}, {1, 6, 1, 6}, {7, 6, 7, 6}, {5, 8, 5, 8}, {8, 6, 8, 6}, {5, 6, 2, 6},
};

} // namespace

void ApplyBlendRow(PipelineStateDesc& desc, uint32_t row)
{
    // A row of 14 or more falls back to row 0.
    const BlendFactors& f = BlendRows[row < 14 ? row : 0];
    // Blending is enabled for every row, the copy row included, whose one and zero factors
    // reproduce the source.
    desc.BlendEnable = 1;
    desc.SrcColorBlend = f.Source;
    desc.DestColorBlend = f.Destination;
    desc.ColorBlendOp = 1;
    desc.SrcAlphaBlend = f.AlphaSource;
    desc.DestAlphaBlend = f.AlphaDestination;
    desc.AlphaBlendOp = 1;
    for (float& constant : desc.BlendConstants)
        constant = 1.0f;
}

} // namespace mirzel
