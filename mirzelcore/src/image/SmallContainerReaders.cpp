/*
 * Reads PKM and ASTC textures that have a single mip level. Each reader checks the header and
 * refuses sizes the file cannot back, then fills info. Only when pixels is non-null does it copy
 * the data after the header into a library block, returning 0, or -1 when that copy fails.
 */
#include "image/ContainerReading.h"
#include "logging/LibraryLogger.h"

namespace mirzel::containers {
namespace {

using Logging::LibraryLogger;

constexpr uint64_t PkmHeaderBytes = 16;
constexpr uint64_t AstcHeaderBytes = 16;
constexpr uint64_t AstcBlockBytes = 16;

// Indexed by the big-endian format field at byte 6; entry 2 only fills its slot and is refused
// below.
constexpr PixelFormat PkmFormats[] = {
    PixelFormat::ETC1_RGB8,  PixelFormat::ETC2_RGB8, PixelFormat::RGBA8 /* 2: not read */,
    PixelFormat::ETC2_RGBA8, PixelFormat::ETC2_RGB8A1, PixelFormat::EAC_R11,
    PixelFormat::EAC_RG11,   PixelFormat::EAC_R11_Signed, PixelFormat::EAC_RG11_Signed,
};

uint64_t CeilDiv(uint64_t value, uint64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

} // namespace

int ReadPkm(const FileBytes& file, ImageInfo& info, void** pixels)
{
    // Asks for at least one byte beyond the 16-byte header.
    if (!file.Holds(0, PkmHeaderBytes + 1))
        return Refuse("Invalid PKM file!");
    const uint16_t formatValue = file.U16BigEndian(6);
    if (formatValue >= sizeof(PkmFormats) / sizeof(PkmFormats[0]) || formatValue == 2) {
        LibraryLogger::LogError("Unsupported PKM compression format!");
        return -1;
    }
    const PixelFormat format = PkmFormats[formatValue];
    const uint32_t width = file.U16BigEndian(8);
    const uint32_t height = file.U16BigEndian(10);
    if (width == 0 || height == 0 || !file.Holds(PkmHeaderBytes, MipChainBytes(width, height, 1, format)))
        return Refuse("Invalid PKM file!");
    info.Format = format;
    info.MipLevelCount = 1;
    info.Width = int32_t(width);
    info.Height = height;
    if (!pixels)
        return 0;
    *pixels = CopyToLibraryBlock(file.Data() + PkmHeaderBytes, file.Size() - PkmHeaderBytes);
    return *pixels ? 0 : -1;
}

int ReadAstc(const FileBytes& file, ImageInfo& info, void** pixels)
{
    if (!file.Holds(0, AstcHeaderBytes))
        return Refuse("Invalid ASTC file!");
    const uint8_t* header = file.Data();
    const uint32_t blockX = header[4], blockY = header[5], blockZ = header[6];
    const uint32_t width = file.U24(7), height = file.U24(10), depth = file.U24(13);
    int footprint = -1;
    // Every entry is compared, so the last one whose width and height both match decides the
    // footprint.
    for (int i = 0; i < 14; ++i) {
        if (detail::AstcBlocks[i].Width == blockX && detail::AstcBlocks[i].Height == blockY)
            footprint = i;
    }
    if (footprint < 0)
        return Refuse("Invalid ASTC file!");
    if (blockZ != 1)
        return Refuse("Invalid z dimention on astc file. Mirzel do not support astc files with z dimention > 1");
    if (width == 0 || height == 0 || depth == 0)
        return Refuse("Invalid ASTC file!");
    // At most 2^24 blocks per side: the product fits in 64 bits.
    const uint64_t length = CeilDiv(width, blockX) * CeilDiv(height, blockY) * depth * AstcBlockBytes;
    // For 100 x 60 with 6 x 6 blocks: 17 * 10 * 1 * 16 = 2720 bytes.
    if (!file.Holds(AstcHeaderBytes, length))
        return Refuse("Invalid ASTC file!");
    // Relies on the ASTC formats following ASTC_4x4 in the same order as detail::AstcBlocks.
    info.Format = PixelFormat(uint32_t(PixelFormat::ASTC_4x4) + uint32_t(footprint));
    info.MipLevelCount = 1;
    info.Width = int32_t(width);
    info.Height = height;
    info.OriginKind = 1;
    if (!pixels)
        return 0;
    *pixels = CopyToLibraryBlock(file.Data() + AstcHeaderBytes, length);
    return *pixels ? 0 : -1;
}

} // namespace mirzel::containers
