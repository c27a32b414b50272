#include "text/GlyphBufferManager.h"

#include "threading/RenderThread.h"

namespace mirzel {

GlyphBufferManager::GlyphBufferManager(LibraryImpl* library)
    : m_Library(library)
{
}

void GlyphBufferManager::DestroyResources()
{
    CheckRenderThread("mirzel::GlyphBufferManager::DestroyResources");
}

} // namespace mirzel
