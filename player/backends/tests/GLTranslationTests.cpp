/*
 * Tests the OpenGL pipeline-state translators, which turn the back end's numeric codes into GL
 * enums, and the shader-type lookup tables. The fixture points the shared back-end logger at a
 * recorder for each test and detaches it afterwards. Invalid codes are checked for both their
 * fallback enum and the level and message they log. Valid codes are checked to log nothing. Shader
 * types are checked against program indices 0 to 12 in table order, with -1 for types outside the
 * table.
 */
#include "gl/GLPipelineState.h"

#include "support/BackendTestSupport.h"

#include <gtest/gtest.h>

namespace mirzel {
namespace {

class GLTranslationTest : public ::testing::Test {
protected:
    void SetUp() override { StandardBackendLogger::Instance().SetTarget(&m_Log); }
    // The logger is a singleton that outlives the fixture, so its target must be reset before
    // m_Log is destroyed with the fixture.
    void TearDown() override { StandardBackendLogger::Instance().SetTarget(nullptr); }
    testing::BackendLogRecorder m_Log;
};

TEST_F(GLTranslationTest, InvalidValuesLogAndFallBack)
{
    // Each row names a translator, an invalid code for it, the fallback enum it must return, and
    // the log level and message it must emit.
    struct Case {
        const char* Name;
        GLenum (*Translate)(uint32_t);
        uint32_t Value;
        GLenum Expected;
        uint32_t Level;
        const char* Message;
    };
    const Case cases[] = {
        { "blend factor 0", TranslateBlendFactor, 0, GL_ZERO, 4, "Invalid blend function!" },
        { "blend factor 12", TranslateBlendFactor, 12, GL_ZERO, 4, "Invalid blend function!" },
        { "blend factor 13", TranslateBlendFactor, 13, GL_ZERO, 4, "Invalid blend function!" },
        { "blend factor 16", TranslateBlendFactor, 16, GL_ZERO, 4, "Invalid blend function!" },
        { "blend operation 0", TranslateBlendOperation, 0, GL_FUNC_ADD, 4, "Invalid blending operation!" },
        { "blend operation 6", TranslateBlendOperation, 6, GL_FUNC_ADD, 4, "Invalid blending operation!" },
        { "stencil operation 8", TranslateStencilOperation, 8, GL_DECR, 5, "Unknown stencil operation" },
        { "topology 5", TranslateTopology, 5, 0x500, 5, "Unknown primitive topology!" },
    };
    for (const Case& c : cases) {
        // Clearing per case makes Contains match only this case's message, not one left over from
        // an earlier row.
        m_Log.Messages.clear();
        EXPECT_EQ(c.Translate(c.Value), c.Expected) << c.Name;
        EXPECT_TRUE(m_Log.Contains(c.Level, c.Message)) << c.Name;
    }
}

TEST_F(GLTranslationTest, ValidValues)
{
    const GLenum factors[] = { GL_ZERO,
                               GL_ONE,
                               GL_SRC_COLOR,
                               GL_ONE_MINUS_SRC_COLOR,
                               GL_SRC_ALPHA,
                               GL_ONE_MINUS_SRC_ALPHA,
                               GL_DST_ALPHA,
                               GL_ONE_MINUS_DST_ALPHA,
                               GL_DST_COLOR,
                               GL_ONE_MINUS_DST_COLOR,
                               GL_SRC_ALPHA_SATURATE };
    // Blend factor codes are 1-based: codes 1 to 11 map in table order, and 14 and 15 are the
    // constant-colour factors.
    for (uint32_t i = 0; i < 11; ++i)
        EXPECT_EQ(TranslateBlendFactor(i + 1), factors[i]) << i + 1;
    EXPECT_EQ(TranslateBlendFactor(14), GLenum(GL_CONSTANT_COLOR));
    EXPECT_EQ(TranslateBlendFactor(15), GLenum(GL_ONE_MINUS_CONSTANT_COLOR));
    const GLenum operations[] = { GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX };
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(TranslateBlendOperation(i + 1), operations[i]);
    const GLenum comparisons[] = { GL_NEVER, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL };
    // Comparison codes are 0-based. Codes 7 and above, up to 1000, fall back to GL_ALWAYS
    // silently, because the log must still be empty at the end.
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(TranslateComparison(i), comparisons[i]);
    for (uint32_t i : { 7u, 8u, 15u, 1000u })
        EXPECT_EQ(TranslateComparison(i), GLenum(GL_ALWAYS));
    const GLenum stencil[] = { GL_KEEP, GL_ZERO, GL_REPLACE, GL_INVERT, GL_INCR, GL_DECR, GL_INCR_WRAP, GL_DECR_WRAP };
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(TranslateStencilOperation(i), stencil[i]);
    const GLenum topologies[] = { GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_POINTS, GL_LINES, GL_LINE_STRIP };
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(TranslateTopology(i), topologies[i]);
    EXPECT_EQ(TranslateCullMode(0), GLenum(GL_BACK));
    EXPECT_EQ(TranslateCullMode(1), GLenum(GL_FRONT));
    EXPECT_EQ(TranslateCullMode(2), GLenum(GL_FRONT_AND_BACK));
    EXPECT_EQ(TranslateFrontFace(0), GLenum(GL_CW));
    EXPECT_EQ(TranslateFrontFace(1), GLenum(GL_CCW));
    // None of the calls above may log, including the GL_ALWAYS fallbacks.
    EXPECT_TRUE(m_Log.Messages.empty());
}

TEST(GLProgramTable, ShaderTypesPickProgramsAndVertexTypes)
{
    // The index of each entry is the program its shader type selects; for example, type 29 gives
    // program 1 and type 71 gives program 12.
    const uint32_t types[13] = { 0, 29, 47, 9, 30, 13, 32, 52, 53, 31, 60, 64, 71 };
    for (int32_t program = 0; program < 13; ++program)
        EXPECT_EQ(ProgramIndexForShaderType(types[program]), program);
    // Types missing from the table, such as 1 or 84, yield -1.
    EXPECT_EQ(ProgramIndexForShaderType(1), -1);
    EXPECT_EQ(ProgramIndexForShaderType(84), -1);
    // Several shader types share a vertex type: 13, 47 and 64 all give 1.
    EXPECT_EQ(VertexTypeForShaderType(13), 1u);
    EXPECT_EQ(VertexTypeForShaderType(47), 1u);
    EXPECT_EQ(VertexTypeForShaderType(64), 1u);
    EXPECT_EQ(VertexTypeForShaderType(53), 3u);
    EXPECT_EQ(VertexTypeForShaderType(71), 4u);
    EXPECT_EQ(VertexTypeForShaderType(32), 0u);
}

} // namespace
} // namespace mirzel
