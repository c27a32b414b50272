/*
 * Creates, updates, copies, reads and destroys OpenGL textures, depth-stencil renderbuffers and
 * sampler objects for OpenGLBackend, each kept in a record under the library's backend id.
 * PlanUpload decides how many mip levels CreateTexture uploads and how many bytes they take, and
 * FindGLTextureFormat turns the pixel format into GL enums. Each method here that binds a texture
 * clears m_Cache.TextureIds afterwards, so later draws bind their slots again. Destroying a colour
 * or depth-stencil object first deletes the cached framebuffers that attach it, through
 * DropFramebuffersOf. Samplers live in a vector that is searched by id.
 */
#include "gl/GLTextureFormats.h"
#include "gl/OpenGLBackend.h"

#include "common/BackendLog.h"
#include "common/TextureLevels.h"

#include <mirzel/PixelFormat.h>

#include <cstring>

namespace mirzel {

namespace {
// Creation refuses any width or height above this, whatever the driver reports.
constexpr uint32_t MaxTextureExtent = 8192;
// Compressed levels below this size are not uploaded (level 0 always is).
constexpr uint32_t SmallestCompressedLevel = 64;

// A zeroed block from the back-end allocator, freed with the object.
class ZeroBlock {
public:
    // A size of 0 allocates nothing. If the allocator returns null, the memset is skipped and
    // Data() stays null, so callers must check it.
    explicit ZeroBlock(uint64_t size)
        : m_Data(size ? BackendAllocate(size) : nullptr)
    {
        if (m_Data)
            std::memset(m_Data, 0, size_t(size));
    }
    ~ZeroBlock() { BackendDeallocate(m_Data); }
    // Copying is deleted so each block has one owner and is handed back once.
    ZeroBlock(const ZeroBlock&) = delete;
    ZeroBlock& operator=(const ZeroBlock&) = delete;
    const uint8_t* Data() const { return static_cast<const uint8_t*>(m_Data); }

private:
    void* m_Data;
};

// Levels that are uploaded and the bytes they take from the data.
struct UploadPlan {
    // Count of leading mip levels to upload. It is 0 only in the empty plan that CreateTexture
    // uses for an unknown format.
    uint32_t Levels = 0;
    uint64_t Bytes = 0;
};

// Uncompressed textures take every level. Compressed ones always take level 0, then stop at the
// first level with a side under SmallestCompressedLevel. For example, with level extents 256, 128,
// 64 and 32, the loop breaks at 32 and Levels is 3.
UploadPlan PlanUpload(const TextureDesc& desc, bool compressed)
{
    UploadPlan plan;
    // MipLevels 0 is taken as a single level.
    const uint32_t levels = desc.MipLevels ? desc.MipLevels : 1;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t width = MipExtent(desc.Width, level);
        const uint32_t height = MipExtent(desc.Height, level);
        if (compressed && level > 0 && (width < SmallestCompressedLevel || height < SmallestCompressedLevel))
            break;
        ++plan.Levels;
    }
    // Bytes covers only the planned levels, so data that holds a longer chain still passes
    // CreateTexture's length check.
    plan.Bytes = MipChainByteSize(desc, plan.Levels);
    return plan;
}
} // namespace

// Queries the extension list once and caches the answer in m_HasOesEtc1 (-1 unknown, then 0 or 1).
// Without glGetStringi the count stays 0, so the ETC2 enum is chosen.
GLenum OpenGLBackend::Etc1UploadFormat()
{
    if (m_HasOesEtc1 < 0) {
        m_HasOesEtc1 = 0;
        GLint count = 0;
        if (m_GL.glGetStringi)
            m_GL.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const auto* name = reinterpret_cast<const char*>(m_GL.glGetStringi(GL_EXTENSIONS, GLuint(i)));
            if (name && std::strcmp(name, "GL_OES_compressed_ETC1_RGB8_texture") == 0)
                m_HasOesEtc1 = 1;
        }
    }
    return m_HasOesEtc1 ? GLenum(GL_ETC1_RGB8_OES) : GLenum(GL_COMPRESSED_RGB8_ETC2);
}

