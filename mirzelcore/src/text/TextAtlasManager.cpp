#include "text/TextAtlasManager.h"

#include "threading/RenderThread.h"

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

void TextAtlasManager::DestroyResources(BackendResourceBuffer*)
{
    CheckRenderThread("mirzel::TextAtlasManager::DestroyResources");
}

} // namespace mirzel
