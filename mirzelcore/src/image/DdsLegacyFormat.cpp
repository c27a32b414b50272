/*
 * Translates the legacy pixel-format block of a DDS header into a DXGI format number, with 0 for
 * none. LegacyDxgiFormat tests the flag bits in a fixed order: RGB, luminance, alpha, bump, then
 * FourCC. The first flag set picks the table, so a block flagged RGB with unknown masks yields 0
 * even when it also carries a FourCC. Mask layouts must match exactly, zero masks included.
 */
#include "image/DdsLegacyFormat.h"

namespace mirzel::containers {
namespace {

constexpr uint32_t PixelFlagAlpha = 0x2;
constexpr uint32_t PixelFlagFourCC = 0x4;
constexpr uint32_t PixelFlagRgb = 0x40;
constexpr uint32_t PixelFlagLuminance = 0x20000;
constexpr uint32_t PixelFlagBumpDuDv = 0x80000;

// Exact comparison, so B8G8R8X8 and B8G8R8A8 differ only by the alpha mask being 0.
bool Masks(const DdsPixelFormat& f, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return f.RedMask == r && f.GreenMask == g && f.BlueMask == b && f.AlphaMask == a;
}

uint32_t RgbFormat(const DdsPixelFormat& f)
{
    // Only 32- and 16-bit RGB layouts are recognised; any other bit count gives 0.
    switch (f.BitCount) {
    case 32:
        if (Masks(f, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000))
            return 28; // R8G8B8A8_UNORM
        if (Masks(f, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000))
            return 87; // B8G8R8A8_UNORM
        if (Masks(f, 0x00FF0000, 0x0000FF00, 0x000000FF, 0))
            return 88; // B8G8R8X8_UNORM
        if (Masks(f, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000))
            return 24; // R10G10B10A2_UNORM, masks as the old writers stored them
        if (Masks(f, 0x0000FFFF, 0xFFFF0000, 0, 0))
            return 35; // R16G16_UNORM
        if (Masks(f, 0xFFFFFFFF, 0, 0, 0))
            return 41; // R32_FLOAT
        return 0;
    case 16:
        if (Masks(f, 0x7C00, 0x03E0, 0x001F, 0x8000))
            return 86; // B5G5R5A1_UNORM
        if (Masks(f, 0xF800, 0x07E0, 0x001F, 0))
            return 85; // B5G6R5_UNORM
        if (Masks(f, 0x0F00, 0x00F0, 0x000F, 0xF000))
            return 115; // B4G4R4A4_UNORM
        return 0;
    default:
        return 0;
    }
}

uint32_t LuminanceFormat(const DdsPixelFormat& f)
{
    if (f.BitCount == 8 && Masks(f, 0xFF, 0, 0, 0))
        return 61; // R8_UNORM
    if (f.BitCount == 16 && Masks(f, 0xFFFF, 0, 0, 0))
        return 56; // R16_UNORM
    // A luminance block with an alpha mask in the high byte maps to a two-channel format.
    if (f.BitCount == 16 && Masks(f, 0x00FF, 0, 0, 0xFF00))
        return 49; // R8G8_UNORM
    return 0;
}

uint32_t BumpFormat(const DdsPixelFormat& f)
{
    if (f.BitCount == 16 && Masks(f, 0x00FF, 0xFF00, 0, 0))
        return 51; // R8G8_SNORM
    if (f.BitCount == 32 && Masks(f, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000))
        return 31; // R8G8B8A8_SNORM
    if (f.BitCount == 32 && Masks(f, 0x0000FFFF, 0xFFFF0000, 0, 0))
        return 37; // R16G16_SNORM
    return 0;
}

// Linear search. Character codes are packed by MakeFourCC, and the numeric entries are compared
// against the same field, so either form can match.
uint32_t FourCCFormat(uint32_t fourCC)
{
    struct Entry {
        uint32_t FourCC;
        uint32_t Dxgi;
    };
    // DXT2 shares its number with DXT3, and DXT4 with DXT5; the reader tells the premultiplied
    // ones apart by their FourCC, not this table.
    static constexpr Entry Table[] = {
        {MakeFourCC('D', 'X', 'T', '1'), 71}, {MakeFourCC('D', 'X', 'T', '2'), 74}, {MakeFourCC('D', 'X', 'T', '3'), 74},
        {MakeFourCC('D', 'X', 'T', '4'), 77}, {MakeFourCC('D', 'X', 'T', '5'), 77}, {MakeFourCC('A', 'T', 'I', '1'), 80},
        {MakeFourCC('B', 'C', '4', 'U'), 80}, {MakeFourCC('B', 'C', '4', 'S'), 81}, {MakeFourCC('A', 'T', 'I', '2'), 83},
        {MakeFourCC('B', 'C', '5', 'U'), 83}, {MakeFourCC('B', 'C', '5', 'S'), 84}, {MakeFourCC('R', 'G', 'B', 'G'), 68},
        {MakeFourCC('G', 'R', 'G', 'B'), 69}, {MakeFourCC('Y', 'U', 'Y', '2'), 107},
        // Numeric codes of the old Direct3D format enumeration.
        {36, 11}, {110, 13}, {111, 54}, {112, 34}, {113, 10}, {114, 41}, {115, 16}, {116, 2},
    };
    for (const Entry& entry : Table) {
        if (entry.FourCC == fourCC)
            return entry.Dxgi;
    }
    return 0;
}

} // namespace

uint32_t LegacyDxgiFormat(const DdsPixelFormat& format)
{
    if (format.Flags & PixelFlagRgb)
        return RgbFormat(format);
    if (format.Flags & PixelFlagLuminance)
        return LuminanceFormat(format);
    // Alpha-only blocks are accepted only at 8 bits.
    if (format.Flags & PixelFlagAlpha)
        return format.BitCount == 8 ? 65 : 0; // A8_UNORM
    if (format.Flags & PixelFlagBumpDuDv)
        return BumpFormat(format);
    if (format.Flags & PixelFlagFourCC)
        return FourCCFormat(format.FourCC);
    return 0;
}

} // namespace mirzel::containers
