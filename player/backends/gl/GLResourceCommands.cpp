/*
 * Hands resource command buffers to the shared dispatcher, doing nothing until GL functions are
 * loaded.
 */
#include "gl/OpenGLBackend.h"

#include "common/ResourceCommandDispatch.h"

namespace mirzel {

void OpenGLBackend::ExecuteResourceCommands(const BackendBufferView* views, uint32_t viewCount, uint32_t)
{
    if (!m_FunctionsLoaded)
        return;
    DispatchResourceCommands(*this, views, viewCount);
}

} // namespace mirzel
