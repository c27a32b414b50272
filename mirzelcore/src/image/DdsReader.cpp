/*
 * Reads a DDS file into an ImageInfo and, on request, one library block holding its mip chain.
 * ReadDds validates the fixed header, then takes the DXGI number either from the DX10 or console
 * extension or from the legacy pixel-format block via LegacyDxgiFormat. DxgiTable maps that number
 * to a PixelFormat. The sides and mip count are then checked and the info filled before any pixels
 * are touched, so an info-only call stops there. Pixel data starts right after whichever header
 * was used and is copied whole; B8G8R8A8 data is swapped to RGBA order on the way.
 */
#include "image/ContainerReading.h"
#include "image/DdsLegacyFormat.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace mirzel::containers {
namespace {

using Logging::LibraryLogger;

// Offsets where pixel data starts after the legacy header, after the DX10 extension and after the
// console extension.
constexpr uint64_t LegacyHeaderEnd = 128;
constexpr uint64_t Dx10HeaderEnd = 148;
constexpr uint64_t ConsoleHeaderEnd = 164;
constexpr uint32_t HeaderFlagVolume = 0x800000;
constexpr uint32_t Caps2CubeMap = 0x200;
constexpr uint32_t ResourceDimension2D = 3;

// Several DXGI numbers share a PixelFormat. A number absent here, such as 88 or 24 from the legacy
// translation, is refused as unsupported.
constexpr FormatMapping DxgiTable[] = {
    {2, PixelFormat::RGBA32F}, {10, PixelFormat::RGBA16F}, {27, PixelFormat::RGBA8}, {28, PixelFormat::RGBA8},
    {29, PixelFormat::RGBA8},  {31, PixelFormat::RGBA8},   {56, PixelFormat::R16},   {61, PixelFormat::R8},
    {65, PixelFormat::R8},     {70, PixelFormat::BC1},     {71, PixelFormat::BC1},   {73, PixelFormat::BC2},
    {74, PixelFormat::BC2},    {76, PixelFormat::BC3},     {77, PixelFormat::BC3},   {79, PixelFormat::BC4},
    {80, PixelFormat::BC4},    {82, PixelFormat::BC5},     {83, PixelFormat::BC5},   {87, PixelFormat::RGBA8},
    {94, PixelFormat::BC6H},   {95, PixelFormat::BC6H},    {96, PixelFormat::BC6H},  {97, PixelFormat::BC7},
    {98, PixelFormat::BC7},    {99, PixelFormat::BC7},
};
constexpr uint32_t DxgiB8G8R8A8 = 87;

bool IsCompressed(PixelFormat format)
{
    // Block-compressed formats are the ones whose block is wider than one texel.
    return GetPixelFormatBlock(uint32_t(format)).Width > 1;
}

int Invalid()
{
    return Refuse("Invalid DDS file!");
}

// Copies RGBA8 texels from BGRA8 ones.
int CopySwappingRedAndBlue(const uint8_t* source, uint64_t length, const ImageInfo& info, void** pixels)
{
    if (IsCompressed(info.Format)) {
        LibraryLogger::LogError("Only uncompressed formats can be flipped!");
        return -1;
    }
    // The data must hold at least the top level as 4-byte texels.
    if (length < uint64_t(uint32_t(info.Width)) * info.Height * 4) {
        LibraryLogger::LogError("Image width and height are larger than the total image size!");
        return -1;
    }
    if (length > std::numeric_limits<size_t>::max())
        return Invalid();
    auto* block = static_cast<uint8_t*>(LibraryAllocate(size_t(length), alignof(std::max_align_t)));
    if (!block) {
        LibraryLogger::LogAllocationFailure();
        return -1;
    }
    // Swaps bytes 0 and 2 of every 4-byte texel across the whole length, every mip level included.
    for (uint64_t i = 0; i + 4 <= length; i += 4) {
        block[i] = source[i + 2];
        block[i + 1] = source[i + 1];
        block[i + 2] = source[i];
        block[i + 3] = source[i + 3];
    }
    *pixels = block;
    return 0;
}

} // namespace

