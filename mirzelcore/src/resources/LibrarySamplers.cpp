/*
 * Builds and tears down the fixed table of library samplers and maps draw-side sampling requests
 * onto its rows. Create gives ids only once until Destroy clears them. GetSampler reads ids
 * straight from the table, so before Create it returns the still-invalid id of the matching row.
 */
#include "resources/LibrarySamplers.h"

#include "resources/BackendIds.h"
#include "resources/ResourceDebugNames.h"
#include "stream/BackendResourceBuffer.h"

namespace mirzel {

LibrarySamplers::LibrarySamplers()
{
    for (uint32_t& id : m_Ids)
        id = InvalidBackendId;
}

void LibrarySamplers::Create(BackendIdCounters& ids, BackendResourceBuffer& resources)
{
    if (m_Created)
        return;
    for (uint32_t i = 0; i < LibrarySamplerCount; ++i) {
        if (m_Ids[i] != InvalidBackendId)
            continue;
        m_Ids[i] = ids.NewSamplerId();
        m_Descs[i] = LibrarySamplerDescs[i];
        resources.CreateSampler(m_Ids[i], m_Descs[i]);
        SetSamplerDebugName(&m_Ids[i], &resources);
    }
    m_Created = true;
}

void LibrarySamplers::Destroy(BackendResourceBuffer& resources)
{
    for (uint32_t& id : m_Ids)
        resources.DestroySamplerAndForget(id);
    m_Created = false;
}

int32_t GetSampler(const LibrarySamplers& samplers, const SamplingRequest& request)
{
    // Only flags 0 and 1 are understood; anything larger gets -1.
    if (request.FilterFlag > 1)
        return -1;
    for (int32_t address : {request.AddressU, request.AddressV}) {
        // Only wrap (0) and clamp (2) are accepted on each axis.
        if (address != 0 && address != 2)
            return -1;
    }
    // Flag 1 selects filter 2 rows and flag 0 filter 0 rows, so filter 1 rows are never returned.
    // Example: flag 1, U 2, V 0 matches {2, 2, 0}, row 2.
    const uint32_t filter = request.FilterFlag == 1 ? 2 : 0;
    for (uint32_t i = 0; i < LibrarySamplerCount; ++i) {
        const SamplerDesc& desc = LibrarySamplerDescs[i];
        if (desc.Filter == filter && desc.AddressU == uint32_t(request.AddressU) &&
            desc.AddressV == uint32_t(request.AddressV))
            return int32_t(samplers.Id(i));
    }
    return -1;
}

} // namespace mirzel
