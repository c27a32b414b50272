/*
 * Builds the thirteen GL programs of the OpenGL back end from the shared GLSL texts. Each
 * program's vertex and fragment source is three chunks: a version prologue, a define that sizes
 * the uniform register arrays from the driver's limits, and the program's own text from
 * GLProgramTable. Programs are compiled in GLProgramBuildOrder, then their sampler uniform
 * locations are looked up and their uniform blocks bound to fixed binding points. A rebuild
 * deletes the previous programs and repoints existing pipeline states at the new names.
 */
#include "gl/GLShaderChunks.h"
#include "gl/OpenGLBackend.h"

#include "common/BackendLog.h"

#include <cstdio>

namespace mirzel {

namespace {
constexpr const char* Prologue = "#version 330\n#define NOPERSPECTIVE noperspective\n";
constexpr uint32_t MaxVertexRegisters = 512;
constexpr uint32_t MaxPixelRegisters = 2048;
constexpr const char* SamplerNames[GLPixelSlots] = { "txBuffer", "txBuffer1", "txBuffer2", "txBuffer3", "txBuffer4" };

// Uses the driver's value only when it is positive and below the cap; for example 256 stays 256,
// while 0, -1, or 4096 with cap 2048 all give the cap.
uint32_t ClampedLimit(GLint value, uint32_t limit)
{
    return value > 0 && uint32_t(value) < limit ? uint32_t(value) : limit;
}

// Logs `message` + the object's info log. The log is read in pieces into a
// stack buffer: nothing here allocates.
void LogInfo(const GLFunctions& gl, GLuint object, bool program, const char* message)
{
    char text[1024] = {};
    GLsizei length = 0;
    if (program)
        gl.glGetProgramInfoLog(object, sizeof(text), &length, text);
    else
        gl.glGetShaderInfoLog(object, sizeof(text), &length, text);
    BackendLogWithText(BackendLogError, message, text);
}
} // namespace

bool OpenGLBackend::CompileProgram(const char* const* vertexChunks, uint32_t vertexCount,
                                   const char* const* fragmentChunks, uint32_t fragmentCount, GLuint& program)
{
    const GLuint vertex = m_GL.glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = m_GL.glCreateShader(GL_FRAGMENT_SHADER);
    // A null length array makes GL read each chunk up to its terminating zero.
    m_GL.glShaderSource(vertex, GLsizei(vertexCount), vertexChunks, nullptr);
    m_GL.glCompileShader(vertex);
    m_GL.glShaderSource(fragment, GLsizei(fragmentCount), fragmentChunks, nullptr);
    m_GL.glCompileShader(fragment);
    GLint status = GL_FALSE;
    bool ok = true;
    m_GL.glGetShaderiv(vertex, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        LogInfo(m_GL, vertex, false, "Unable to compile VS: ");
        ok = false;
    }
    m_GL.glGetShaderiv(fragment, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        LogInfo(m_GL, fragment, false, "Unable to compile FS: ");
        ok = false;
    }
    // Both shaders are compiled and checked before this point so that either failure is logged; no
    // program is created when either one fails.
    if (ok) {
        program = m_GL.glCreateProgram();
        m_GL.glAttachShader(program, vertex);
        m_GL.glAttachShader(program, fragment);
        m_GL.glLinkProgram(program);
        m_GL.glGetProgramiv(program, GL_LINK_STATUS, &status);
        if (status != GL_TRUE) {
            // program keeps the created name on link failure, so the caller must delete it.
            LogInfo(m_GL, program, true, "Unable link program: ");
            ok = false;
        }
    }
    // Deleting after linking only flags the shaders; GL frees them when the program is deleted.
    m_GL.glDeleteShader(vertex);
    m_GL.glDeleteShader(fragment);
    return ok;
}

void OpenGLBackend::BindProgramResources(GLuint program, ProgramRecord& record)
{
    for (uint32_t slot = 0; slot < GLPixelSlots; ++slot)
        record.SamplerLocations[slot] = m_GL.glGetUniformLocation(program, SamplerNames[slot]);
    // Clearing the mask makes BindTextureSlot set each sampler uniform to its unit again the first
    // time it binds that slot.
    record.AssignedSamplers = 0;
    const GLuint vertexBlock = m_GL.glGetUniformBlockIndex(program, "DataVS");
    if (vertexBlock != GL_INVALID_INDEX)
        m_GL.glUniformBlockBinding(program, vertexBlock, 0);
    const GLuint pixelBlock = m_GL.glGetUniformBlockIndex(program, "DataPS");
    if (pixelBlock != GL_INVALID_INDEX)
        m_GL.glUniformBlockBinding(program, pixelBlock, 1);
}

bool OpenGLBackend::CreateShaders()
{
    if (!m_FunctionsLoaded)
        return false;
    GLint vertexLimit = 0;
    GLint pixelLimit = 0;
    m_GL.glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vertexLimit);
    m_GL.glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_VECTORS, &pixelLimit);
    m_VertexRegisters = ClampedLimit(vertexLimit, MaxVertexRegisters);
    m_PixelRegisters = ClampedLimit(pixelLimit, MaxPixelRegisters);
    char vertexDefine[64];
    char pixelDefine[64];
    std::snprintf(vertexDefine, sizeof(vertexDefine), "#define VYX_VS_CB_SIZE %u\n", m_VertexRegisters);
    std::snprintf(pixelDefine, sizeof(pixelDefine), "#define VYX_PS_CB_SIZE %u\n", m_PixelRegisters);
    // A second build replaces the programs: the old ones go first.
    for (ProgramRecord& record : m_Programs) {
        if (record.Name)
            m_GL.glDeleteProgram(record.Name);
        record = ProgramRecord{};
    }
    // The cleared name makes the next SetPipelineState call glUseProgram even if GL reuses an old
    // program name.
    m_Cache.Program = 0;
    m_Cache.ProgramIndex = Caches{}.ProgramIndex;
    const char* vertexChunks[3] = { Prologue, vertexDefine, nullptr };
    const char* fragmentChunks[3] = { Prologue, pixelDefine, nullptr };

    bool built = true;
    for (uint32_t index : GLProgramBuildOrder) {
        const GLProgramSources& sources = GLProgramTable[index];
        vertexChunks[2] = GLShaderChunks[sources.VertexChunk];
        fragmentChunks[2] = GLShaderChunks[sources.FragmentChunk];
        GLuint program = 0;
        // The first failure stops the build; programs later in the order keep name 0.
        if (!CompileProgram(vertexChunks, 3, fragmentChunks, 3, program)) {
            if (program)
                m_GL.glDeleteProgram(program);
            built = false;
            break;
        }
        m_Programs[index].Name = program;
        BindProgramResources(program, m_Programs[index]);
    }
    // Pipeline states made before this build must not keep deleted programs.
    for (auto& [id, pipeline] : m_PipelineStates)
        pipeline.Program = m_Programs[pipeline.ProgramIndex].Name;
    if (!built)
        return false;
    m_GL.glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &m_UniformBufferAlignment);
    if (ICustomEffectHandler* handler = CustomEffectHandler())
        handler->SetBackend(this);
    return true;
}

} // namespace mirzel