bool OpenGLBackend::CreateTexture(uint32_t id, const TextureDesc& desc, const void* texels, uint32_t dataSize)
{
    if (!m_FunctionsLoaded)
        return false;
    // Checked before any GL call, so an oversized request creates neither an object nor a record.
    if (desc.Width > MaxTextureExtent || desc.Height > MaxTextureExtent)
        return false;
    const auto pixelFormat = uint32_t(desc.Format);
    GLTextureFormat format;
    const bool known = FindGLTextureFormat(pixelFormat, format);
    // An unknown format only logs here. The texture is still created and recorded with the RGBA8
    // entry and an empty plan. For ETC1, both InternalFormat and PixelFormat are replaced, since
    // compressed entries carry the internal format in both.
    if (!known)
        BackendLog(BackendLogCritical, "Unsupported Pixel format!");
    else if (format.InternalFormat == GL_ETC1_RGB8_OES)
        format.InternalFormat = format.PixelFormat = Etc1UploadFormat();
    const bool multisampled = desc.SampleCount > 1;
    const UploadPlan plan = known ? PlanUpload(desc, format.Compressed) : UploadPlan{};
    // Flags from 0x80 up ask for zeroed initial contents.
    const bool zeroFill = desc.Flags >= 0x80;
    // The length check applies only when caller bytes will be read. Null texels allocate storage
    // without contents, and zero fill reads the block below instead. dataSize is widened to 64
    // bits for the comparison.
    if (!zeroFill && texels && dataSize < plan.Bytes) {
        BackendLogWithNumber(BackendLogCritical, "Texture data is shorter than its mip chain: ", int32_t(id));
        return false;
    }
    // Multisampled storage takes no data, so no block is allocated for it. Otherwise the block is
    // exactly as large as the planned chain.
    ZeroBlock zeros(zeroFill && !multisampled ? plan.Bytes : 0);
    const auto* data = static_cast<const uint8_t*>(zeroFill ? zeros.Data() : texels);

    // Fields are name, target, descriptor and host-owned. A multisampled texture gets a single
    // storage call with no data and no level uploads.
    TextureRecord record{ 0, GLenum(multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D), desc, false };
    m_GL.glGenTextures(1, &record.Name);
    m_GL.glBindTexture(record.Target, record.Name);
    // Binding the new name replaces what the active unit held on that target, so every cached
    // texture slot is forgotten.
    for (uint32_t& cached : m_Cache.TextureIds)
        cached = InvalidBackendId;

    if (multisampled) {
        m_GL.glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, GLsizei(desc.SampleCount), format.InternalFormat,
                                     GLsizei(desc.Width), GLsizei(desc.Height), GL_TRUE);
    } else {
        // Stays -1 when nothing is uploaded, in which case MAX_LEVEL below becomes 0.
        int32_t lastLevel = -1;
        if (!known) {
            BackendLog(BackendLogCritical, "Unknown texture format!");
        } else if (!format.Compressed) {
            // Alignment 1 makes GL read rows tightly packed. For example, a 3-texel row of a
            // one-byte format is 3 bytes, where alignment 4 would expect 4. The previous value is
            // restored after the loop.
            GLint savedAlignment = 4;
            m_GL.glGetIntegerv(GL_UNPACK_ALIGNMENT, &savedAlignment);
            m_GL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            for (uint32_t level = 0; level < plan.Levels; ++level) {
                const uint32_t width = MipExtent(desc.Width, level);
                const uint32_t height = MipExtent(desc.Height, level);
                m_GL.glTexImage2D(GL_TEXTURE_2D, GLint(level), GLint(format.InternalFormat), GLsizei(width),
                                  GLsizei(height), 0, format.PixelFormat, format.PixelType, data);
                // The pointer advances only with real data; null data allocates each level without
                // contents.
                if (data)
                    data += MipLevelByteSize(desc, level);
                lastLevel = int32_t(level);
            }
            m_GL.glPixelStorei(GL_UNPACK_ALIGNMENT, savedAlignment);
        } else if (desc.Width == 0 || desc.Height == 0) {
            BackendLog(BackendLogCritical, "Not supported size of textures!");
        } else {
            // Each level passes its MipLevelByteSize as imageSize and advances the data by that
            // amount. The loop stops at the plan's level count, not the descriptor's.
            for (uint32_t level = 0; level < plan.Levels; ++level) {
                const uint32_t width = MipExtent(desc.Width, level);
                const uint32_t height = MipExtent(desc.Height, level);
                const uint64_t bytes = MipLevelByteSize(desc, level);
                m_GL.glCompressedTexImage2D(GL_TEXTURE_2D, GLint(level), format.InternalFormat, GLsizei(width),
                                            GLsizei(height), 0, GLsizei(bytes), data);
                if (data)
                    data += bytes;
                lastLevel = int32_t(level);
            }
        }
        // These are texture-object parameters; a sampler object bound to the unit takes precedence
        // over the filter and wrap settings.
        m_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        m_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        m_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        m_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        m_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // MAX_LEVEL is the last uploaded level, so a compressed chain cut short by PlanUpload is
        // still complete. For example, after levels 0 to 2 it is 2.
        m_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, lastLevel > 0 ? lastLevel : 0);
    }
    // The record is stored and true returned even for an unknown format. Tracked bytes come from
    // the descriptor's full size, not from the planned levels.
    m_Textures[id] = record;
    if (m_TrackMemory)
        m_Memory.Add(GpuResourceKind::Textures, id, desc.ComputeByteSize());
    return true;
}

