/*
 * Translates the back end's pixel-format numbers into the OpenGL internal format, upload format
 * and type used to create and fill textures. Formats 0 to 4 and 51 to 53 are uncompressed and
 * listed case by case, while 5 to 50 index a table of compressed formats in order.
 */
#include "gl/GLTextureFormats.h"

namespace mirzel {

namespace {
// Holds one GL enum per compressed pixel format, starting at pixel format 5; order matters, since
// an entry's position plus 5 is its pixel-format number.
constexpr GLenum CompressedFormats[] = {
    GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
    GL_COMPRESSED_RED_RGTC1,
    GL_COMPRESSED_RG_RGTC2,
    GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT,
    GL_COMPRESSED_RGBA_BPTC_UNORM,
    GL_ETC1_RGB8_OES,
    GL_COMPRESSED_RGB8_ETC2,
    GL_COMPRESSED_RGBA8_ETC2_EAC,
    GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
    GL_COMPRESSED_R11_EAC,
    GL_COMPRESSED_RG11_EAC,
    GL_COMPRESSED_SIGNED_R11_EAC,
    GL_COMPRESSED_SIGNED_RG11_EAC,
    GL_COMPRESSED_SRGB8_ETC2,
    GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2,
    GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC,
    GL_COMPRESSED_RGBA_ASTC_4x4_KHR,
    GL_COMPRESSED_RGBA_ASTC_5x4_KHR,
    GL_COMPRESSED_RGBA_ASTC_5x5_KHR,
    GL_COMPRESSED_RGBA_ASTC_6x5_KHR,
    GL_COMPRESSED_RGBA_ASTC_6x6_KHR,
    GL_COMPRESSED_RGBA_ASTC_8x5_KHR,
    GL_COMPRESSED_RGBA_ASTC_8x6_KHR,
    GL_COMPRESSED_RGBA_ASTC_8x8_KHR,
    GL_COMPRESSED_RGBA_ASTC_10x5_KHR,
    GL_COMPRESSED_RGBA_ASTC_10x6_KHR,
    GL_COMPRESSED_RGBA_ASTC_10x8_KHR,
    GL_COMPRESSED_RGBA_ASTC_10x10_KHR,
    GL_COMPRESSED_RGBA_ASTC_12x10_KHR,
    GL_COMPRESSED_RGBA_ASTC_12x12_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x4_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x5_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x5_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x6_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x5_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x6_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x8_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x10_KHR,
    GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR,
};
// Ties the table to the 5-to-50 range tested below, which needs exactly 46 entries.
static_assert(sizeof(CompressedFormats) / sizeof(CompressedFormats[0]) == 46);
} // namespace

bool FindGLTextureFormat(uint32_t pixelFormat, GLTextureFormat& format)
{
    switch (pixelFormat) {
    case 0:
        format = { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false };
        return true;
    case 1:
        format = { GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false };
        return true;
    case 2:
        format = { GL_RGBA32F, GL_RGBA, GL_FLOAT, false };
        return true;
    case 3:
        format = { GL_R8, GL_RED, GL_UNSIGNED_BYTE, false };
        return true;
    case 4:
        format = { GL_R16, GL_RED, GL_UNSIGNED_SHORT, false };
        return true;
    case 51:
        format = { GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, false };
        return true;
    case 52:
        format = { GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false };
        return true;
    case 53:
        // Stores the texture as GL_RGBA but uploads bytes in BGRA order, so GL swaps red and blue
        // on upload.
        format = { GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, false };
        return true;
    default:
        break;
    }
    if (pixelFormat >= 5 && pixelFormat <= 50) {
        // For example, 12 reads entry 7, GL_ETC1_RGB8_OES.
        const GLenum internal = CompressedFormats[pixelFormat - 5];
        // Compressed formats put the same enum in both format positions, with type 0 and the last
        // field set, since compressed uploads take no separate format or type.
        format = { internal, internal, 0, true };
        return true;
    }
    // Unknown values still get a usable RGBA8 description, but the false result tells the caller
    // the format was not recognised.
    format = { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false };
    return false;
}

} // namespace mirzel
