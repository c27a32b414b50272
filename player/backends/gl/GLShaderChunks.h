#pragma once

#include <cstdint>

namespace mirzel {

// The nineteen GLSL texts the programs are built from (compiled in from
// shaders/*.glsl), indexed as GLProgramTable names them: 0 colour mixing,
// 1 path, 2 path vertices, 3 paint, 4 paint vertices, 5 standard, 6 rare,
// 7 standard vertices, 8 stencil path, 9 stencil, 10 stencil rare, 11 glyph
// SDF generation, 12 its vertices, 13 clear-quad vertices, 14 clear quad,
// 15 clip mask, 16 path-atlas vertices, 17 null, 18 path clip mask.
inline constexpr uint32_t GLShaderChunkCount = 19;
extern const char* const GLShaderChunks[GLShaderChunkCount];

struct GLProgramSources {
    uint32_t ShaderType;
    uint32_t VertexChunk;
    uint32_t FragmentChunk;
};

// Indexed by program.
inline constexpr GLProgramSources GLProgramTable[13] = {
    { 0, 7, 5 },  { 29, 7, 6 },   { 47, 2, 1 },   { 9, 7, 9 },   { 30, 7, 10 }, { 13, 2, 8 },   { 32, 4, 3 },
    { 52, 7, 0 }, { 53, 12, 11 }, { 31, 13, 14 }, { 60, 7, 15 }, { 64, 2, 18 }, { 71, 16, 17 },
};

// The order in which the programs are built.
inline constexpr uint32_t GLProgramBuildOrder[13] = { 9, 0, 3, 1, 4, 7, 8, 6, 2, 5, 10, 11, 12 };

} // namespace mirzel
