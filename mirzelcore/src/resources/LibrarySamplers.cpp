#include "resources/LibrarySamplers.h"

#include "resources/BackendIds.h"
#include "resources/BackendResourceBuffer.h"
#include "resources/ResourceDebugNames.h"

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

} // namespace mirzel
