/*
 * Sets up and tears down the OpenGL back end and serves its simpler entry points. These are
 * reporting caps, wrapping host-owned GL names into records, creating pipeline states over
 * compiled programs, handing out native texture names and attaching debug labels.
 * m_FunctionsLoaded records whether the entry points loaded; the destructor, FillCaps and
 * WrapUserRenderTarget make no GL call without it. The destructor deletes every GL object the
 * records own and leaves host-owned ones alive.
 */
#include "gl/OpenGLBackend.h"

#include "common/BackendLog.h"
#include "common/ShaderMapping.h"

#include <cstring>

namespace mirzel {

namespace {
// The largest texture the back end creates, whatever the driver allows.
constexpr uint32_t MaxTextureExtent = 8192;
} // namespace

// m_GL binds to the loader's table before Load fills it, which works because it is a reference.
// ResetCaches runs whether or not loading succeeded.
OpenGLBackend::OpenGLBackend(const OpenGLBackendSettings& settings, const GLProcResolver& resolver, GLLoader& loader)
    : BaseBackend(settings)
    , m_GL(loader.Functions())
    , m_FunctionsLoaded(loader.Load(resolver))
    , m_TrackMemory(settings.TrackGpuMemory)
{
    if (!m_FunctionsLoaded)
        BackendLog(BackendLogCritical, "OpenGL Function were not initialized properly");
    ResetCaches();
}

OpenGLBackend::~OpenGLBackend()
{
    // Without loaded entry points no GL call can be made, so nothing is deleted.
    if (!m_FunctionsLoaded)
        return;
    for (ProgramRecord& program : m_Programs) {
        if (program.Name)
            m_GL.glDeleteProgram(program.Name);
    }
    // Each vertex buffer record owns both a buffer and a vertex array object.
    for (auto& [id, buffer] : m_VertexBuffers) {
        m_GL.glDeleteBuffers(1, &buffer.Buffer);
        m_GL.glDeleteVertexArrays(1, &buffer.VertexArray);
    }
    for (auto& [id, buffer] : m_IndexBuffers)
        m_GL.glDeleteBuffers(1, &buffer.Buffer);
    for (auto& [id, buffer] : m_ConstantBuffers)
        m_GL.glDeleteBuffers(1, &buffer.Buffer);
    // Wrapped textures and depth stencils belong to the host and are left alive.
    for (auto& [id, texture] : m_Textures) {
        if (!texture.HostOwned)
            m_GL.glDeleteTextures(1, &texture.Name);
    }
    for (auto& [id, depth] : m_DepthStencils) {
        if (!depth.HostOwned)
            m_GL.glDeleteRenderbuffers(1, &depth.Renderbuffer);
    }
    for (SamplerRecord& sampler : m_Samplers)
        m_GL.glDeleteSamplers(1, &sampler.Sampler);
    for (FramebufferRecord& framebuffer : m_Framebuffers)
        m_GL.glDeleteFramebuffers(1, &framebuffer.Framebuffer);
    if (m_ResolveFramebuffer)
        m_GL.glDeleteFramebuffers(1, &m_ResolveFramebuffer);
}

void OpenGLBackend::FillCaps(RendererCaps& caps)
{
    // Starts from default caps, so every field not set here keeps its default.
    caps = RendererCaps{};
    caps.SupportsMultisampling = 1;
    caps.SupportsMultisampledR8 = 1;
    caps.ResolvesMultisampledTargets = 1;
    caps.SupportsA8RenderTargets = 1;
    caps.SupportsDepthOutput = 1;
    caps.SupportsTwoSidedStencil = 1;
    caps.TextAtlasFeatureFlag = 1;
    caps.SupportsStencilResolveCopy = 0;
    caps.ConstantBufferRingLength = 4;
    FillShaderMapping(caps.ShaderMapping);
    // For example, a driver limit of 16384 gives 8192, 4096 gives 4096, and an unloaded or failed
    // query leaving 0 gives 8192.
    GLint maxSize = 0;
    if (m_FunctionsLoaded)
        m_GL.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Creation refuses anything larger, so the library must not ask for it.
    const uint32_t limit = maxSize > 0 && uint32_t(maxSize) < MaxTextureExtent ? uint32_t(maxSize) : MaxTextureExtent;
    caps.MaxTextureWidth = limit;
    caps.MaxTextureHeight = limit;
    caps.VertexConstantBufferRegisters = m_VertexRegisters;
    caps.PixelConstantBufferRegisters = m_PixelRegisters;
}

void OpenGLBackend::WrapUserRenderTarget(void* nativeRenderTarget, const TextureDesc& desc, uint32_t textureId,
                                         void* nativeDepthStencil, const DepthStencilDesc* depthDesc,
                                         uint32_t depthStencilId)
{
    if (!m_FunctionsLoaded)
        return;
    // A re-wrapped id must not keep framebuffers of its previous objects.
    DropFramebuffersOf(textureId, depthStencilId);
    // The native handles carry GL names in pointer-sized values. A multisampled colour target is
    // recorded as a renderbuffer, which ReadTexture and UpdateTexture refuse.
    const auto colorName = GLuint(reinterpret_cast<uintptr_t>(nativeRenderTarget));
    const bool multisampled = desc.SampleCount > 1;
    m_Textures[textureId] =
        TextureRecord{ colorName, GLenum(multisampled ? GL_RENDERBUFFER : GL_TEXTURE_2D), desc, true };
    // Without a depth stencil only the colour record is stored and no framebuffer is made.
    if (!nativeDepthStencil)
        return;
    const auto depthName = GLuint(reinterpret_cast<uintptr_t>(nativeDepthStencil));
    GLuint framebuffer = 0;
    m_GL.glGenFramebuffers(1, &framebuffer);
    m_GL.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (!multisampled) {
        m_GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorName, 0);
        m_GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depthName, 0);
    } else {
        m_GL.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorName);
        m_GL.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthName);
    }
    if (m_GL.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        BackendLog(BackendLogCritical, "Framebuffer incomplete!");
    // Recorded as host-owned, so destroying it drops its framebuffers but keeps the renderbuffer.
    m_DepthStencils[depthStencilId] = DepthStencilRecord{ depthName, true };
    (void)depthDesc; // the colour target's size is the framebuffer's
    // The framebuffer takes the colour target's size. Its Srgb flag is set only for format value
    // 52.
    m_Framebuffers.push_back(FramebufferRecord{ framebuffer, desc.Width, desc.Height, textureId, depthStencilId,
                                                uint32_t(desc.Format) == 52 });
    // The new framebuffer stays bound, so the cache records it to match GL.
    m_Cache.Framebuffer = framebuffer;
}

