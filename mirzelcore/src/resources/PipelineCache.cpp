/*
 * Maps each distinct pipeline description to one pipeline-state id, appending its creation and
 * debug name to the resource buffer the first time the description is seen, and appending the
 * destruction of every id when the cache is emptied.
 */
#include "resources/PipelineCache.h"

#include "logging/LibraryLogger.h"
#include "resources/BackendIds.h"
#include "resources/ResourceDebugNames.h"
#include "stream/BackendResourceBuffer.h"

namespace mirzel {

uint32_t PipelineCache::FindOrCreate(const PipelineStateDesc& desc, BackendResourceBuffer& resources,
                                     BackendIdCounters& ids)
{
    // A description seen before returns its stored id and appends nothing, so each distinct
    // description is created once.
    if (const uint32_t* found = m_Map.Find(desc))
        return *found;
    const uint32_t id = ids.NewPipelineStateId();
    // This is only reported; the id is still stored and its creation still appended below.
    if (desc.VertexShader == InvalidShaderId || desc.PixelShader == InvalidShaderId)
        Logging::LibraryLogger::LogAssert("Invalid VS or PS for PSO");
    const auto [value, inserted] = m_Map.TryEmplace(desc, id);
    if (!value) {
        Logging::LibraryLogger::LogError("Unable to allocate memory for the pipeline cache!");
        return InvalidBackendId;
    }
    // The creation is appended only once the map holds the id, so a failed insert appends nothing.
    resources.CreatePipelineState(desc, id);
    SetPipelineStateDebugName(id, &resources);
    return id;
}

void PipelineCache::DestroyAll(BackendResourceBuffer& resources)
{
    for (const auto& node : m_Map)
        resources.DestroyPipelineState(node.Value);
    m_Map.Clear();
}

} // namespace mirzel
