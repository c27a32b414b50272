/*
 * Reads a KTX container holding one ETC1, ETC2 or EAC compressed image, with no mipmaps, array
 * elements or extra faces. The 13 header words after the first 12 bytes are copied into KtxHeader.
 * When the endianness word shows the opposite byte order, every word is swapped. The format comes
 * from InternalFormats. When pixels is non-null, the data after the header, the key-value bytes
 * and one size word is copied to a library block.
 */
#include "image/ContainerReading.h"
#include "logging/LibraryLogger.h"

#include <cstring>

namespace mirzel::containers {
namespace {

using Logging::LibraryLogger;

constexpr uint32_t HeaderBytes = 64;
constexpr uint32_t HeaderWords = 13; // from the endianness word on
constexpr uint32_t SameEndianness = 0x04030201;
constexpr uint32_t SwappedEndianness = 0x01020304;

struct KtxHeader {
    uint32_t Endianness, GlType, GlTypeSize, GlFormat, GlInternalFormat, GlBaseInternalFormat;
    uint32_t PixelWidth, PixelHeight, PixelDepth, ArrayElements, Faces, MipLevels, KeyValueBytes;
};
// The memcpy and the swap loop both treat the header as exactly 13 packed words.
static_assert(sizeof(KtxHeader) == HeaderWords * 4);

constexpr FormatMapping InternalFormats[] = {
    {36196, PixelFormat::ETC1_RGB8},     {37492, PixelFormat::ETC2_RGB8},      {37496, PixelFormat::ETC2_RGBA8},
    {37494, PixelFormat::ETC2_RGB8A1},   {37488, PixelFormat::EAC_R11},        {37490, PixelFormat::EAC_RG11},
    {37489, PixelFormat::EAC_R11_Signed}, {37491, PixelFormat::EAC_RG11_Signed}, {37493, PixelFormat::ETC2_SRGB8},
    {37495, PixelFormat::ETC2_SRGB8A1},  {37497, PixelFormat::ETC2_SRGB8_A8},
};

uint32_t RoundUpToFour(uint32_t value)
{
    // Rounds a side up to whole 4-pixel blocks: 5 becomes 8 and 8 stays 8. Values above 0xFFFFFFFC
    // are clamped so the addition cannot wrap to zero.
    return value > 0xFFFFFFFCu ? 0xFFFFFFFCu : (value + 3u) & ~3u;
}

} // namespace

int ReadKtx(const FileBytes& file, ImageInfo& info, void** pixels)
{
    // More bytes than the header itself are required, so a file that stops at the header is
    // refused.
    if (!file.Holds(0, HeaderBytes + 1))
        return Refuse("Invalid KTX file!");
    KtxHeader header;
    std::memcpy(&header, file.Data() + 12, sizeof(header));
    // A file written in the other byte order shows its endianness word as this value, so all 13
    // words are swapped, that word included.
    if (header.Endianness == SwappedEndianness) {
        auto* words = reinterpret_cast<uint32_t*>(&header);
        for (uint32_t i = 0; i < HeaderWords; ++i)
            words[i] = ByteSwap32(words[i]);
    } else if (header.Endianness != SameEndianness) {
        LibraryLogger::LogError("Invalid endianness value in KTX image");
        return -1;
    }
    if (header.GlType != 0 || header.GlTypeSize != 1 || header.GlFormat != 0 || header.ArrayElements != 0 ||
        header.Faces != 1 || header.MipLevels != 1) {
        LibraryLogger::LogError("Not supported KTX, only ETC1 ETC2 compression with no mipmaps is supported!");
        return -1;
    }
    PixelFormat format;
    if (!MapContainerFormat(InternalFormats, header.GlInternalFormat, format)) {
        LibraryLogger::LogError("Unsupported KTX compression format!");
        return -1;
    }
    const uint32_t width = RoundUpToFour(header.PixelWidth);
    const uint32_t height = RoundUpToFour(header.PixelHeight);
    // A zero side passes through RoundUpToFour unchanged and is refused here, as is a width beyond
    // the int32_t range.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu)
        return Refuse("Invalid KTX file!");
    // Header, key-value data and the image-size word come before the blocks.
    const uint64_t dataStart = uint64_t(HeaderBytes) + 4 + header.KeyValueBytes;
    if (!file.Holds(dataStart, MipChainBytes(width, height, 1, format)))
        return Refuse("Invalid KTX file!");
    info.Format = format;
    info.MipLevelCount = 1;
    info.Width = int32_t(width);
    info.Height = height;
    if (!pixels)
        return 0;
    *pixels = CopyToLibraryBlock(file.Data() + dataStart, file.Size() - dataStart);
    return *pixels ? 0 : -1;
}

} // namespace mirzel::containers