void OpenGLBackend::DropFramebuffersOf(uint32_t textureId, uint32_t depthStencilId)
{
    // Removal swaps in the last record, so i is not advanced after a removal and record order is
    // not kept. Passing InvalidBackendId for either id disables that side of the match.
    for (size_t i = 0; i < m_Framebuffers.size();) {
        const FramebufferRecord& framebuffer = m_Framebuffers[i];
        const bool uses = (textureId != InvalidBackendId && framebuffer.ColorId == textureId) ||
                          (depthStencilId != InvalidBackendId && framebuffer.DepthStencilId == depthStencilId);
        if (!uses) {
            ++i;
            continue;
        }
        // The cache is reset to the never-bound marker so the next render-target bind is issued
        // again rather than matched against a deleted name, which GL may hand out anew.
        if (m_Cache.Framebuffer == framebuffer.Framebuffer)
            m_Cache.Framebuffer = GLuint(-1);
        m_GL.glDeleteFramebuffers(1, &framebuffer.Framebuffer);
        // The name is deleted through the reference before its slot is overwritten.
        m_Framebuffers[i] = m_Framebuffers.back();
        m_Framebuffers.pop_back();
    }
}

void OpenGLBackend::DestroyTexture(uint32_t id)
{
    auto found = m_Textures.find(id);
    if (found == m_Textures.end())
        return;
    // Every framebuffer that draws into it goes, not only the first.
    DropFramebuffersOf(id, InvalidBackendId);
    // Wrapped names belong to the host and stay alive; only the record and its framebuffers go.
    if (!found->second.HostOwned)
        m_GL.glDeleteTextures(1, &found->second.Name);
    m_Textures.erase(found);
    // Only the slots holding this id are cleared, since no binding changed here.
    for (uint32_t& cached : m_Cache.TextureIds) {
        if (cached == id)
            cached = InvalidBackendId;
    }
    if (m_TrackMemory)
        m_Memory.Remove(GpuResourceKind::Textures, id);
}

