/*
 * Runs encoded render command streams against an OpenGL context, using a state cache (m_Cache) to
 * skip GL calls whose state is already set. ExecuteRenderingCommands applies constant buffer
 * updates first, then reads each view's stream and hands every command to DecodeRenderCommand,
 * which calls back into the handlers here. Render targets are framebuffers created on first use
 * and kept in m_Framebuffers, keyed by color and depth-stencil id; each record also stores whether
 * sRGB writes are on while it is bound. Clears, resolves and custom effects change scissor, masks
 * or bindings for a moment and restore them from the cache, so the cache must always match GL.
 */
#include "gl/OpenGLBackend.h"

#include "common/BackendLog.h"
#include "common/RenderCommandDecode.h"

namespace mirzel {

namespace {
constexpr uint32_t SrgbPixelFormat = 52;
} // namespace

// Does nothing until the GL functions are loaded. Updates go in before any view runs, so every
// draw in this batch sees the new constants.
void OpenGLBackend::ExecuteRenderingCommands(const BackendBufferView* views, uint32_t viewCount,
                                             const ConstantBufferUpdate* updates, uint32_t updateCount)
{
    if (!m_FunctionsLoaded)
        return;
    if (updates)
        ApplyConstantBufferUpdates(updates, updateCount);
    // A null views pointer runs no view, whatever viewCount says.
    for (uint32_t i = 0; views && i < viewCount; ++i)
        ExecuteView(views[i]);
    // The window renderer shares the context.
    UseSrgbWrites(false);
}

// Only changes GL when the cached flag differs. Toggling GL_FRAMEBUFFER_SRGB anywhere else would
// leave the cache stale, and later calls would be skipped wrongly.
void OpenGLBackend::UseSrgbWrites(bool on)
{
    if (m_Cache.FramebufferSrgb == on)
        return;
    if (on)
        m_GL.glEnable(GL_FRAMEBUFFER_SRGB);
    else
        m_GL.glDisable(GL_FRAMEBUFFER_SRGB);
    m_Cache.FramebufferSrgb = on;
}

void OpenGLBackend::ExecuteView(const BackendBufferView& view)
{
    BackendStreamReader reader(view);
    StreamCommand command;
    // Commands run in stream order until the reader reports no more.
    while (reader.Next(command))
        DecodeRenderCommand(*this, command);
}

void OpenGLBackend::SetViewport(const SetViewportPayload& viewport)
{
    m_GL.glViewport(GLint(viewport.X), GLint(viewport.Y), GLsizei(viewport.Width), GLsizei(viewport.Height));
}

void OpenGLBackend::PushDebugGroup(const StreamCommand& command)
{
    StreamText text;
    // The stored length counts the terminator; GL wants the characters.
    if (ReadDebugGroupText(command, text) && m_GL.glPushDebugGroup)
        m_GL.glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, GLsizei(text.Length), text.Text);
}

void OpenGLBackend::PopDebugGroup()
{
    // glPopDebugGroup is an optional entry point, so a null pointer makes this a no-op.
    if (m_GL.glPopDebugGroup)
        m_GL.glPopDebugGroup();
}

