/*
 * MirzelCore starts in two steps: the engine's allocator and log handler are adapted, then the
 * library is initialized with them. Any failure runs the stop path, so `started` ends empty.
 */
#include "engine/RenderingLibraryStart.h"

#include <velmor/RenderingLibraryAdapter.h>

namespace engine {

bool StartRenderingLibrary(velmor::IAllocator& allocator, velmor::Logging::ILogHandler* logHandler,
                           const app::ApplicationSettings& settings, StartedRenderingLibrary& started)
{
    velmor::AdaptRenderingAllocatorAndLoggerFromVelmor(&allocator, logHandler, &started.Allocator, &started.LogHandler);
    // Only the allocator is checked. A null adapted log handler still goes on to Initialize.
    if (!started.Allocator) {
        StopRenderingLibrary(allocator, started);
        return false;
    }
    started.Library = mirzel::IRenderingLibrary::Initialize(
        BuildRenderingLibraryParams(settings, started.Allocator, started.LogHandler));
    if (!started.Library) {
        StopRenderingLibrary(allocator, started);
        return false;
    }
    return true;
}

void StopRenderingLibrary(velmor::IAllocator& allocator, StartedRenderingLibrary& started)
{
    if (started.Library)
        started.Library->Uninitialize();
    // Either half of the pair is enough, so the destroy also runs when only one of them was set.
    if (started.Allocator || started.LogHandler)
        velmor::DestroyAdaptedRenderingAllocatorAndLogger(&allocator, started.Allocator, started.LogHandler);
    // Reset so that a second Stop finds nothing started and does nothing.
    started = {};
}

} // namespace engine
