// A plug-in without CreateOverrides: it is kept loaded, and its
// DestroyOverrides is still called when it is unloaded.
#include "overrides/VelmorOverrides.h"
#include "plugins/TestPluginExports.h"

#include <atomic>

namespace {

std::atomic<int> g_DestroyCalls{0};

} // namespace

PLAYER_OVERRIDES_EXPORT void DestroyOverrides()
{
    ++g_DestroyCalls;
}

PLAYER_OVERRIDES_EXPORT int PlayerOverridesDestroyCalls()
{
    return g_DestroyCalls.load();
}
