/*
 * Function-local statics give the library settings, the debug-name flag, the tracer pointer and
 * the tracing flag one process-wide instance each, built on first call.
 */
#include "core/LibrarySettings.h"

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

} // namespace mirzel

namespace mirzel {
std::atomic<ITracer*>& LibraryTracer()
{
    // Starts null, so readers must check the loaded pointer before using it.
    static std::atomic<ITracer*> tracer{nullptr};
    return tracer;
}
} // namespace mirzel

namespace mirzel {
std::atomic<bool>& TracingEnabled()
{
    static std::atomic<bool> enabled{false};
    return enabled;
}
} // namespace mirzel
