#pragma once

#include "recording/Shader.h"
#include "resources/LibrarySamplers.h"

#include <cstdint>

namespace mirzel {

// Pipeline shader index of a paint object by its type; -1 for the filter,
// blend-mode and custom-effect types and anything unknown.
int32_t PipelineShaderIndexOfType(ShaderType type);

// The sampler a texture paint asks for by its wrap mode (0-4).
SamplingRequest ShaderTextureSampling(uint32_t wrapMode);

// A texture paint's source region and start position checked against its
// image; each failed check is asserted and the draw goes on.
struct ShaderTextureRegion {
    bool HasSource = false;
    float SourceX = 0.0f, SourceY = 0.0f, SourceWidth = 0.0f, SourceHeight = 0.0f;
    bool HasStart = false;
    float StartX = 0.0f, StartY = 0.0f;
};
// True when every check passed.
bool CheckShaderTextureRegion(const ShaderTextureRegion& region, uint32_t imageWidth, uint32_t imageHeight);

} // namespace mirzel
