#pragma once

#include "text/AtlasTextureWriter.h"

#include <mutex>

namespace mirzel {

class BackendResourceBuffer;

// Until the glyph drawer writes atlas textures itself, they are created in
// the library's resource buffer; clears are not made yet (said once).
class LibraryAtlasTextures final : public AtlasTextureWriter {
public:
    LibraryAtlasTextures(BackendResourceBuffer& resources, std::mutex& mutex);

    void CreateAtlasTexture(uint32_t textureId, const TextureDesc& desc, bool clear) override;
    void ClearAtlasRect(const RenderTargetDesc& target, const float rect[4]) override;

private:
    BackendResourceBuffer& m_Resources;
    std::mutex& m_Mutex;
};

} // namespace mirzel
