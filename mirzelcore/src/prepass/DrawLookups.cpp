/*
 * Maps paint-object types to pipeline shader indices, turns a texture paint's wrap mode into a
 * sampling request, and checks a texture paint's region against its image; the three functions
 * keep no state.
 */
#include "prepass/DrawLookups.h"

#include "backend/PipelineShaders.h"
#include "logging/LibraryLogger.h"
#include "resources/LibrarySamplers.h"

namespace mirzel {

int32_t PipelineShaderIndexOfType(ShaderType type)
{
    // The raw enum value serves both for the range tests and, for gradient types, directly as the
    // offset, so the result follows the ShaderType declaration order; e.g. ConicTwoStops gives
    // ConicShaderPipeline + 0.
    const uint32_t t = static_cast<uint32_t>(type);
    const auto first = [](ShaderType s) { return static_cast<uint32_t>(s); };
    if (t <= first(ShaderType::RadialRamp))
        return int32_t(GradientShaderPipeline + t);
    if (type == ShaderType::Texture)
        return int32_t(TextureShaderPipeline);
    if (t >= first(ShaderType::ConicTwoStops) && t <= first(ShaderType::ConicRamp))
        return int32_t(ConicShaderPipeline + (t - first(ShaderType::ConicTwoStops)));
    if (t >= first(ShaderType::TwoPointTwoStops) && t <= first(ShaderType::TwoPointRamp))
        return int32_t(TwoPointShaderPipeline + (t - first(ShaderType::TwoPointTwoStops)));
    return -1;
}

SamplingRequest ShaderTextureSampling(uint32_t wrapMode)
{
    SamplingRequest request;
    request.FilterFlag = 1;
    // Modes 2 and 3 set U to 2, modes 1 and 3 set V to 2: mode 3 gives 2 on both, modes 0 and 4
    // give 0 on both.
    request.AddressU = (wrapMode == 2 || wrapMode == 3) ? 2 : 0;
    request.AddressV = (wrapMode == 1 || wrapMode == 3) ? 2 : 0;
    return request;
}

bool CheckShaderTextureRegion(const ShaderTextureRegion& region, uint32_t imageWidth, uint32_t imageHeight)
{
    bool ok = true;
    // Without a source region the start is held to the whole image; with one, to the source
    // rectangle, even when that rectangle failed its own check.
    float left = 0.0f, top = 0.0f, right = float(imageWidth), bottom = float(imageHeight);
    if (region.HasSource) {
        if (region.SourceX + region.SourceWidth > float(imageWidth) ||
            region.SourceY + region.SourceHeight > float(imageHeight)) {
            Logging::LibraryLogger::LogAssert(
                "ShaderTexture source rectangle must specify a region inside the texture!");
            ok = false;
        }
        left = region.SourceX;
        top = region.SourceY;
        right = region.SourceX + region.SourceWidth;
        bottom = region.SourceY + region.SourceHeight;
    }
    if (region.HasStart) {
        const float e = 0.001f;
        if (region.StartX < left - e || region.StartX > right + e || region.StartY < top - e ||
            region.StartY > bottom + e) {
            Logging::LibraryLogger::LogAssert("Invalid start position for ShaderTexture!");
            ok = false;
        }
    }
    return ok;
}

} // namespace mirzel
