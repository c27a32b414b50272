#include "text/GlyphDrawer.h"

#include "threading/ConditionalMutexLock.h"
#include "threading/RenderThread.h"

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

void GlyphDrawer::BeginFrame()
{
    ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
    ++m_FrameCounter;
}

void GlyphDrawer::EndFrame()
{
    ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
    if (m_FrameCounter > 0)
        --m_FrameCounter;
}

uint32_t GlyphDrawer::FramesInPreparation()
{
    ConditionalMutexLock lock(m_RenderingDataMutex, LibraryLockingSwitch());
    return m_FrameCounter;
}

void GlyphDrawer::DestroyResources(BackendResourceBuffer*)
{
    CheckRenderThread("mirzel::GlyphDrawer::DestroyResources");
}

} // namespace mirzel
