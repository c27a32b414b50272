#include "resources/PathsManager.h"

#include "threading/RenderThread.h"

namespace mirzel {

PathsManager::PathsManager(LibraryImpl* library, float pathsFactor)
    : m_Library(library)
    , m_PathsFactor(pathsFactor)
{
}

void PathsManager::DestroyResources()
{
    CheckRenderThread("mirzel::PathsManager::DestroyResources");
}

} // namespace mirzel
