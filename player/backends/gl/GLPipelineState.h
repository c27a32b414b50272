#pragma once

#include "gl/GLHeaders.h"

#include <mirzel/PipelineStateDesc.h>

#include <cstdint>

namespace mirzel {

// The parts of a pipeline description that OpenGL applies, each compared as a
// whole against the last applied values. Stored untranslated.
struct GLBlendState {
    uint32_t Enable = 0;
    uint32_t SrcColor = 0;
    uint32_t DestColor = 0;
    uint32_t ColorOp = 0;
    uint32_t SrcAlpha = 0;
    uint32_t DestAlpha = 0;
    uint32_t AlphaOp = 0;
    float Constants[4] = {};
    bool operator==(const GLBlendState&) const = default;
};

struct GLDepthStencilState {
    uint32_t StencilEnable = 0;
    uint32_t WriteMask = 0;
    uint32_t ReadMask = 0;
    uint32_t Front[4] = {}; // fail, depth-fail, pass; comparison
    uint32_t Back[4] = {};
    uint32_t DepthEnable = 0;
    uint32_t DepthWrite = 1;
    uint32_t DepthComparison = 0;
    float DepthNear = 0.0f;
    float DepthFar = 0.0f;
    bool operator==(const GLDepthStencilState&) const = default;
};

struct GLRasterState {
    uint32_t CullEnable = 0;
    uint32_t CullMode = 0;
    uint32_t FrontFace = 0;
    bool operator==(const GLRasterState&) const = default;
};

struct GLPolygonOffsetState {
    uint32_t Enable = 0;
    float DepthBias = 0.0f;
    float SlopeScaledBias = 0.0f;
    bool operator==(const GLPolygonOffsetState&) const = default;
};

struct GLPipelineRecord {
    GLuint Program;
    uint32_t ProgramIndex;
    uint32_t VertexType;
    GLBlendState Blend;
    GLDepthStencilState DepthStencil;
    GLRasterState Raster;
    uint32_t ColorMask;
    GLPolygonOffsetState PolygonOffset;
};

// The program index (0 to 12) drawing a shader type; -1 for other types.
int32_t ProgramIndexForShaderType(uint32_t shaderType);
// Vertex type of a shader type's input: 1 path, 3 glyph, 4 path atlas, else 0.
uint32_t VertexTypeForShaderType(uint32_t shaderType);
// Fills everything but Program and ProgramIndex from a description.
GLPipelineRecord MakePipelineRecord(const PipelineStateDesc& desc);

// Translations of description values. Invalid values log (as the back end's
// messages) and give the fallback.
GLenum TranslateBlendFactor(uint32_t value);
GLenum TranslateBlendOperation(uint32_t value);
GLenum TranslateComparison(uint32_t value);
GLenum TranslateStencilOperation(uint32_t value);
GLenum TranslateTopology(uint32_t value);
GLenum TranslateCullMode(uint32_t value);
GLenum TranslateFrontFace(uint32_t value);

} // namespace mirzel
