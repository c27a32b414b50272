/*
 * Reads a KTX2 container that holds a single 2D texture in one of the formats VkFormats maps, with
 * one face and no layers. It returns the image information and, when pixels is non-null, all mip
 * levels joined into one library block. ReadHeader fetches the fixed header fields. CheckIndex
 * validates the descriptor, key-value and global-data regions. ReadKtx2 then checks each level's
 * index entry against the size ComputeSurfaceByteSize gives for that level, before anything is
 * allocated or copied.
 */
#include "image/ContainerReading.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace mirzel::containers {
namespace {

using Logging::LibraryLogger;

// The level index begins right after the fixed header. Each entry is 24 bytes, and only its first
// two 64-bit words, offset and length, are read.
constexpr uint64_t LevelIndexStart = 80;
constexpr uint64_t LevelIndexEntryBytes = 24;

constexpr FormatMapping VkFormats[] = {
    {9, PixelFormat::R8},     {37, PixelFormat::RGBA8},  {70, PixelFormat::R16},  {97, PixelFormat::RGBA16F},
    {109, PixelFormat::RGBA32F}, {133, PixelFormat::BC1}, {135, PixelFormat::BC2}, {137, PixelFormat::BC3},
    {139, PixelFormat::BC4},  {141, PixelFormat::BC5},   {144, PixelFormat::BC6H}, {145, PixelFormat::BC7},
};

struct Ktx2Header {
    uint32_t VkFormat, TypeSize, PixelWidth, PixelHeight, PixelDepth, LayerCount, FaceCount, LevelCount,
        Supercompression;
    uint32_t DfdOffset, DfdLength, KvdOffset, KvdLength;
    uint64_t SgdOffset, SgdLength;
};

Ktx2Header ReadHeader(const FileBytes& file)
{
    Ktx2Header h;
    // Thirteen 32-bit fields are read in order from offset 12. They end at 64, where the two
    // 64-bit global-data fields begin.
    uint32_t* words[] = {&h.VkFormat,   &h.TypeSize,   &h.PixelWidth,       &h.PixelHeight, &h.PixelDepth,
                         &h.LayerCount, &h.FaceCount,  &h.LevelCount,       &h.Supercompression,
                         &h.DfdOffset,  &h.DfdLength,  &h.KvdOffset,        &h.KvdLength};
    uint64_t offset = 12;
    for (uint32_t* word : words) {
        *word = file.U32(offset);
        offset += 4;
    }
    h.SgdOffset = file.U64(64);
    h.SgdLength = file.U64(72);
    return h;
}

// The index checks, always in this order: each offset rule, the global-data
// rule, the descriptor's own size, then every region inside the file.
int CheckIndex(const FileBytes& file, const Ktx2Header& h, uint32_t levels)
{
    if (h.KvdLength == 0 && h.KvdOffset != 0)
        return Refuse("kvdByteOffset must be 0 when kvdByteLength is 0!");
    if (h.SgdLength == 0 && h.SgdOffset != 0)
        return Refuse("SgdByteOffset must be 0 when SgdByteLength is 0!");
    // Any nonzero global-data length is refused here, so together with the rule above only a zero
    // offset with a zero length passes.
    if (h.SgdLength != 0)
        return Refuse("For Supercompression Schemes that don't have Global Data Format SgdByteLength must be 0!");
    if (!file.Holds(LevelIndexStart, uint64_t(levels) * LevelIndexEntryBytes) ||
        !file.Holds(h.DfdOffset, h.DfdLength) || !file.Holds(h.KvdOffset, h.KvdLength))
        return Refuse("The file is invalid!");
    // The length must be at least 4 so that the descriptor's first word, which holds its total
    // size, lies inside the region Holds has just checked.
    if (h.DfdLength < 4 || file.U32(h.DfdOffset) != h.DfdLength)
        return Refuse("dfdByteLength must equal dfdTotalSize!");
    return 0;
}

} // namespace

int ReadKtx2(const FileBytes& file, ImageInfo& info, void** pixels)
{
    if (!file.Holds(0, LevelIndexStart))
        return Refuse("The file is invalid!");
    const Ktx2Header h = ReadHeader(file);
    if (h.PixelWidth == 0 || h.PixelHeight == 0 || h.PixelDepth != 0 || h.LayerCount != 0 || h.FaceCount != 1)
        return Refuse("Only 2D texture types are supported!");
    // A level count of 0 is read as one level, but only for formats whose block is one pixel wide;
    // block-compressed formats refuse it below.
    const uint32_t levels = h.LevelCount == 0 ? 1 : h.LevelCount;

    PixelFormat format;
    if (!MapContainerFormat(VkFormats, h.VkFormat, format))
        return Refuse("Unsupported KTX2 compression format!");
    if (GetPixelFormatBlock(uint32_t(format)).Width > 1) {
        if (h.LevelCount == 0)
            return Refuse("Level Count 0 is not allowed for block-compressed formats!");
        if (h.TypeSize != 1)
            return Refuse("For formats whose Vulkan names have the suffix _BLOCK typesize must equal 1!");
    }
    // No supercompression scheme is decoded: a host's file that uses one gets
    // this refusal, by the container's own wording.
    if (h.Supercompression != 0)
        return Refuse("KTX2 Supercompression is not supported yet!");
    if (CheckIndex(file, h, levels) != 0)
        return -1;
    // The width is later stored as int32_t, hence the upper bound. The level count may not exceed
    // the full chain FullMipChain gives for the base size.
    if (h.PixelWidth > 0x7FFFFFFFu || levels > FullMipChain(h.PixelWidth, h.PixelHeight))
        return Refuse("The file is invalid!");

    // Each level must lie in the file and hold exactly its surface, so that
    // the levels joined give the chain the image information describes.
    uint64_t total = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint64_t entry = LevelIndexStart + uint64_t(level) * LevelIndexEntryBytes;
        const uint64_t offset = file.U64(entry);
        const uint64_t length = file.U64(entry + 8);
        // Each side halves per level and never drops below 1. A width of 100 gives 50 at level 1,
        // 12 at level 3 and 1 from level 6 on.
        const uint64_t expected = ComputeSurfaceByteSize(h.PixelWidth >> level ? h.PixelWidth >> level : 1,
                                                         h.PixelHeight >> level ? h.PixelHeight >> level : 1,
                                                         uint32_t(format));
        if (!file.Holds(offset, length) || length != expected)
            return Refuse("The file is invalid!");
        total += length; // bounded by the file size per level, at most 32 levels
    }
    info.Format = format;
    info.MipLevelCount = uint16_t(levels);
    info.Width = int32_t(h.PixelWidth);
    info.Height = h.PixelHeight;
    // A null pixels pointer asks only for the information, which is already filled in.
    if (!pixels)
        return 0;
    // Where size_t is 32 bits, the joined levels might not fit an allocation size.
    if (total > std::numeric_limits<size_t>::max())
        return Refuse("The file is invalid!");
    auto* block = static_cast<uint8_t*>(LibraryAllocate(size_t(total), alignof(std::max_align_t)));
    if (!block) {
        LibraryLogger::LogAllocationFailure();
        return -1;
    }
    uint64_t written = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint64_t entry = LevelIndexStart + uint64_t(level) * LevelIndexEntryBytes;
        const uint64_t length = file.U64(entry + 8);
        // Levels are copied in index order, each one right after the last. The copy reuses the
        // entries the first loop already checked, so no bound is checked again here.
        std::memcpy(block + written, file.Data() + file.U64(entry), size_t(length));
        written += length;
    }
    *pixels = block;
    return 0;
}

} // namespace mirzel::containers
