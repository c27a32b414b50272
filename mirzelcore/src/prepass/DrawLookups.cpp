#include "prepass/DrawLookups.h"

#include "logging/LibraryLogger.h"
#include "resources/LibrarySamplers.h"

namespace mirzel {

int32_t PipelineShaderIndexOfType(ShaderType type)
{
    const uint32_t t = static_cast<uint32_t>(type);
    if (t <= 5)
        return int32_t(33 + t);
    if (t == 6)
        return 45;
    if (t >= 10 && t <= 12)
        return int32_t(65 + (t - 10));
    if (t >= 13 && t <= 15)
        return int32_t(78 + (t - 13));
    return -1;
}

SamplingRequest ShaderTextureSampling(uint32_t wrapMode)
{
    SamplingRequest request;
    request.FilterFlag = 1;
    request.AddressU = (wrapMode == 2 || wrapMode == 3) ? 2 : 0;
    request.AddressV = (wrapMode == 1 || wrapMode == 3) ? 2 : 0;
    return request;
}

bool CheckShaderTextureRegion(const ShaderTextureRegion& region, uint32_t imageWidth, uint32_t imageHeight)
{
    bool ok = true;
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
