#include "text/GlyphDrawer.h"

#include "core/RenderThread.h"

namespace mirzel {

GlyphDrawer::GlyphDrawer(LibraryImpl* library)
    : m_Library(library)
{
}

void GlyphDrawer::TakeCaps(const RendererCaps& caps)
{
    if (m_HasCaps)
        return;
    m_Caps = caps;
    m_HasCaps = true;
}

void GlyphDrawer::DestroyResources(BackendResourceBuffer*)
{
    CheckRenderThread("mirzel::GlyphDrawer::DestroyResources");
}

} // namespace mirzel
