/*
 * Applies pipeline, stencil-reference, texture and sampler state to OpenGL through a cache of what
 * GL last received, so each call issues GL commands only for values that changed. BeginCommands
 * must run first in each frame: it resets the cache and forces GL into the matching default state,
 * since other code may have changed GL in between. Pipeline state is kept untranslated and
 * compared as whole groups. Texture binding also sets each program's sampler uniforms the first
 * time a slot is used.
 */
#include "gl/OpenGLBackend.h"

#include "common/BackendLog.h"
#include "stream/VertexTypes.h"

namespace mirzel {

void OpenGLBackend::ResetCaches()
{
    m_Cache = Caches{};
    for (uint32_t slot = 0; slot < GLPixelSlots; ++slot) {
        // InvalidBackendId marks the slot as unknown, so the next valid texture or sampler set for
        // it reaches GL.
        m_Cache.TextureIds[slot] = InvalidBackendId;
        m_Cache.SamplerIds[slot] = InvalidBackendId;
    }
}

void OpenGLBackend::BeginCommands()
{
    if (!m_FunctionsLoaded)
        return;
    ResetCaches();
    MatchGLToResetCaches();
    for (auto& [id, buffer] : m_ConstantBuffers) {
        // Makes every constant buffer bind again and drop its recorded range, since GL bindings
        // may have changed before this point.
        buffer.Rebind = true;
        buffer.HasRange = false;
    }
    m_GL.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    m_Cache.Framebuffer = 0;
}

void OpenGLBackend::MatchGLToResetCaches()
{
    // GL must hold what the reset caches claim, whatever ran before (the
    // window renderer or a custom effect draws with its own blending and masks).
    m_GL.glFrontFace(GL_CW);
    m_GL.glDisable(GL_CULL_FACE);
    m_GL.glDisable(GL_DEPTH_TEST);
    m_GL.glDisable(GL_DITHER);
    m_GL.glDisable(GL_STENCIL_TEST);
    m_GL.glDisable(GL_SCISSOR_TEST);
    m_GL.glDisable(GL_BLEND);
    m_GL.glDisable(GL_POLYGON_OFFSET_FILL);
    m_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_GL.glDepthMask(GL_TRUE);
    m_GL.glStencilMask(0);
    m_GL.glEnable(GL_MULTISAMPLE);
    m_GL.glEnable(GL_PROGRAM_POINT_SIZE);
}

void OpenGLBackend::SetPipelineState(uint32_t id)
{
    auto found = m_PipelineStates.find(id);
    if (found == m_PipelineStates.end())
        return BackendLog(BackendLogError, "trying to set non-existent PSO!");
    const GLPipelineRecord& pipeline = found->second;
    // Relies on CreateShaders clearing m_Cache.Program after a rebuild, so a reused name still
    // triggers glUseProgram.
    if (pipeline.Program != m_Cache.Program) {
        m_GL.glUseProgram(pipeline.Program);
        m_Cache.Program = pipeline.Program;
        m_Cache.ProgramIndex = pipeline.ProgramIndex;
        m_Cache.LayoutDirty = true;
        // The new program's sampler uniforms must point at units 0 to 4.
        for (uint32_t slot = 0; slot < GLPixelSlots; ++slot)
            BindTextureSlot(slot, m_Cache.TextureIds[slot], true);
    }
    // An unsupported vertex type is only logged; the pipeline is still applied with it.
    if (pipeline.VertexType == mirzel::VT_Instance || pipeline.VertexType > mirzel::VT_FillPathAtlas)
        BackendLog(BackendLogCritical,
                   "This backend supports only standard/slim/glyph/fillPathAtlas vertex declarations!");
    m_Cache.VertexType = pipeline.VertexType;
    // Each group returns early when it equals the cached one, so setting the same pipeline twice
    // issues no state calls.
    ApplyBlend(pipeline.Blend);
    ApplyDepthStencil(pipeline.DepthStencil);
    ApplyRaster(pipeline.Raster);
    ApplyColorMask(pipeline.ColorMask);
    ApplyPolygonOffset(pipeline.PolygonOffset);
}

void OpenGLBackend::ApplyBlend(const GLBlendState& blend)
{
    if (blend == m_Cache.Blend)
        return;
    m_Cache.Blend = blend;
    // The factors stay cached while blending is disabled; any later enabled state differs in
    // Enable and so resends everything.
    if (!blend.Enable) {
        m_GL.glDisable(GL_BLEND);
        return;
    }
    m_GL.glEnable(GL_BLEND);
    m_GL.glBlendEquationSeparate(TranslateBlendOperation(blend.ColorOp), TranslateBlendOperation(blend.AlphaOp));
    m_GL.glBlendFuncSeparate(TranslateBlendFactor(blend.SrcColor), TranslateBlendFactor(blend.DestColor),
                             TranslateBlendFactor(blend.SrcAlpha), TranslateBlendFactor(blend.DestAlpha));
    m_GL.glBlendColor(blend.Constants[0], blend.Constants[1], blend.Constants[2], blend.Constants[3]);
}

void OpenGLBackend::ApplyDepthStencil(const GLDepthStencilState& state)
{
    if (state == m_Cache.DepthStencil)
        return;
    m_Cache.DepthStencil = state;
    if (state.StencilEnable) {
        m_GL.glEnable(GL_STENCIL_TEST);
        m_GL.glStencilMask(state.WriteMask);
        m_Cache.StencilWriteMaskGL = state.WriteMask;
        // The reference comes from the cache because SetStencilReference sets it separately from
        // the pipeline.
        m_GL.glStencilFuncSeparate(GL_FRONT, TranslateComparison(state.Front[3]), m_Cache.StencilReference,
                                   state.ReadMask);
        m_GL.glStencilFuncSeparate(GL_BACK, TranslateComparison(state.Back[3]), m_Cache.StencilReference,
                                   state.ReadMask);
        m_GL.glStencilOpSeparate(GL_FRONT, TranslateStencilOperation(state.Front[0]),
                                 TranslateStencilOperation(state.Front[1]), TranslateStencilOperation(state.Front[2]));
        m_GL.glStencilOpSeparate(GL_BACK, TranslateStencilOperation(state.Back[0]),
                                 TranslateStencilOperation(state.Back[1]), TranslateStencilOperation(state.Back[2]));
    } else {
        m_GL.glDisable(GL_STENCIL_TEST);
    }
    if (state.DepthEnable) {
        m_GL.glEnable(GL_DEPTH_TEST);
        m_GL.glDepthFunc(TranslateComparison(state.DepthComparison));
        m_GL.glDepthMask(state.DepthWrite ? GL_TRUE : GL_FALSE);
        // The stencil and depth write masks are only written while their tests are enabled;
        // otherwise GL keeps the earlier mask.
        m_Cache.DepthWriteGL = state.DepthWrite != 0;
        m_GL.glDepthRange(static_cast<GLdouble>(state.DepthNear), static_cast<GLdouble>(state.DepthFar));
    } else {
        m_GL.glDisable(GL_DEPTH_TEST);
    }
}

void OpenGLBackend::ApplyRaster(const GLRasterState& raster)
{
    if (raster == m_Cache.Raster)
        return;
    m_Cache.Raster = raster;
    if (raster.CullEnable)
        m_GL.glEnable(GL_CULL_FACE);
    else
        m_GL.glDisable(GL_CULL_FACE);
    m_GL.glCullFace(TranslateCullMode(raster.CullMode));
    m_GL.glFrontFace(TranslateFrontFace(raster.FrontFace));
}

void OpenGLBackend::ApplyColorMask(uint32_t mask)
{
    if (mask == m_Cache.ColorMask)
        return;
    m_Cache.ColorMask = mask;
    WriteColorMask(mask);
}

void OpenGLBackend::WriteColorMask(uint32_t mask)
{
    // Bits 0 to 3 enable red, green, blue and alpha; for example 0xF writes all channels and 8
    // writes only alpha.
    m_GL.glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                     mask & 8 ? GL_TRUE : GL_FALSE);
}