int ReadDds(const FileBytes& file, ImageInfo& info, void** pixels)
{
    // Every legacy field read below, the last at offset 112, lies inside the first 128 bytes, so
    // this one check covers them all.
    if (!file.Holds(0, LegacyHeaderEnd))
        return Invalid();
    // The header and pixel-format size fields must hold 124 and 32.
    if (file.U32(4) != 124 || file.U32(76) != 32)
        return Invalid();

    const uint32_t headerFlags = file.U32(8);
    const uint32_t height = file.U32(12);
    const uint32_t width = file.U32(16);
    const uint32_t mipCount = file.U32(28);
    DdsPixelFormat pixelFormat;
    pixelFormat.Flags = file.U32(80);
    pixelFormat.FourCC = file.U32(84);
    pixelFormat.BitCount = file.U32(88);
    pixelFormat.RedMask = file.U32(92);
    pixelFormat.GreenMask = file.U32(96);
    pixelFormat.BlueMask = file.U32(100);
    pixelFormat.AlphaMask = file.U32(104);
    const uint32_t caps2 = file.U32(112);

    const bool dx10 = pixelFormat.FourCC == MakeFourCC('D', 'X', '1', '0');
    const bool console = pixelFormat.FourCC == MakeFourCC('X', 'B', 'O', 'X');
    uint64_t dataStart = LegacyHeaderEnd;
    uint32_t dxgi = 0;
    uint32_t consoleDataSize = 0;
    if (dx10 || console) {
        // The extension holds the DXGI number at 128; the console extension adds layout fields at
        // 148 to 156, so it ends at 164.
        dataStart = console ? ConsoleHeaderEnd : Dx10HeaderEnd;
        if (!file.Holds(0, dataStart))
            return Invalid();
        dxgi = file.U32(128);
        if (console) {
            info.TileMode = int16_t(file.U32(148));
            info.BaseAlignment = int16_t(file.U32(152));
            info.Flags |= ImageInfo::ConsoleLayoutSet;
            consoleDataSize = file.U32(156);
        }
        // Only 2D resources are read from an extension header.
        if (file.U32(132) != ResourceDimension2D) {
            LibraryLogger::LogError("Unsupported resource dimension in DDS file!");
            return -1;
        }
        // The low three bits hold the alpha mode; values 2 and 3 mark the data as premultiplied.
        const uint32_t alphaMode = file.U32(144) & 7u;
        if (alphaMode == 2 || alphaMode == 3)
            info.Flags |= ImageInfo::Premultiplied;
    } else {
        if (pixelFormat.FourCC == MakeFourCC('D', 'X', 'T', '2') || pixelFormat.FourCC == MakeFourCC('D', 'X', 'T', '4'))
            info.Flags |= ImageInfo::Premultiplied;
        // Volume and cube textures are refused here only on the legacy path; the extension path
        // relies on the resource-dimension check.
        if ((headerFlags & HeaderFlagVolume) || (caps2 & Caps2CubeMap)) {
            LibraryLogger::LogError("Only plain texture 2D are supported in DDS files!");
            return -1;
        }
        dxgi = LegacyDxgiFormat(pixelFormat);
    }

    PixelFormat format;
    if (!MapContainerFormat(DxgiTable, dxgi, format)) {
        LibraryLogger::LogError("Unsupported info.Format in DDS file!");
        return -1;
    }
    // Negative sides and mips past the full chain are header faults.
    if (width > uint32_t(std::numeric_limits<int32_t>::max()) || height > uint32_t(std::numeric_limits<int32_t>::max()))
        return Invalid();
    // A mip count of 0 means one level. The chain check is skipped when a side is zero: 256 x 256
    // allows 9 levels, so a count of 10 is refused.
    const uint32_t levels = mipCount == 0 ? 1 : mipCount;
    if (width != 0 && height != 0 && levels > FullMipChain(width, height))
        return Invalid();
    info.Format = format;
    info.MipLevelCount = uint16_t(levels);
    info.Width = int32_t(width);
    info.Height = height;
    // An info-only call succeeds here, even for a zero-sized image that the pixel path refuses.
    if (!pixels)
        return 0;

    if (width == 0 || height == 0) {
        LibraryLogger::LogError("DDS images with zero size are not supported!");
        return -1;
    }
    uint64_t length = MipChainBytes(width, height, levels, format);
    // Compressed console data is copied at the size its header gives, not the computed chain
    // length.
    if (console && IsCompressed(format)) {
        // The console layout may pad its data, never hold less than the chain.
        if (consoleDataSize < length)
            return Invalid();
        length = consoleDataSize;
    }
    // A length saturated by MipChainBytes fails this check.
    if (!file.Holds(dataStart, length))
        return Invalid();
    // B8G8R8A8 maps to RGBA8, so its red and blue bytes are swapped while copying.
    if (dxgi == DxgiB8G8R8A8)
        return CopySwappingRedAndBlue(file.Data() + dataStart, length, info, pixels);
    *pixels = CopyToLibraryBlock(file.Data() + dataStart, length);
    return *pixels ? 0 : -1;
}

} // namespace mirzel::containers
