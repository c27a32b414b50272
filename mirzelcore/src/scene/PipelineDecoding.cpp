/*
 * Turns a packed pipeline key into a pipeline description taken from the table. The low 7 bits
 * pick the shader type, and the next 4 pick a blend row. Blend value 15 means no blend, and then
 * the next 3 bits choose stencil operations for clipping. DecodeBatchPipeline decodes in
 * Dispatcher mode, then sets the stencil enable, format and colour mask for the batch itself.
 */
#include "scene/PipelineDecoding.h"

#include "backend/PipelineDescTable.h"
#include "logging/LibraryLogger.h"

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// Shared by both invalid-key checks below, which both fall back without failing.
constexpr const char* InvalidPipeline = "Invalid encoded pipeline! Unable to decode, using default for shader type.";

// One row of colour and alpha blend factors, in the numbering of the comment below.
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

// Writes only entries 2 and 3 of each face, the same on front and back; the other entries keep the
// table's values.
void SetStencil(PipelineStateDesc& desc, uint32_t passOperation, uint32_t comparison)
{
    desc.FrontStencil[2] = passOperation;
    desc.FrontStencil[3] = comparison;
    desc.BackStencil[2] = passOperation;
    desc.BackStencil[3] = comparison;
}

} // namespace

void ApplyBlendRow(PipelineStateDesc& desc, uint32_t row)
{
    // Rows 14 and above fall back to row 0. Row 3 gives one and inverse source alpha for both
    // colour and alpha.
    const BlendFactors& f = BlendRows[row < 14 ? row : 0];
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

PipelineStateDesc DecodeEncodedPipeline(const PipelineDescTable& table, uint32_t key, bool aaClipping,
                                        ClipDecoding mode)
{
    // Key 0x183 decodes to shader index 3 and blend row 3. Key 6021 (index 5, blend 15, clip 2)
    // reaches the stencil branch.
    const uint32_t index = key & 0x7f;
    if (index >= ShaderTypeCount) {
        LibraryLogger::LogAssert(InvalidPipeline);
        return table.Get(0);
    }
    PipelineStateDesc desc = table.Get(index);
    const uint32_t blend = (key >> 7) & 0xf;
    // A blend row returns early, so the clip bits are never read when a blend is set.
    if (blend != 15) {
        ApplyBlendRow(desc, blend);
        return desc;
    }
    const uint32_t clip = (key >> 11) & 7;
    // Clip 4 is rejected: the table's description is returned as it is.
    if (clip == 4) {
        LibraryLogger::LogAssert(InvalidPipeline);
        return desc;
    }
    // With anti-aliased clipping, the stencil operations stay untouched. Standalone mode also
    // turns the stencil off and writes colour (mask 15).
    if (aaClipping) {
        if (mode == ClipDecoding::Standalone) {
            desc.StencilEnable = 0;
            desc.ColorWriteMask = 15;
        }
        return desc;
    }
    // Standalone mode makes a stencil-only pass: no colour writes, stencil on. Dispatcher mode
    // leaves both fields as they are.
    if (mode == ClipDecoding::Standalone) {
        desc.ColorWriteMask = 0;
        desc.StencilEnable = 1;
    }
    switch (clip) {
    case 0:
    case 3:
        SetStencil(desc, 2, 7);
        break;
    case 1:
        SetStencil(desc, 1, 5);
        break;
    case 2:
        SetStencil(desc, 6, 5);
        break;
    // Clip values 5 to 7 land here: the error is logged and the stencil operations stay as they
    // were.
    default:
        LibraryLogger::LogError("Unknown clip value passed!");
        break;
    }
    return desc;
}

} // namespace mirzel

namespace mirzel {

PipelineStateDesc DecodeBatchPipeline(const PipelineDescTable& table, uint32_t key, bool aaClipping,
                                      bool stencilClipping, uint32_t targetFormat, bool writesColour)
{
    // The fields set after decoding override whatever Standalone-style settings the decode might
    // have made. Invalid shader ids are only logged; the description is still returned.
    PipelineStateDesc desc = DecodeEncodedPipeline(table, key, aaClipping, ClipDecoding::Dispatcher);
    desc.StencilEnable = stencilClipping ? 1 : 0;
    desc.RenderTargetFormat = targetFormat;
    desc.ColorWriteMask = writesColour ? 15 : 0;
    if (desc.VertexShader == InvalidShaderId || desc.PixelShader == InvalidShaderId)
        Logging::LibraryLogger::LogAssert("Invalid VS or PS for PSO");
    return desc;
}

} // namespace mirzel
