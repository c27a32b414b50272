#pragma once

#include "backend/DrawState.h"

#include <mirzel/TextureDesc.h>

#include <cstdint>

namespace mirzel {

// What the text atlases need of whoever writes GPU commands for glyphs (the
// glyph drawer): atlas textures created and cleared in its resource stream,
// under its own lock, which ranks after the atlas lock.
class AtlasTextureWriter {
public:
    virtual ~AtlasTextureWriter() = default;

    // Creates texture `textureId` without texels, named "MirzelTextAtlas";
    // with `clear` it is cleared to transparent black before first use.
    virtual void CreateAtlasTexture(uint32_t textureId, const TextureDesc& desc, bool clear) = 0;
    // Clears the rectangle (x, y, width, height, in texels) of the atlas
    // texture to transparent black.
    virtual void ClearAtlasRect(const RenderTargetDesc& target, const float rect[4]) = 0;
};

} // namespace mirzel
