#include "resources/LibraryPipelines.h"

#include "threading/ConditionalMutexLock.h"

namespace mirzel {

LibraryPipelines::LibraryPipelines(std::mutex& libraryMutex, BackendResourceBuffer& libraryBuffer,
                                   BackendIdCounters& ids)
    : m_LibraryMutex(libraryMutex)
    , m_LibraryBuffer(libraryBuffer)
    , m_Ids(ids)
{
}

uint32_t LibraryPipelines::PipelineStateId(const PipelineStateDesc& desc)
{
    ConditionalMutexLock lock(m_LibraryMutex, LibraryLockingSwitch());
    return m_Cache.FindOrCreate(desc, m_LibraryBuffer, m_Ids);
}

} // namespace mirzel