void OpenGLBackend::UpdateTexture(uint32_t id, const TextureDesc&, const TextureRegion* regions,
                                  const void** regionData, uint32_t regionCount, bool)
{
    auto found = m_Textures.find(id);
    if (found == m_Textures.end())
        return BackendLog(BackendLogError, "Trying to update non-existent texture!");
    const TextureRecord& texture = found->second;
    const auto pixelFormat = uint32_t(texture.Desc.Format);
    if (pixelFormat == 1)
        BackendLog(BackendLogCritical, "Can't update RGBA16F texture. Not supported");
    GLTextureFormat format;
    // Compressed, unknown and pixel formats 1 and 4 all return before anything is bound. Format 1
    // also logs its own message above.
    if (!FindGLTextureFormat(pixelFormat, format) || format.Compressed || pixelFormat == 1 || pixelFormat == 4)
        return BackendLog(BackendLogCritical, "Update Texture with unsuported format!");
    // Null regions, or null data with a nonzero count, return silently. A count of 0 still binds
    // and restores state without uploading.
    if (!regions || (!regionData && regionCount))
        return;
    // Uploads go to the 2D target: for any other binding they would land in
    // whatever 2D texture the active unit holds.
    if (texture.Target != GL_TEXTURE_2D)
        return BackendLogWithNumber(BackendLogCritical, "Cannot update a multisampled texture: ", int32_t(id));
    m_GL.glBindTexture(texture.Target, texture.Name);
    GLint savedAlignment = 4;
    m_GL.glGetIntegerv(GL_UNPACK_ALIGNMENT, &savedAlignment);
    m_GL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t i = 0; i < regionCount; ++i) {
        // Right and Bottom are exclusive, so a full-width region has Right equal to Width. For
        // example, Left 10, Right 30, Top 0, Bottom 8 updates 20x8 texels at (10, 0). A bad region
        // is skipped and the rest still run.
        const TextureRegion& region = regions[i];
        if (region.Right <= region.Left || region.Bottom <= region.Top || region.Right > texture.Desc.Width ||
            region.Bottom > texture.Desc.Height) {
            BackendLogWithNumber(BackendLogCritical, "Texture update region outside the texture: ", int32_t(id));
            continue;
        }
        const uint32_t width = region.Right - region.Left;
        const uint32_t height = region.Bottom - region.Top;
        // A null entry uploads zeros sized by ComputeSurfaceByteSize for the region. The block is
        // freed at the end of the iteration, after glTexSubImage2D has consumed the client memory.
        ZeroBlock zeros(regionData[i] ? 0 : ComputeSurfaceByteSize(width, height, pixelFormat));
        const void* pixels = regionData[i] ? regionData[i] : zeros.Data();
        if (!pixels) {
            BackendLogWithNumber(BackendLogCritical, "Out of memory for a texture update: ", int32_t(id));
            continue;
        }
        // Only level 0 is updated, with the format's upload layout.
        m_GL.glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(region.Left), GLint(region.Top), GLsizei(width), GLsizei(height),
                             format.PixelFormat, format.PixelType, pixels);
    }
    m_GL.glPixelStorei(GL_UNPACK_ALIGNMENT, savedAlignment);
    // The bind above changed the active unit's texture, so every cached slot is forgotten, even
    // when all regions were skipped.
    for (uint32_t& cached : m_Cache.TextureIds)
        cached = InvalidBackendId;
}