void OpenGLBackend::WrapUserTexture(const NativeTexture* native, const TextureDesc& desc, uint32_t textureId)
{
    // A null native records name 0; any earlier record under the id is replaced.
    const GLuint name = native ? GetOpenGLTextureName(*native) : 0;
    m_Textures[textureId] =
        TextureRecord{ name, GLenum(desc.SampleCount > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D), desc, true };
}

bool OpenGLBackend::GetNativeTexture(uint32_t textureId, NativeTexture& out)
{
    auto found = m_Textures.find(textureId);
    if (found == m_Textures.end())
        return false;
    SetOpenGLTextureName(out, found->second.Name);
    return true;
}

bool OpenGLBackend::CreatePipelineState(const PipelineStateDesc& desc, uint32_t id)
{
    // A negative index means the vertex shader type has no program.
    const int32_t program = ProgramIndexForShaderType(desc.VertexShader);
    if (program < 0) {
        BackendLog(BackendLogCritical, "Unknown Shader");
        return false;
    }
    GLPipelineRecord record = MakePipelineRecord(desc);
    // The program's GL name is copied into the record when the pipeline is created.
    record.Program = m_Programs[program].Name;
    record.ProgramIndex = uint32_t(program);
    m_PipelineStates[id] = record;
    return true;
}

void OpenGLBackend::DestroyPipelineState(uint32_t id)
{
    // Only the record is erased; the program itself stays in m_Programs.
    m_PipelineStates.erase(id);
}

void OpenGLBackend::Label(GLenum kind, GLuint name, const char* text)
{
    // glObjectLabel may be missing on the context, in which case the name is only logged. text
    // must be non-null for strlen.
    if (!m_GL.glObjectLabel) {
        BackendLogWithTwoTexts(BackendLogError, "Cannot set debug name \"", text, "\"!");
        return;
    }
    m_GL.glObjectLabel(kind, name, GLsizei(std::strlen(text)), text);
}

void OpenGLBackend::SetSamplerDebugName(uint32_t id, const char* name)
{
    // Samplers are found by linear search over the vector.
    for (const SamplerRecord& sampler : m_Samplers) {
        if (sampler.Id == id)
            return Label(GL_SAMPLER, sampler.Sampler, name);
    }
    BackendLog(BackendLogCritical, "Cannot find sampler to set debug name!");
}

void OpenGLBackend::SetConstantBufferDebugName(uint32_t id, const char* name)
{
    auto found = m_ConstantBuffers.find(id);
    if (found == m_ConstantBuffers.end())
        return BackendLog(BackendLogCritical, "Cannot find constant buffer to set debug name!");
    Label(GL_BUFFER, found->second.Buffer, name);
}

void OpenGLBackend::SetPipelineStateDebugName(uint32_t id, const char* name)
{
    auto found = m_PipelineStates.find(id);
    if (found == m_PipelineStates.end())
        return BackendLog(BackendLogCritical, "Cannot find pipeline state to set debug name!");
    Label(GL_PROGRAM, found->second.Program, name);
}

void OpenGLBackend::SetIndexBufferDebugName(uint32_t id, const char* name)
{
    auto found = m_IndexBuffers.find(id);
    if (found == m_IndexBuffers.end())
        return BackendLog(BackendLogCritical, "Cannot find IB to set debug name!");
    Label(GL_BUFFER, found->second.Buffer, name);
}

void OpenGLBackend::SetVertexBufferDebugName(uint32_t id, const char* name)
{
    auto found = m_VertexBuffers.find(id);
    if (found == m_VertexBuffers.end())
        return BackendLog(BackendLogCritical, "Cannot find VB to set debug name!");
    Label(GL_BUFFER, found->second.Buffer, name);
}

void OpenGLBackend::SetDepthStencilTextureDebugName(uint32_t id, const char* name)
{
    auto found = m_DepthStencils.find(id);
    if (found == m_DepthStencils.end())
        return BackendLog(BackendLogCritical, "Cannot find DS texture to set debug name!");
    Label(GL_RENDERBUFFER, found->second.Renderbuffer, name);
}

void OpenGLBackend::SetTextureDebugName(uint32_t id, const char* name)
{
    auto found = m_Textures.find(id);
    if (found == m_Textures.end())
        return BackendLog(BackendLogCritical, "Cannot find texture to set debug name!");
    Label(GL_TEXTURE, found->second.Name, name);
}

} // namespace mirzel
