#pragma once

#include <mirzel/BackendTypes.h>

#include <cstdint>

namespace mirzel {

// Marks a backend id as naming no object.
inline void MakeInvalidId(uint32_t& id)
{
    id = InvalidBackendId;
}

} // namespace mirzel
