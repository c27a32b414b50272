// A plug-in whose CreateOverrides gives no object: the default stays.
#include "overrides/VelmorOverrides.h"

PLAYER_OVERRIDES_EXPORT VelmorOverrides* CreateOverrides()
{
    return nullptr;
}
