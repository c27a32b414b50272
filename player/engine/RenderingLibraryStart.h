#pragma once

#include "options/ApplicationSettings.h"

#include <mirzel/RenderingLibrary.h>

namespace engine {

// Starting MirzelCore for the engine host (--advanced-init), with the
// engine's allocator and log handler adapted for it. Main thread.

struct StartedRenderingLibrary {
    mirzel::IRenderingLibrary* Library = nullptr;
    mirzel::IAllocator* Allocator = nullptr;            // adapted; made through the engine's allocator
    mirzel::Logging::ILogHandler* LogHandler = nullptr; // adapted
};

// The start-up record: the adapted pair, the settings' log level and
// path-atlas switches (PathAtlasSize the largest atlas side, the maximum;
// PathAtlasCellSize the cell edge, the minimum, so that cells fit),
// everything else at the library's defaults.
mirzel::RenderingLibraryParams BuildRenderingLibraryParams(const app::ApplicationSettings& settings,
                                                           mirzel::IAllocator* allocator,
                                                           mirzel::Logging::ILogHandler* logHandler);

// Adapts `allocator` and `logHandler` and starts the library. False (nothing
// left started) when it cannot, or where this build has no rendering library.
bool StartRenderingLibrary(velmor::IAllocator& allocator, velmor::Logging::ILogHandler* logHandler,
                           const app::ApplicationSettings& settings, StartedRenderingLibrary& started);
// Uninitializes the library and frees the adapted pair; nothing when not started.
void StopRenderingLibrary(velmor::IAllocator& allocator, StartedRenderingLibrary& started);

} // namespace engine
