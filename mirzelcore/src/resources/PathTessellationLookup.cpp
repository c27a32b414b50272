/*
 * Resolves which GPU buffers draw a path for a request, preferring a tessellation the path already
 * holds over making a new one.
 */
#include "resources/PathTessellationLookup.h"

#include "logging/LibraryLogger.h"
#include "path/SharedPathData.h"
#include "resources/PathsManager.h"

namespace mirzel {

bool GetPathTessellation(PathsManager& manager, const IdHashMap<PathBuffers>* scenePaths, SharedPathData& path,
                         const TessellationRequest& request, BackendResourceBuffer& resources, uint32_t sceneId,
                         PathBuffers& out, uint32_t& tessellationId)
{
    // Any set flag selects a tolerance of 1.0; flagless requests use the manager's paths factor.
    const float tolerance = request.Flags != 0 ? 1.0f : manager.PathsFactor();
    uint32_t cached = 0;
    if (!path.FindTessellation(request, tolerance, cached))
        return manager.TessellatePath(path, request, out, resources, tessellationId, sceneId);

    // The scene's own collection is read first, before asking the manager.
    if (const PathBuffers* known = scenePaths ? scenePaths->Find(cached) : nullptr) {
        out = *known;
        tessellationId = cached;
        return true;
    }
    if (manager.FindPathBuffers(cached, out)) {
        tessellationId = cached;
        return true;
    }
    // Neither map holds buffers for this id, so the path's stale record is dropped before
    // tessellating again; otherwise the path would keep finding it.
    path.RemoveCacheEntry(&manager, cached);
    if (manager.TessellatePath(path, request, out, resources, tessellationId, sceneId))
        return true;
    return !Logging::LibraryLogger::LogParts(Logging::Warning, "Unable to find tessellated path with id ", cached);
}

} // namespace mirzel