// Looks for a framebuffer already built for this exact color and depth-stencil pair and rebinds it
// only if it is not the one bound. Otherwise it builds one, records it and binds it. Returns false
// only when a referenced texture or depth-stencil is unknown.
bool OpenGLBackend::SetRenderTarget(uint32_t colorId, uint32_t depthStencilId)
{
    for (const FramebufferRecord& framebuffer : m_Framebuffers) {
        if (framebuffer.ColorId == colorId && framebuffer.DepthStencilId == depthStencilId) {
            if (m_Cache.Framebuffer != framebuffer.Framebuffer) {
                m_GL.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.Framebuffer);
                m_Cache.Framebuffer = framebuffer.Framebuffer;
            }
            UseSrgbWrites(framebuffer.Srgb);
            return true;
        }
    }
    auto color = m_Textures.find(colorId);
    if (color == m_Textures.end()) {
        BackendLog(BackendLogError, "Unable to find color buffer for RT!");
        return false;
    }
    const DepthStencilRecord* depth = nullptr;
    // InvalidBackendId means the target has no depth-stencil attachment.
    if (depthStencilId != InvalidBackendId) {
        auto found = m_DepthStencils.find(depthStencilId);
        if (found == m_DepthStencils.end()) {
            BackendLog(BackendLogError, "Unable to find DS buffer for RT!");
            return false;
        }
        depth = &found->second;
    }
    const TextureRecord& texture = color->second;
    GLuint framebuffer = 0;
    m_GL.glGenFramebuffers(1, &framebuffer);
    m_GL.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Color storage can be a renderbuffer or a texture. A texture with SampleCount above 1 is
    // attached as multisample.
    if (texture.Target == GL_RENDERBUFFER)
        m_GL.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, texture.Name);
    else
        m_GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                    texture.Desc.SampleCount > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D,
                                    texture.Name, 0);
    if (depth) {
        // One renderbuffer serves as both the depth and the stencil attachment.
        m_GL.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth->Renderbuffer);
        m_GL.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth->Renderbuffer);
    }
    // An incomplete framebuffer is only logged. It is still recorded and bound, and true is
    // returned.
    if (m_GL.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        BackendLog(BackendLogCritical, "Framebuffer incomplete!");
    // The sRGB flag is set only when the color format equals SrgbPixelFormat.
    const bool srgb = uint32_t(texture.Desc.Format) == SrgbPixelFormat;
    // Width and Height are stored so that ResolveRenderTarget can blit the whole target.
    m_Framebuffers.push_back(
        FramebufferRecord{ framebuffer, texture.Desc.Width, texture.Desc.Height, colorId, depthStencilId, srgb });
    // The bind above went straight to GL, so the cache is updated here by hand.
    m_Cache.Framebuffer = framebuffer;
    UseSrgbWrites(srgb);
    return true;
}

void OpenGLBackend::SetRenderTargetAndClear(const SetRenderTargetAndClearPayload& payload)
{
    if (!SetRenderTarget(payload.ColorTextureId, payload.DepthStencilId))
        return;
    // glClear obeys the scissor test, so the test is turned off for the clear. The cached flag
    // stays set and turns the test back on at the end.
    if (m_Cache.ScissorEnabled)
        m_GL.glDisable(GL_SCISSOR_TEST);
    GLbitfield mask = 0;
    if (payload.ClearColorFlag) {
        mask |= GL_COLOR_BUFFER_BIT;
        // 15 means all four channel bits are set, so the mask already lets every channel through.
        if (m_Cache.ColorMask != 15)
            m_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The writer stores red first.
        m_GL.glClearColor(payload.ClearColor[0], payload.ClearColor[1], payload.ClearColor[2], payload.ClearColor[3]);
    }
    // The write masks GL holds would mask the clear as well.
    const bool depthMasked = !m_Cache.DepthWriteGL;
    const bool stencilMasked = m_Cache.StencilWriteMaskGL != 0xFF;
    if (payload.ClearDepthFlag) {
        mask |= GL_DEPTH_BUFFER_BIT;
        // Depth is always cleared to 1.0; the payload carries no depth value.
        m_GL.glClearDepth(1.0);
        if (depthMasked)
            m_GL.glDepthMask(GL_TRUE);
    }
    if (payload.ClearStencilFlag) {
        mask |= GL_STENCIL_BUFFER_BIT;
        m_GL.glClearStencil(payload.StencilValue);
        if (stencilMasked)
            m_GL.glStencilMask(0xFF);
    }
    if (mask)
        m_GL.glClear(mask);
    // The cache was never changed during the clear, so these calls return GL to the cached masks.
    if (payload.ClearColorFlag && m_Cache.ColorMask != 15)
        WriteColorMask(m_Cache.ColorMask);
    if (payload.ClearDepthFlag && depthMasked)
        m_GL.glDepthMask(GL_FALSE);
    if (payload.ClearStencilFlag && stencilMasked)
        m_GL.glStencilMask(m_Cache.StencilWriteMaskGL);
    if (m_Cache.ScissorEnabled)
        m_GL.glEnable(GL_SCISSOR_TEST);
}