// Copies from the source's level 0 into the destination's level 0 through a temporary framebuffer.
// The float destination is truncated by the GLint cast, so 3.7 becomes 3.
void OpenGLBackend::CopyTexture(uint32_t sourceId, uint32_t destinationId, const TextureRegion& sourceRegion,
                                float destinationX, float destinationY)
{
    auto source = m_Textures.find(sourceId);
    if (source == m_Textures.end())
        return BackendLog(BackendLogCritical, "Unable to find texture to copy!");
    auto destination = m_Textures.find(destinationId);
    if (destination == m_Textures.end())
        return BackendLog(BackendLogCritical, "Unable to find destination texture!");
    // Only textures with MipLevels 0 or 1 may take part.
    if (source->second.Desc.MipLevels > 1 || destination->second.Desc.MipLevels > 1)
        return BackendLog(BackendLogCritical, "Unable to copy textures with multiple mips!");
    GLuint framebuffer = 0;
    m_GL.glGenFramebuffers(1, &framebuffer);
    m_GL.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The source is attached with its own recorded target.
    m_GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source->second.Target, source->second.Name, 0);
    if (m_GL.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        BackendLog(BackendLogCritical, "Framebuffer incomplete!");
    m_GL.glBindTexture(GL_TEXTURE_2D, destination->second.Name);
    m_GL.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, GLint(destinationX), GLint(destinationY), GLint(sourceRegion.Left),
                             GLint(sourceRegion.Top), GLsizei(sourceRegion.Right - sourceRegion.Left),
                             GLsizei(sourceRegion.Bottom - sourceRegion.Top));
    // Leaves the 2D texture and framebuffer bindings at 0 and sets m_Cache.Framebuffer to match,
    // so the next render-target change binds again.
    m_GL.glBindTexture(GL_TEXTURE_2D, 0);
    m_GL.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    m_GL.glDeleteFramebuffers(1, &framebuffer);
    m_Cache.Framebuffer = 0;
    for (uint32_t& cached : m_Cache.TextureIds)
        cached = InvalidBackendId;
}

// Reads level 0 in full into destination, which must hold the whole image in the format's
// read-back layout.
bool OpenGLBackend::ReadTexture(uint32_t id, const TextureRegion& region, void* destination)
{
    auto found = m_Textures.find(id);
    if (found == m_Textures.end()) {
        BackendLog(BackendLogCritical, "Unable to find texture to read!");
        return false;
    }
    const TextureRecord& texture = found->second;
    // Only the full rectangle from (0, 0) to (Width, Height) is accepted.
    if (region.Top != 0 || region.Left != 0 || region.Right != texture.Desc.Width ||
        region.Bottom != texture.Desc.Height) {
        BackendLog(BackendLogCritical, "Cannot read sub image!");
        return false;
    }
    // This also rejects wrapped multisampled render targets, which are recorded with
    // GL_RENDERBUFFER.
    if (texture.Target != GL_TEXTURE_2D) {
        BackendLogWithNumber(BackendLogCritical, "Cannot read a multisampled texture: ", int32_t(id));
        return false;
    }
    GLTextureFormat format;
    // The result is ignored; for an unknown format the read uses the RGBA8 entry the lookup
    // leaves.
    FindGLTextureFormat(uint32_t(texture.Desc.Format), format);
    m_GL.glBindTexture(texture.Target, texture.Name);
    if (format.Compressed) {
        m_GL.glGetCompressedTexImage(texture.Target, 0, destination);
    } else {
        // Rows are packed: the destination holds width x height texels exactly.
        GLint savedAlignment = 4;
        m_GL.glGetIntegerv(GL_PACK_ALIGNMENT, &savedAlignment);
        m_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        m_GL.glGetTexImage(texture.Target, 0, format.PixelFormat, format.PixelType, destination);
        m_GL.glPixelStorei(GL_PACK_ALIGNMENT, savedAlignment);
    }
    for (uint32_t& cached : m_Cache.TextureIds)
        cached = InvalidBackendId;
    return true;
}

// Depth stencils are renderbuffers, always 24-bit depth with 8-bit stencil. SampleCount 0 or 1
// gives single-sample storage.
bool OpenGLBackend::CreateDepthStencilTexture(uint32_t id, const DepthStencilDesc& desc)
{
    if (!m_FunctionsLoaded || desc.Width > MaxTextureExtent || desc.Height > MaxTextureExtent)
        return false;
    DepthStencilRecord record{ 0, false };
    m_GL.glGenRenderbuffers(1, &record.Renderbuffer);
    m_GL.glBindRenderbuffer(GL_RENDERBUFFER, record.Renderbuffer);
    if (desc.SampleCount <= 1)
        m_GL.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(desc.Width), GLsizei(desc.Height));
    else
        m_GL.glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(desc.SampleCount), GL_DEPTH24_STENCIL8,
                                              GLsizei(desc.Width), GLsizei(desc.Height));
    m_DepthStencils[id] = record;
    if (m_TrackMemory) {
        // Four bytes per sample, so 2 samples at 100x50 tracks 40000 bytes. samples is 64-bit, so
        // the product is formed without 32-bit overflow.
        const uint64_t samples = desc.SampleCount ? desc.SampleCount : 1;
        m_Memory.Add(GpuResourceKind::DepthStencils, id, samples * desc.Width * desc.Height * 4);
    }
    return true;
}

