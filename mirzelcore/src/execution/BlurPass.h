#pragma once

#include "execution/BlurKernel.h"
#include "execution/ExecutorTarget.h"
#include "stream/ResourceTypes.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

class ScratchTextureManager;
struct TextureRecord;

// A region of a render texture a blur works in; texture id -1 when there is
// none (the pass then places its own).
struct BlurScratch {
    RenderTextureDesc Target{};
    Rect Region{};
};

// What a blur needs beyond the frame context: the scene's scratch textures
// (scratch regions are placed for the scene's key) and the largest pass
// table width. Borrowed for one blur.
struct BlurPassEnvironment {
    ScratchTextureManager* Scratch = nullptr;
    uint32_t SceneKey = 0;
    uint32_t MaxBlurWidth = BlurTableLastWidth;
};

// Separable Gaussian blur of a rectangle of a render texture, in place.
class BlurPass {
public:
    // Blurs `targetRect` (pixels of `target`'s texture) by the widths `blurX`
    // and `blurY`. Widths of 4 and more run at half resolution through
    // `scratch2` and `scratch3`, smaller ones through `scratch1`; missing
    // scratch regions, or ones in the target's texture, are placed from the
    // scene's scratch textures. `halfSize` pulls the sampled source in by one
    // more texel on the far sides. Draws at once, in a pushed state popped at
    // the end.
    static void Run(ExecutorTarget& context, const BlurPassEnvironment& environment, const RenderTextureDesc& target,
                    const Rect& targetRect, float blurX, float blurY, const BlurScratch& scratch1,
                    const BlurScratch& scratch2, const BlurScratch& scratch3, bool halfSize);
};

// Directions of a set of passes.
inline constexpr uint32_t BlurHorizontal = 1;
inline constexpr uint32_t BlurVertical = 2;

// One pass of `taps` taps from a region of `source` into a region of
// `destination`, drawn at once; `kernel` offsets are texture-coordinate
// steps along the pass.
void RunBlurPass(ExecutorTarget& context, const BlurKernel& kernel, uint32_t taps, const TextureRecord& source,
                 const RenderTextureDesc& destination, const Rect& sourceRect, const Rect& destinationRect,
                 bool halfSize);

// Copies `resultRect` of `result` into `blurredRect` of `blurred` (blending
// off), at once.
void ResolveBlurResult(ExecutorTarget& context, const TextureRecord& result, const RenderTextureDesc& blurred,
                       const Rect& resultRect, const Rect& blurredRect);

// One textured rectangle of `source` (texture coordinates `textureRect`)
// into `destination` (current target's pixels) with the current pipeline and
// transform; the colour's first component is the entry's alpha.
void CopyTextureRect(ExecutorTarget& context, const TextureRecord& source, const Rect& textureRect,
                     const Rect& destination, const float color[4]);

} // namespace mirzel