void OpenGLBackend::ApplyPolygonOffset(const GLPolygonOffsetState& offset)
{
    if (offset == m_Cache.PolygonOffset)
        return;
    m_Cache.PolygonOffset = offset;
    if (offset.Enable) {
        m_GL.glEnable(GL_POLYGON_OFFSET_FILL);
        // glPolygonOffset takes the slope factor first and the constant units second.
        m_GL.glPolygonOffset(offset.SlopeScaledBias, offset.DepthBias);
    } else {
        m_GL.glDisable(GL_POLYGON_OFFSET_FILL);
    }
}

void OpenGLBackend::SetStencilReference(uint8_t reference)
{
    if (reference == m_Cache.StencilReference)
        return;
    m_Cache.StencilReference = reference;
    const GLDepthStencilState& state = m_Cache.DepthStencil;
    // Uses the cached pipeline's comparisons and read mask, so only the reference changes.
    m_GL.glStencilFuncSeparate(GL_FRONT, TranslateComparison(state.Front[3]), reference, state.ReadMask);
    m_GL.glStencilFuncSeparate(GL_BACK, TranslateComparison(state.Back[3]), reference, state.ReadMask);
}

void OpenGLBackend::ActivateTextureUnit(uint32_t unit)
{
    if (m_Cache.ActiveUnit == int32_t(unit))
        return;
    m_GL.glActiveTexture(GL_TEXTURE0 + unit);
    m_Cache.ActiveUnit = int32_t(unit);
}

