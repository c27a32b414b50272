#pragma once

#include "gl/GLHeaders.h"

#include <cstdint>

namespace mirzel {

// How a PixelFormat is stored and moved on OpenGL. Shared with the OpenGL
// window renderer.
struct GLTextureFormat {
    GLenum InternalFormat;
    GLenum PixelFormat; // upload and read-back layout; the internal format for compressed ones
    GLenum PixelType;   // 0 for compressed formats
    bool Compressed;
};

// False (with the RGBA8 entry in `format`) for values outside the table.
bool FindGLTextureFormat(uint32_t pixelFormat, GLTextureFormat& format);

} // namespace mirzel
