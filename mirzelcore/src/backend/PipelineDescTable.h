#pragma once

#include <mirzel/PipelineStateDesc.h>
#include <mirzel/RendererCaps.h>

#include <cstdint>

namespace mirzel {

// The library's predefined pipeline descriptions, one per shader type. Each
// starts as DefaultPipelineStateDesc(); when the back end is attached its
// shader mapping fills in the program ids.
class PipelineDescTable {
public:
    PipelineDescTable();

    // `vertexTypes` and `pixelTypes` hold ShaderTypeCount entries each.
    void ApplyShaderMapping(const uint32_t* vertexTypes, const uint32_t* pixelTypes);

    // Indices of 84 and above name no entry: the first entry is returned and
    // the index reported.
    const PipelineStateDesc& Get(uint32_t shaderType) const;

private:
    PipelineStateDesc m_Entries[ShaderTypeCount];
};

} // namespace mirzel
