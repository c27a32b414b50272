#pragma once

#include <mirzel/PipelineStateDesc.h>

#include <cstdint>

namespace mirzel {

// Where the draw-state handler turns pipeline descriptions into pipeline-state
// ids: the library's cache, shared by every scene and context. A description
// seen for the first time gets a new id and a BRC_CreatePipelineState in the
// library's resource buffer. Any thread; the implementation serialises.
class PipelineSource {
public:
    virtual ~PipelineSource() = default;
    virtual uint32_t PipelineStateId(const PipelineStateDesc& desc) = 0;
    // The id of a description already made; false when it never was.
    virtual bool FindPipelineStateId(const PipelineStateDesc& /*desc*/, uint32_t& /*id*/) { return false; }
};

} // namespace mirzel
