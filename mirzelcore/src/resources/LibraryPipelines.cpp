/*
 * Serves pipeline state ids from the library cache under the library mutex whenever
 * LibraryLockingSwitch turns locking on. PipelineStateId finds or creates an id; a creation
 * appends to the library buffer and takes a fresh id from the shared counters. FindPipelineStateId
 * only looks up.
 */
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

bool LibraryPipelines::FindPipelineStateId(const PipelineStateDesc& desc, uint32_t& id)
{
    ConditionalMutexLock lock(m_LibraryMutex, LibraryLockingSwitch());
    const uint32_t* found = m_Cache.Find(desc);
    // On a miss `id` is left untouched and nothing is created.
    if (!found)
        return false;
    id = *found;
    return true;
}

} // namespace mirzel
