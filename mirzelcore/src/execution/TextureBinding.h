#pragma once

#include "resources/TextureManager.h"
#include "stream/ResourceTypes.h"

#include <cstdint>

// Binding render textures for the draws that read one texture while
// writing another (sublayer blending and filters, texture quads, blurs).

namespace mirzel {

class StateHandler;
struct ExecutorTarget;

// The texture a render texture is sampled through: its resolve texture
// when it has one, else its colour texture.
uint32_t SampledTextureId(const RenderTextureDesc& render);
TextureRecord SampledTextureRecord(const RenderTextureDesc& render);

// Makes `render` the draws' target with no clear of its own (cleared when the
// frame binds it for the first time), re-sent when the executor asks.
void BindExecutorTarget(ExecutorTarget& target, const RenderTextureDesc& render);

// Clears every pixel-stage texture slot a draw may have bound.
void ClearPixelTextures(StateHandler& state);

} // namespace mirzel
