#pragma once

#include "backend/PipelineDescTable.h"
#include "backend/PipelineSource.h"
#include "resources/PipelineCache.h"

#include <mutex>

namespace mirzel {

class BackendIdCounters;
class BackendResourceBuffer;

// The library's pipeline cache and description table. Lookups and creations
// run under the library mutex while locking is on, since creations append to
// the library's resource buffer.
class LibraryPipelines final : public PipelineSource {
public:
    LibraryPipelines(std::mutex& libraryMutex, BackendResourceBuffer& libraryBuffer, BackendIdCounters& ids);

    uint32_t PipelineStateId(const PipelineStateDesc& desc) override;
    bool FindPipelineStateId(const PipelineStateDesc& desc, uint32_t& id) override;

    // The caller holds the library mutex while locking is on.
    PipelineCache& Cache() { return m_Cache; }
    PipelineDescTable& Table() { return m_Table; }
    const PipelineDescTable& Table() const { return m_Table; }

private:
    std::mutex& m_LibraryMutex;
    BackendResourceBuffer& m_LibraryBuffer;
    BackendIdCounters& m_Ids;
    PipelineCache m_Cache;
    PipelineDescTable m_Table;
};

} // namespace mirzel
