#include "text/TextAtlasManager.h"

#include "logging/LibraryLogger.h"
#include "threading/RenderThread.h"

#include <atomic>
#include <bit>

namespace mirzel {

TextAtlasManager::TextAtlasManager(LibraryImpl* library, uint32_t width, uint32_t height)
    : m_Library(library)
    , m_Width(AtlasDimension(width))
    , m_Height(AtlasDimension(height))
{
}

uint32_t TextAtlasManager::AtlasDimension(uint32_t requested)
{
    if (requested <= DefaultSize)
        return DefaultSize;
    if (requested >= MaximumSize)
        return MaximumSize;
    return std::bit_ceil(requested);
}

GlyphAtlasPlacement GlyphAtlasPlacement::Empty()
{
    GlyphAtlasPlacement placement{};
    placement.Target = InitialRenderTargetDesc();
    return placement;
}

void TextAtlasManager::PlaceGlyph(GlyphAtlasPlacement* out, uint32_t, uint32_t, uint32_t, uint8_t, uint32_t)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        Logging::LibraryLogger::LogError("Text atlases are not supported yet!");
    if (out)
        *out = GlyphAtlasPlacement::Empty();
}

void TextAtlasManager::DestroyResources(BackendResourceBuffer*)
{
    CheckRenderThread("mirzel::TextAtlasManager::DestroyResources");
}

} // namespace mirzel
