/*
 * Accepts a freshly drawn backend id unless it equals the invalid id, which is logged as an error.
 */
#include "resources/BackendIds.h"

#include "logging/LibraryLogger.h"

#include <mirzel/BackendTypes.h>

namespace mirzel {

bool CheckNewBackendId(uint32_t id)
{
    if (id != InvalidBackendId)
        return true;
    Logging::LibraryLogger::LogParts(Logging::Error, "Invalid Backend ID: ", id);
    return false;
}

} // namespace mirzel
