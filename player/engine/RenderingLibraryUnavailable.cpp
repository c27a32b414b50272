#include "engine/RenderingLibraryStart.h"
#include "logging/Log.h"

namespace engine {

// Builds without the rendering library (the Windows build so far).

bool StartRenderingLibrary(velmor::IAllocator&, velmor::Logging::ILogHandler*, const app::ApplicationSettings&,
                           StartedRenderingLibrary& started)
{
    started = {};
    LogWarning("Starting the rendering library (--advanced-init) is not supported yet in this build");
    return false;
}

void StopRenderingLibrary(velmor::IAllocator&, StartedRenderingLibrary& started)
{
    started = {};
}

} // namespace engine
