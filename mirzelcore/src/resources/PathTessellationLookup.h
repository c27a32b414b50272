#pragma once

#include "containers/UnorderedMap.h"
#include "resources/PathBuffers.h"

#include <cstdint>

namespace mirzel {

class BackendResourceBuffer;
class PathsManager;
class SharedPathData;

// The buffers of a tessellation of `path` that serves `request`: one the path
// already holds (its buffers looked up in the scene's collection, when
// given, then in the manager), else a new one made into `resources`. A held
// record whose buffers are gone is dropped and the path tessellated again;
// when that fails too, "Unable to find tessellated path with id " and the id
// are logged. Fills without flags accept a tessellation made at up to the
// paths factor times a smaller scale; everything else a scale at least as
// large as the request's.
bool GetPathTessellation(PathsManager& manager, const IdHashMap<PathBuffers>* scenePaths, SharedPathData& path,
                         const TessellationRequest& request, BackendResourceBuffer& resources, uint32_t sceneId,
                         PathBuffers& out, uint32_t& tessellationId);

} // namespace mirzel
