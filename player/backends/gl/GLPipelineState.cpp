/*
 * Maps the back end's shader-type numbers and pipeline descriptions onto OpenGL. It gives the
 * program and vertex layout a shader type uses, a GLPipelineRecord that holds the description's
 * values untranslated, and the translations from description values to GL enums that the
 * state-applying code calls when it sends state to GL. Invalid inputs log and fall back rather
 * than fail.
 */
#include "gl/GLPipelineState.h"

#include "common/BackendLog.h"
#include "stream/VertexTypes.h"

namespace mirzel {

int32_t ProgramIndexForShaderType(uint32_t shaderType)
{
    // Each case returns the position of that shader type in GLProgramTable; for example 47 is its
    // third entry and gives 2.
    switch (shaderType) {
    case 0:
        return 0;
    case 29:
        return 1;
    case 47:
        return 2;
    case 9:
        return 3;
    case 30:
        return 4;
    case 13:
        return 5;
    case 32:
        return 6;
    case 52:
        return 7;
    case 53:
        return 8;
    case 31:
        return 9;
    case 60:
        return 10;
    case 64:
        return 11;
    case 71:
        return 12;
    default:
        return -1;
    }
}

uint32_t VertexTypeForShaderType(uint32_t shaderType)
{
    // Types 13, 47 and 64 are the ones whose programs use the path vertex text, 53 the glyph one
    // and 71 the path-atlas one; all others read standard vertices.
    switch (shaderType) {
    case 13:
    case 47:
    case 64:
        return mirzel::VT_Path;
    case 53:
        return mirzel::VT_Glyph;
    case 71:
        return mirzel::VT_FillPathAtlas;
    default:
        return mirzel::VT_Standard;
    }
}

GLPipelineRecord MakePipelineRecord(const PipelineStateDesc& desc)
{
    // Value-initialised, so Program and ProgramIndex start at zero for the caller to fill.
    GLPipelineRecord record{};
    record.VertexType = VertexTypeForShaderType(desc.VertexShader);
    record.Blend = GLBlendState{
        desc.BlendEnable,
        desc.SrcColorBlend,
        desc.DestColorBlend,
        desc.ColorBlendOp,
        desc.SrcAlphaBlend,
        desc.DestAlphaBlend,
        desc.AlphaBlendOp,
        { desc.BlendConstants[0], desc.BlendConstants[1], desc.BlendConstants[2], desc.BlendConstants[3] }
    };
    GLDepthStencilState& depth = record.DepthStencil;
    depth.StencilEnable = desc.StencilEnable;
    depth.WriteMask = desc.StencilWriteMask;
    depth.ReadMask = desc.StencilReadMask;
    // Copies the four stencil values per face: the fail, depth-fail and pass operations, then the
    // comparison.
    for (int i = 0; i < 4; ++i) {
        depth.Front[i] = desc.FrontStencil[i];
        depth.Back[i] = desc.BackStencil[i];
    }
    depth.DepthEnable = desc.DepthEnable;
    depth.DepthWrite = desc.DepthWrite;
    depth.DepthComparison = desc.DepthComparison;
    depth.DepthNear = desc.DepthRangeNear;
    depth.DepthFar = desc.DepthRangeFar;
    record.Raster = GLRasterState{ desc.CullEnable, desc.CullMode, desc.FrontFace };
    record.ColorMask = desc.ColorWriteMask;
    record.PolygonOffset = GLPolygonOffsetState{ desc.DepthBiasEnable, desc.DepthBias, desc.SlopeScaledDepthBias };
    return record;
}

GLenum TranslateBlendFactor(uint32_t value)
{
    // Indexed by the description's blend value; slots 0, 12 and 13 hold 0 to mark values with no
    // GL factor.
    static constexpr GLenum Factors[16] = { 0,
                                            GL_ZERO,
                                            GL_ONE,
                                            GL_SRC_COLOR,
                                            GL_ONE_MINUS_SRC_COLOR,
                                            GL_SRC_ALPHA,
                                            GL_ONE_MINUS_SRC_ALPHA,
                                            GL_DST_ALPHA,
                                            GL_ONE_MINUS_DST_ALPHA,
                                            GL_DST_COLOR,
                                            GL_ONE_MINUS_DST_COLOR,
                                            GL_SRC_ALPHA_SATURATE,
                                            0,
                                            0,
                                            GL_CONSTANT_COLOR,
                                            GL_ONE_MINUS_CONSTANT_COLOR };
    // GL_ZERO is itself 0, so index 1 is exempt from the zero check; for example 12 logs and gives
    // GL_ZERO, while 14 gives GL_CONSTANT_COLOR.
    if (value >= 16 || (value != 1 && Factors[value] == 0)) {
        BackendLog(BackendLogError, "Invalid blend function!");
        return GL_ZERO;
    }
    return Factors[value];
}

GLenum TranslateBlendOperation(uint32_t value)
{
    static constexpr GLenum Operations[6] = {
        0, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX
    };
    // 0 is the table's unused slot, so it is rejected along with values past the end.
    if (value == 0 || value >= 6) {
        BackendLog(BackendLogError, "Invalid blending operation!");
        return GL_FUNC_ADD;
    }
    return Operations[value];
}

GLenum TranslateComparison(uint32_t value)
{
    static constexpr GLenum Comparisons[7] = { GL_NEVER,  GL_LESS,  GL_LEQUAL,  GL_GREATER,
                                               GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL };
    // Values 7 and above map to GL_ALWAYS without a log.
    return value < 7 ? Comparisons[value] : GL_ALWAYS;
}

GLenum TranslateStencilOperation(uint32_t value)
{
    static constexpr GLenum Operations[8] = { GL_KEEP, GL_ZERO, GL_REPLACE,   GL_INVERT,
                                              GL_INCR, GL_DECR, GL_INCR_WRAP, GL_DECR_WRAP };
    if (value >= 8) {
        BackendLog(BackendLogCritical, "Unknown stencil operation");
        return GL_DECR;
    }
    return Operations[value];
}

GLenum TranslateTopology(uint32_t value)
{
    static constexpr GLenum Topologies[5] = { GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_POINTS, GL_LINES, GL_LINE_STRIP };
    if (value >= 5) {
        BackendLog(BackendLogCritical, "Unknown primitive topology!");
        return GLenum(0x500); // not a mode: the draw fails in GL
    }
    return Topologies[value];
}

GLenum TranslateCullMode(uint32_t value)
{
    // Any value other than 1 or 2, including 0, culls back faces.
    return value == 1 ? GL_FRONT : value == 2 ? GL_FRONT_AND_BACK : GL_BACK;
}

GLenum TranslateFrontFace(uint32_t value)
{
    // The default 0 gives GL_CW, the winding MatchGLToResetCaches sets.
    return value == 1 ? GL_CCW : GL_CW;
}

} // namespace mirzel
