/*
 * Holds one pipeline description per shader type, all starting from the default description;
 * ApplyShaderMapping overwrites only the vertex and pixel shader ids, and Get reads the entries by
 * index.
 */
#include "backend/PipelineDescTable.h"

#include "backend/PipelineStateKey.h"
#include "logging/LibraryLogger.h"

namespace mirzel {

PipelineDescTable::PipelineDescTable()
{
    for (PipelineStateDesc& entry : m_Entries)
        entry = DefaultPipelineStateDesc();
}

void PipelineDescTable::ApplyShaderMapping(const uint32_t* vertexTypes, const uint32_t* pixelTypes)
{
    for (uint32_t i = 0; i < ShaderTypeCount; ++i) {
        m_Entries[i].VertexShader = vertexTypes[i];
        m_Entries[i].PixelShader = pixelTypes[i];
    }
}

const PipelineStateDesc& PipelineDescTable::Get(uint32_t shaderType) const
{
    // An out-of-range index is reported and answered with entry 0, so callers still get a valid
    // reference.
    if (shaderType < ShaderTypeCount)
        return m_Entries[shaderType];
    Logging::LibraryLogger::LogAssertValue("Invalid pipeline shader type:", shaderType);
    return m_Entries[0];
}

} // namespace mirzel