void OpenGLBackend::DestroyDepthStencilTexture(uint32_t id)
{
    auto found = m_DepthStencils.find(id);
    if (found == m_DepthStencils.end())
        return;
    // Framebuffers that attach this depth stencil are deleted before its renderbuffer is.
    DropFramebuffersOf(InvalidBackendId, id);
    if (!found->second.HostOwned)
        m_GL.glDeleteRenderbuffers(1, &found->second.Renderbuffer);
    m_DepthStencils.erase(found);
    if (m_TrackMemory)
        m_Memory.Remove(GpuResourceKind::DepthStencils, id);
}

bool OpenGLBackend::CreateSampler(uint32_t id, const SamplerDesc& desc)
{
    if (!m_FunctionsLoaded)
        return false;
    // Filter 0 is nearest, 1 is linear, and 2 adds linear mip blending for minification. Any other
    // value logs and stays nearest.
    GLenum minFilter = GL_NEAREST;
    GLenum magFilter = GL_NEAREST;
    switch (desc.Filter) {
    case 0:
        break;
    case 1:
        minFilter = magFilter = GL_LINEAR;
        break;
    case 2:
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
        magFilter = GL_LINEAR;
        break;
    default:
        BackendLog(BackendLogError, "Invalid sampling filter!");
        BackendLog(BackendLogError, "Invalid sampling filter!");
        break;
    }
    // Unknown address modes log and fall back to clamping.
    auto address = [](uint32_t mode) -> GLenum {
        switch (mode) {
        case 0:
            return GL_REPEAT;
        case 1:
            return GL_MIRRORED_REPEAT;
        case 2:
            return GL_CLAMP_TO_EDGE;
        default:
            BackendLog(BackendLogError, "Invalid sampling address mode!");
            return GL_CLAMP_TO_EDGE;
        }
    };
    GLuint sampler = 0;
    m_GL.glGenSamplers(1, &sampler);
    m_GL.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    m_GL.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
    m_GL.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(address(desc.AddressU)));
    m_GL.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(address(desc.AddressV)));
    // An id that already has a sampler keeps its place and gets the new object. Its cache slots
    // are cleared so a later bind of the id is not taken as already done.
    for (SamplerRecord& existing : m_Samplers) {
        if (existing.Id == id) {
            // Deleting the old object unbinds it from every unit.
            m_GL.glDeleteSamplers(1, &existing.Sampler);
            existing.Sampler = sampler;
            for (uint32_t& cached : m_Cache.SamplerIds) {
                if (cached == id)
                    cached = InvalidBackendId;
            }
            return true;
        }
    }
    m_Samplers.push_back(SamplerRecord{ id, sampler });
    return true;
}

void OpenGLBackend::DestroySampler(uint32_t id)
{
    // Linear search; erase keeps the order of the others. An unknown id does nothing.
    for (size_t i = 0; i < m_Samplers.size(); ++i) {
        if (m_Samplers[i].Id != id)
            continue;
        m_GL.glDeleteSamplers(1, &m_Samplers[i].Sampler);
        m_Samplers.erase(m_Samplers.begin() + std::ptrdiff_t(i));
        for (uint32_t& cached : m_Cache.SamplerIds) {
            if (cached == id)
                cached = InvalidBackendId;
        }
        return;
    }
}

} // namespace mirzel
