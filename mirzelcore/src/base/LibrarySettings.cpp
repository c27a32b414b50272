/*
 * Keeps the library's process-wide settings and its debug-name, tracer and tracing switches, each
 * a function-local static built on first call and shared afterwards.
 */
#include "base/LibrarySettings.h"

namespace mirzel {

LibrarySettings& GetLibrarySettings()
{
    static LibrarySettings settings;
    return settings;
}

std::atomic<bool>& DebugNamesEnabled()
{
    static std::atomic<bool> enabled{false};
    return enabled;
}

std::atomic<ITracer*>& LibraryTracer()
{
    // Starts null, so no tracer is seen until one is stored.
    static std::atomic<ITracer*> tracer{nullptr};
    return tracer;
}

std::atomic<bool>& TracingEnabled()
{
    static std::atomic<bool> enabled{false};
    return enabled;
}

} // namespace mirzel