void OpenGLBackend::SetScissor(const SetScissorPayload& payload)
{
    // Turning the test off leaves the cached rectangle alone. GL keeps its scissor box too, so
    // turning it back on with the same rectangle needs no glScissor.
    if (!payload.Enabled) {
        if (m_Cache.ScissorEnabled) {
            m_GL.glDisable(GL_SCISSOR_TEST);
            m_Cache.ScissorEnabled = false;
        }
        return;
    }
    if (!m_Cache.ScissorEnabled) {
        m_GL.glEnable(GL_SCISSOR_TEST);
        m_Cache.ScissorEnabled = true;
    }
    const int32_t rect[4] = { int32_t(payload.X), int32_t(payload.Y), int32_t(payload.Width), int32_t(payload.Height) };
    if (rect[0] == m_Cache.Scissor[0] && rect[1] == m_Cache.Scissor[1] && rect[2] == m_Cache.Scissor[2] &&
        rect[3] == m_Cache.Scissor[3])
        return;
    for (int i = 0; i < 4; ++i)
        m_Cache.Scissor[i] = rect[i];
    m_GL.glScissor(rect[0], rect[1], rect[2], rect[3]);
}

// Blits the whole source target into the destination texture through a shared draw framebuffer
// with nearest filtering. The source is the first framebuffer with a matching color id, whatever
// its depth-stencil. A missing source returns silently, while a missing destination is logged.
void OpenGLBackend::ResolveRenderTarget(uint32_t sourceId, uint32_t destinationId)
{
    const FramebufferRecord* source = nullptr;
    for (const FramebufferRecord& framebuffer : m_Framebuffers) {
        if (framebuffer.ColorId == sourceId) {
            source = &framebuffer;
            break;
        }
    }
    if (!source)
        return;
    auto destination = m_Textures.find(destinationId);
    if (destination == m_Textures.end())
        return BackendLogWithNumber(BackendLogCritical,
                                    "Cannot find resolve destination texture: ", int32_t(destinationId));
    // The resolve framebuffer is created once and reused for every resolve.
    if (!m_ResolveFramebuffer)
        m_GL.glGenFramebuffers(1, &m_ResolveFramebuffer);
    m_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_ResolveFramebuffer);
    m_GL.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, destination->second.Name, 0);
    m_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, source->Framebuffer);
    // glBlitFramebuffer is clipped by the scissor test, so the test is off during the blit.
    if (m_Cache.ScissorEnabled)
        m_GL.glDisable(GL_SCISSOR_TEST);
    m_GL.glBlitFramebuffer(0, 0, GLint(source->Width), GLint(source->Height), 0, 0, GLint(source->Width),
                           GLint(source->Height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (m_Cache.ScissorEnabled)
        m_GL.glEnable(GL_SCISSOR_TEST);
    // A cached GLuint(-1) marks the binding as unknown, and the default framebuffer 0 is bound
    // instead. Binding GL_FRAMEBUFFER restores both the read and the draw binding.
    const GLuint current = m_Cache.Framebuffer == GLuint(-1) ? 0 : m_Cache.Framebuffer;
    m_GL.glBindFramebuffer(GL_FRAMEBUFFER, current);
}

void OpenGLBackend::ExecuteCustomEffect(const void* effectData)
{
    ICustomEffectHandler* handler = CustomEffectHandler();
    if (!handler)
        return BackendLog(BackendLogCritical, "Missing custom effect handler!");
    handler->ExecuteEffect(effectData, nullptr);
    handler->FinishEffect(effectData, nullptr);
    // The handler may have changed any GL state: forget every binding. The
    // constant buffers keep their contents and are bound again on use. The
    // selected index buffer and its format stay: the stream need not select
    // them again, and the next vertex buffer binds the index buffer anew.
    const uint8_t stencilReference = m_Cache.StencilReference;
    // These values are saved before ResetCaches and put back after the reset, which would
    // otherwise lose them.
    const uint32_t indexBufferId = m_Cache.IndexBufferId;
    const uint32_t indexFormat = m_Cache.IndexFormat;
    const bool srgbWrites = m_Cache.FramebufferSrgb;
    // The caches are reset first, and then GL is set to match them, so cache and GL agree again.
    ResetCaches();
    MatchGLToResetCaches();
    // Written for the target it draws into, which keeps its encoding.
    m_Cache.FramebufferSrgb = srgbWrites;
    m_Cache.StencilReference = stencilReference;
    m_Cache.IndexBufferId = indexBufferId;
    m_Cache.IndexFormat = indexFormat;
    for (auto& [id, buffer] : m_ConstantBuffers)
        buffer.Rebind = true;
}

} // namespace mirzel
