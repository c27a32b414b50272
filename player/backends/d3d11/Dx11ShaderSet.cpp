/*
 * Says which vertex or pixel shader serves each shader type, and which shader each input layout is
 * built against. InputLayoutShader returns an index into ShaderTable and the blob set. For the
 * path, glyph and atlas layouts, that index names the vertex shader that fills exactly the types
 * InputLayoutOfType sends to the same layout.
 */
#include "d3d11/Dx11ShaderSet.h"

namespace mirzel::dx11 {

// A type may appear in one vertex entry and one pixel entry: type 9 pairs VyxStandardVS with
// VyxStencilPS, and type 71 pairs AtlasFillPathVS with NullPS. ResolveCS fills no type.
const ShaderInfo ShaderTable[ShaderCount] = {
    {"VyxStandardVS", ShaderStage::Vertex, {0, 9, 29, 30, 52, 60, -1}},
    {"VyxClearQuadVS", ShaderStage::Vertex, {31, -1}},
    {"VyxPathVS", ShaderStage::Vertex, {13, 47, 64, -1}},
    {"VyxMirzelShaderVS", ShaderStage::Vertex, {32, -1}},
    {"GenerateSDFVS", ShaderStage::Vertex, {53, -1}},
    {"AtlasFillPathVS", ShaderStage::Vertex, {71, -1}},
    {"VyxStandardPS", ShaderStage::Pixel, {0, -1}},
    {"VyxClearQuadPS", ShaderStage::Pixel, {31, -1}},
    {"VyxStandardRarePS", ShaderStage::Pixel, {29, -1}},
    {"VyxStencilPS", ShaderStage::Pixel, {9, -1}},
    {"VyxPathPS", ShaderStage::Pixel, {47, -1}},
    {"VyxStencilPathPS", ShaderStage::Pixel, {13, -1}},
    {"VyxMirzelShaderPS", ShaderStage::Pixel, {32, -1}},
    {"VyxStencilRarePS", ShaderStage::Pixel, {30, -1}},
    {"VyxColorMixingPS", ShaderStage::Pixel, {52, -1}},
    {"VyxGenerateSDFPS", ShaderStage::Pixel, {53, -1}},
    {"VyxClipMaskPS", ShaderStage::Pixel, {60, 64, -1}},
    {"NullPS", ShaderStage::Pixel, {71, -1}},
    {"ResolveCS", ShaderStage::Compute, {-1}},
};

uint32_t InputLayoutShader(InputLayoutKind kind)
{
    switch (kind) {
    case InputLayoutKind::Standard:
        // Indices into ShaderTable: 0 is VyxStandardVS, 2 VyxPathVS, 4 GenerateSDFVS and 5
        // AtlasFillPathVS.
        return 0;
    case InputLayoutKind::InstancedPath:
        return 2;
    case InputLayoutKind::Glyph:
        return 4;
    case InputLayoutKind::FillPathAtlas:
        return 5;
    }
    // Reached only for a value outside the enumeration; it falls back to the standard shader.
    return 0;
}

InputLayoutKind InputLayoutOfType(uint32_t vertexType)
{
    switch (vertexType) {
    case 13:
    case 47:
    case 64:
        return InputLayoutKind::InstancedPath;
    case 53:
        return InputLayoutKind::Glyph;
    case 71:
        return InputLayoutKind::FillPathAtlas;
    default:
        // Every type not listed gets the standard layout, including 31 and 32, whose vertex
        // shaders are not VyxStandardVS.
        return InputLayoutKind::Standard;
    }
}

} // namespace mirzel::dx11
