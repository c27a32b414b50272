#pragma once

#include "execution/ExecutorTarget.h"
#include "geometry/FrameGeometry.h"
#include "resources/LibrarySamplers.h"
#include "resources/TextureManager.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

// How draws sample image textures: lookups, resolves before sampling,
// samplers, texture coordinates and the repetition of a texture by its
// sampler.

namespace mirzel {

// Image texture flags the draws read.
inline constexpr uint32_t TextureFlagPremultiplied = 0x4;
inline constexpr uint32_t TextureFlagNearestOnly = 0x20;
inline constexpr uint32_t TextureFlagInvertAlpha = 0x40;
inline constexpr uint32_t TextureFlagOpaque = 0x400;

// Where the image's pixels start inside its texture (the two words behind
// the image's 16-bit values in the description).
uint32_t ContentOriginX(const TextureDesc& desc);
uint32_t ContentOriginY(const TextureDesc& desc);

// A rectangle in image pixels as texture coordinates of the record's
// texture, moved by the image's content origin; z unchanged.
Rect TextureRectToUV(const Rect& pixels, const TextureRecord& texture);

// The record of an image through the target's lookups; false when missing.
bool FindExecutorImage(const ExecutorTarget& target, int32_t imageId, TextureRecord& out);

// Before an image is sampled: a render target drawn in this frame is
// resolved (multisampled, back end asking for it) and leaves the list of
// drawn targets. Nothing while resolves are deferred.
void UseImageAsTexture(ExecutorTarget& target, int32_t imageId, const TextureRecord& texture);

// Resolves a multisampled render texture at most once per frame context
// until it is forgotten; nothing while resolves are deferred, for textures
// without an id or one sample, or when the back end resolves by itself.
void ResolveIfMultisampled(ExecutorTarget& target, const TextureRecord& texture);
void ForgetResolvedTexture(ExecutorTarget& target, const TextureRecord& texture);

// The linear-mode word of an image draw: 0 into a non-linear target, else 3
// when the texels must be linearized by the shader, else 1.
uint32_t ImageBlockValue(const ExecutorTarget& target, const TextureRecord& texture);

// The sampler of an image draw: smooth (trilinear) or point, clamped on both
// axes; point whenever the image allows nearest sampling only. -1 without
// the library's samplers.
uint32_t ImageSampler(const ExecutorTarget& target, bool smooth, const TextureRecord& texture);
uint32_t SamplerOf(const ExecutorTarget& target, const SamplingRequest& request);

// One textured rectangle, repeated by the sampler where it can be.
struct RepeatedTexture {
    uint32_t EdgeFlags = 15;
    Rect Destination{};
    bool WholeTexture = false; // the image covers its whole texture
    bool CheckPartial = false;
    Rect Source{}; // in texture pixels
    bool HasOffset = false;
    float OffsetX = 0.0f, OffsetY = 0.0f;
    float TextureWidth = 1.0f, TextureHeight = 1.0f;
    float TileScaleX = 1.0f, TileScaleY = 1.0f;
    uint32_t RepeatFlag = 0;
};

// Appends the items of one textured rectangle (their CBIndices 0, for the
// caller to fill) and their edge flags, and sets the address modes the
// sampler needs. A texture that sampling cannot repeat is covered with the
// tiles of DrawRepeatedPattern, sampled clamped.
bool PrepareRepeatedTexture(FrameGeometry& lists, const RepeatedTexture& input, SamplingRequest& sampling);

// How a draw tiles its texture.
struct TilingDescription {
    uint32_t EdgeFlags = 15;
    float OffsetX = 0.0f, OffsetY = 0.0f;
    float ScaleX = 1.0f, ScaleY = 1.0f;
    uint8_t Tiled = 0;
};

// Appends the items that draw `source` (texture pixels relative to the
// content origin) of the texture into `destination`, repeated as the tiling
// asks, and binds the sampler they need in pixel sampler slot 0.
bool PrepareTextureSampling(ExecutorTarget& target, const TextureRecord& texture, const Rect& source,
                            const TilingDescription& tiling, int32_t sampling, const Rect& destination);

} // namespace mirzel