void OpenGLBackend::BindTextureSlot(uint32_t slot, uint32_t id, bool forced)
{
    // An invalid id is never bound; a forced call rebinds the cached texture for a new program
    // even when the id is unchanged.
    if (id == InvalidBackendId || (id == m_Cache.TextureIds[slot] && !forced))
        return;
    ProgramRecord* program = nullptr;
    if (m_Cache.ProgramIndex < GLProgramCount)
        program = &m_Programs[m_Cache.ProgramIndex];
    const GLint location = program ? program->SamplerLocations[slot] : -1;
    if (forced && location < 0) {
        // The program does not sample this slot: bind it when one does.
        m_Cache.TextureIds[slot] = InvalidBackendId;
        return;
    }
    auto found = m_Textures.find(id);
    ActivateTextureUnit(slot);
    // An id with no texture record binds texture name 0 but still caches the id.
    m_GL.glBindTexture(GL_TEXTURE_2D, found != m_Textures.end() ? found->second.Name : 0);
    // Each program's sampler uniform is set once per slot and recorded in AssignedSamplers; for
    // example slot 2 sets the uniform to 2 and the bit with value 4.
    if (program && location >= 0 && !(program->AssignedSamplers & (1u << slot))) {
        m_GL.glUniform1i(location, GLint(slot));
        program->AssignedSamplers |= 1u << slot;
    }
    m_Cache.TextureIds[slot] = id;
}

void OpenGLBackend::SetTextures(const StreamCommand& command)
{
    SlotIds ids;
    if (!ReadSlotIds(command, ids))
        return;
    // The sum is taken in 64 bits so a large StartSlot cannot wrap; for example start 3 with count
    // 4 logs, binds slots 3 and 4, and stops.
    if (uint64_t(ids.Head.StartSlot) + ids.Head.Count > GLPixelSlots)
        BackendLog(BackendLogCritical, "Out of bounds for ps textures!");
    for (uint32_t i = 0; i < ids.Head.Count; ++i) {
        const uint64_t slot = uint64_t(ids.Head.StartSlot) + i;
        if (slot >= GLPixelSlots)
            break;
        BindTextureSlot(uint32_t(slot), ids.At(i), false);
    }
}

void OpenGLBackend::SetSamplers(const StreamCommand& command)
{
    SlotIds ids;
    if (!ReadSlotIds(command, ids))
        return;
    if (uint64_t(ids.Head.StartSlot) + ids.Head.Count > GLPixelSlots)
        BackendLog(BackendLogCritical, "Out of bounds for ps samplers!");
    for (uint32_t i = 0; i < ids.Head.Count; ++i) {
        const uint64_t slot = uint64_t(ids.Head.StartSlot) + i;
        if (slot >= GLPixelSlots)
            break;
        const uint32_t id = ids.At(i);
        if (id == m_Cache.SamplerIds[slot])
            continue;
        GLuint sampler = 0;
        // InvalidBackendId counts as found with sampler 0, so it unbinds the slot's sampler
        // object.
        bool found = id == InvalidBackendId;
        for (const SamplerRecord& record : m_Samplers) {
            if (record.Id == id) {
                sampler = record.Sampler;
                found = true;
                break;
            }
        }
        // An unknown id is logged and leaves the slot's cache and GL binding as they were.
        if (!found) {
            BackendLogWithNumber(BackendLogCritical, "Cannot find sampler to bind: ", int32_t(id));
            continue;
        }
        m_GL.glBindSampler(GLuint(slot), sampler);
        m_Cache.SamplerIds[slot] = id;
    }
}

} // namespace mirzel
