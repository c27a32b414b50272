#pragma once

#include <cstdint>

namespace mirzel {

class SharedPathData;

// The paths an internal layer's commands name by index (its path source 1),
// one reference each. The list itself lives in the frame scratch memory; the
// references are the layer's until ReleaseAll.
struct LayerOwnPaths {
    SharedPathData** Items = nullptr;
    uint32_t Count = 0;
    uint32_t Capacity = 0;

    // Takes over the caller's reference; on failure (logged) it is released
    // and the result is false.
    bool Append(SharedPathData* path);
    // Releases every reference and forgets them.
    void ReleaseAll();
};

} // namespace mirzel
