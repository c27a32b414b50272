// Texture creation of the OpenGL window renderer. Texel data hold every mip
// level in order, level i being max(1, extent >> i) in whole blocks, the
// layout the back ends share.
#include "renderers/gl/RendererGL.h"

#include "common/TextureLevels.h"
#include "gl/GLLoader.h"
#include "gl/GLTextureFormats.h"
#include "logging/Log.h"
#include "renderers/gl/TexturesGL.h"

#include <mirzel/PixelFormat.h>

#include <cstdio>

namespace openglb {

namespace {
// Compressed levels below this size in either direction are not uploaded,
// nor any after them; level 0 always is.
constexpr uint32_t SmallestCompressedLevel = 64;

// Uploads desc.MipCount levels (0 counts as 1) from one packed buffer, moving on by each level's
// byte size. It returns the index of the last level uploaded, or -1 when none. Example: a
// compressed 256x128 texture with four levels uploads 256x128 and 128x64, then stops at 64x32
// because 32 < 64, returning 1.
int32_t UploadLevels(const mirzel::GLFunctions& gl, const RendererTextureDesc& desc,
                     const mirzel::GLTextureFormat& format, const uint8_t* data)
{
    mirzel::TextureDesc layout;
    layout.Width = desc.Width;
    layout.Height = desc.Height;
    layout.Format = static_cast<mirzel::PixelFormat>(desc.Format);
    const uint32_t levels = desc.MipCount ? desc.MipCount : 1;
    int32_t lastLevel = -1;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t width = mirzel::MipExtent(desc.Width, level);
        const uint32_t height = mirzel::MipExtent(desc.Height, level);
        const uint64_t bytes = mirzel::MipLevelByteSize(layout, level);
        if (format.Compressed) {
            // Stops at the first level past 0 that is too small in either direction; later levels
            // are smaller still, so none of them are sent.
            if (level > 0 && (width < SmallestCompressedLevel || height < SmallestCompressedLevel))
                break;
            gl.glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), format.InternalFormat,
                                      static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                                      static_cast<GLsizei>(bytes), data);
        } else {
            gl.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(format.InternalFormat),
                            static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, format.PixelFormat,
                            format.PixelType, data);
        }
        // With no pixel data each call only allocates storage, so the pointer stays null.
        if (data)
            data += bytes;
        lastLevel = static_cast<int32_t>(level);
    }
    return lastLevel;
}
} // namespace

// Returns a texture even for an unknown format. It then has a name and filtering and allows one
// level, but has no storage. Render targets also get a framebuffer with the texture attached at
// level 0.
ITexture* RendererGL::CreateTexture(const RendererTextureDesc& desc, const void* pixels)
{
    const mirzel::GLFunctions& gl = GL();
    auto* texture = new ITextureGL(desc);
    gl.glGenTextures(1, &texture->Texture);
    // Other textures keep Framebuffer at NoFramebuffer.
    if (desc.RenderTarget)
        gl.glGenFramebuffers(1, &texture->Framebuffer);
    gl.glBindTexture(GL_TEXTURE_2D, texture->Texture);

    mirzel::GLTextureFormat format{};
    // The window renderer's table ends at 52 (RGBA 8-bit sRGB, uploaded like RGBA8).
    constexpr uint32_t LastWindowFormat = 52;
    const bool known = desc.Format <= LastWindowFormat && mirzel::FindGLTextureFormat(desc.Format, format);
    if (!known)
        std::fputs("Unsupported Pixel format!\n", stderr);

    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    const mirzel::PixelFormatBlock block = mirzel::GetPixelFormatBlock(desc.Format);
    int32_t lastLevel = -1;
    // A zero block width is treated as an unknown format, so nothing is uploaded.
    if (!known || block.Width == 0) {
        LogError("Unknown texture format!");
    } else {
        // Row lengths of the caller's data are packed.
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        lastLevel = UploadLevels(gl, desc, format, static_cast<const uint8_t*>(pixels));
    }
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Limits sampling to the levels actually uploaded; -1 and 0 both give a maximum of 0.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, lastLevel > 0 ? lastLevel : 0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);

    if (desc.RenderTarget) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, texture->Framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->Texture, 0);
        // Leaves framebuffer 0 bound afterwards, just as the texture binding is left at 0 above.
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return texture;
}

} // namespace openglb
