#pragma once
// The nineteen shaders of the Direct3D 11 back end: names, stages, the shader
// types whose table entries they fill, and where their bytecode comes from.
#include "d3d11/Dx11Device.h"

#include <cstdint>

namespace mirzel::dx11 {

inline constexpr uint32_t ShaderCount = 19;
inline constexpr uint32_t VertexShaderCount = 6;
inline constexpr uint32_t PixelShaderCount = 12;
inline constexpr uint32_t ResolveShaderIndex = 18;

struct ShaderInfo {
    const char* Name;
    ShaderStage Stage;
    // Shader types whose vertex or pixel table entry this shader fills; -1 ends.
    int32_t Types[7];
};

// Vertex shaders, then pixel shaders, then "ResolveCS": the creation order.
extern const ShaderInfo ShaderTable[ShaderCount];

// Bytecode of each shader of ShaderTable, same order.
struct ShaderBlob {
    const void* Data = nullptr;
    uint32_t Size = 0;
};
struct ShaderBlobSet {
    ShaderBlob Blobs[ShaderCount];
};

// The bytecode built into the program (translated from the GLSL stages at
// build time).
const ShaderBlobSet& BuiltInShaderBlobs();

// The shader whose bytecode each input layout is created against.
uint32_t InputLayoutShader(InputLayoutKind kind);
// The input layout of a vertex shader type.
InputLayoutKind InputLayoutOfType(uint32_t vertexType);

} // namespace mirzel::dx11
