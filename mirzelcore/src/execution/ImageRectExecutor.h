#pragma once

#include "execution/ExecutorTarget.h"
#include "recording/RecordedImageCommands.h"
#include "stream/ResourceTypes.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

// The layer whose pixels are copied: its render target, its bounds in the
// layer's space and where those bounds start inside the target's texture.
struct ImageRectLayer {
    const RenderTextureDesc* Target = nullptr;
    Rect Bounds{};
    float TextureX = 0.0f;
    float TextureY = 0.0f;
};

// Copies the current layer's pixels (all, or `source` of them) into a
// render-target image, cleared first to `clearColor`, at `position` (with
// the layer's size) or into `destination`, at once, in a pushed state that
// is popped at the end. Flags 0 give anti-aliased edges inside the scissor.
// An image without a render target draws nothing, silently.
void ExecuteDrawImageRect(ExecutorTarget& target, int32_t imageId, const RecordedColor& clearColor,
                          const ImageRectLayer& layer, const RecordedPoint* position, uint32_t flags,
                          const RecordedRect* source, const RecordedRect* destination);

// The two recorded forms.
void ExecuteDrawImageRect(ExecutorTarget& target, const DrawImageRectCommand& command, const ImageRectLayer& layer);
void ExecuteDrawImageAt(ExecutorTarget& target, const DrawImageAtCommand& command, const ImageRectLayer& layer);

} // namespace mirzel
