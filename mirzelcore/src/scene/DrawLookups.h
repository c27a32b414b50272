#pragma once

#include "recording/Shader.h"

#include <cstdint>

namespace mirzel {

class LibrarySamplers;

// A sampler as draw code asks for it: filter flag 1 selects trilinear
// filtering, 0 point; address modes 0 wrap, 2 clamp.
struct SamplingRequest {
    uint8_t FilterFlag = 0;
    int32_t AddressU = 2;
    int32_t AddressV = 2;
};

// The predefined sampler's id for `request`; -1 for any value outside the
// forms above (mirror addressing included).
int32_t GetSampler(const LibrarySamplers& samplers, const SamplingRequest& request);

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
