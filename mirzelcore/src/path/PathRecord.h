#pragma once

#include "memory/MemorySources.h"
#include "path/TessellationRequest.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// One tessellation a path holds: its id and the request it was made for. A
// dashed request keeps its dash values in the record's own storage, which
// the request points into.
struct PathRecord {
    uint32_t TessellationId = 0;
    TessellationRequest Request;
    pyq::dyn_array_vector<float, LibraryMemory> Dashes;

    // Copies the request and its dash values; false when memory runs out.
    bool Assign(uint32_t id, const TessellationRequest& request);
    bool HasDashes() const { return Request.DashCount != 0; }
};

// Whether a tessellation made for `cached` serves `wanted`: same fill rule,
// flags and mode, the wanted scale at most `tolerance` times the cached one
// on both axes; for strokes also the same width (within 0.01 unless a
// hairline), join, miter limit (within 0.1 for miter joins), cap and dashes.
bool TessellationServes(const TessellationRequest& cached, const TessellationRequest& wanted, float tolerance);

// Who holds the GPU side of a path's tessellations: told when a path lets
// records go. Any thread; `processing` -1 stands for the current one.
class PathTessellationOwner {
public:
    virtual void ReleasePathTessellations(PathRecord* records, uint32_t count, uint64_t processing) = 0;

protected:
    ~PathTessellationOwner() = default;
};

} // namespace mirzel
