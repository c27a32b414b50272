#include "scene/SceneImpl.h"

#include "core/LibraryAllocation.h"
#include "core/LibraryImpl.h"
#include "logging/LibraryLogger.h"

namespace mirzel {

SceneImpl::SceneImpl(LibraryImpl* library, uint32_t id, const SceneSettings*)
    : m_Library(library)
    , m_Id(id)
{
    if (id == 0xFFFFFFFFu)
        Logging::LibraryLogger::LogAssert("Scene created with reserved ID, GPU statistics will be wrong!");
    m_Library->NotifySceneCreated(id);
}

void SceneImpl::Destroy()
{
    m_Library->NotifySceneDestroyed(m_Id);
    LibraryDelete(this);
}

} // namespace mirzel
