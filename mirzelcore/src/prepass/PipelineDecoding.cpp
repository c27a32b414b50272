/*
 * Turns a batch pipeline key into a pipeline state description: the table entry for the key's
 * shader index, then either a blend row or stencil settings chosen by the clip value. The batch
 * form decodes in Dispatcher mode, then overwrites the stencil switch, target format and colour
 * mask with the layer's and batch's own values.
 */
#include "prepass/PipelineDecoding.h"

#include "backend/PipelineDescTable.h"
#include "backend/PipelineShaders.h"
#include "backend/StencilOperations.h"
#include "batching/PipelineKey.h"
#include "logging/LibraryLogger.h"

namespace mirzel {

using Logging::LibraryLogger;

namespace {

constexpr const char* InvalidPipeline = "Invalid encoded pipeline! Unable to decode, using default for shader type.";

void SetStencil(PipelineStateDesc& desc, StencilOp passOperation, StencilComparison comparison)
{
    // Only slots 2 and 3 of each face change, taking the pass operation and the comparison; the
    // other stencil fields keep the table entry's values.
    desc.FrontStencil[2] = passOperation;
    desc.FrontStencil[3] = comparison;
    desc.BackStencil[2] = passOperation;
    desc.BackStencil[3] = comparison;
}

} // namespace

PipelineStateDesc DecodeEncodedPipeline(const PipelineDescTable& table, uint32_t key, bool aaClipping,
                                        ClipDecoding mode)
{
    const PipelineKeyFields fields = DecodePipelineKey(key);
    const uint32_t index = fields.Index;
    if (index >= ShaderTypeCount) {
        LibraryLogger::LogAssert(InvalidPipeline);
        return table.Get(RectPipeline);
    }
    PipelineStateDesc desc = table.Get(index);
    const uint32_t blend = fields.Blend;
    // A blend row wins: the clip value is never read for such keys.
    if (blend != PipelineKeyNoBlend) {
        ApplyBlendRow(desc, blend);
        return desc;
    }
    const uint32_t clip = fields.Clip;
    if (clip == PipelineKeyDrawClip) {
        LibraryLogger::LogAssert(InvalidPipeline);
        return desc;
    }
    if (aaClipping) {
        if (mode == ClipDecoding::Standalone) {
            desc.StencilEnable = 0;
            desc.ColorWriteMask = 15;
        }
        return desc;
    }
    if (mode == ClipDecoding::Standalone) {
        desc.ColorWriteMask = 0;
        desc.StencilEnable = 1;
    }
    // For example, clip 2 sets increment-wrap on an equal comparison; clip values past 3 log an
    // error and keep the table's stencil fields.
    switch (clip) {
    case 0:
    case 3:
        SetStencil(desc, StencilReplace, StencilAlways);
        break;
    case 1:
        SetStencil(desc, StencilZero, StencilEqual);
        break;
    case 2:
        SetStencil(desc, StencilIncrementWrap, StencilEqual);
        break;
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
    PipelineStateDesc desc = DecodeEncodedPipeline(table, key, aaClipping, ClipDecoding::Dispatcher);
    // Dispatcher mode leaves these three fields alone, so the values set here are the only ones
    // that count.
    desc.StencilEnable = stencilClipping ? 1 : 0;
    desc.RenderTargetFormat = targetFormat;
    desc.ColorWriteMask = writesColour ? 15 : 0;
    // The assertion only logs; the description is returned either way.
    if (desc.VertexShader == InvalidShaderId || desc.PixelShader == InvalidShaderId)
        Logging::LibraryLogger::LogAssert("Invalid VS or PS for PSO");
    return desc;
}

} // namespace mirzel
