/*
 * Shared helpers for the compressed-container readers, plus the entry points that pick and run
 * one. DetectContainer compares the leading bytes with each container's magic. ReadContainer
 * clears the outputs, wraps the data in a FileBytes view and hands it to the reader for that kind,
 * which returns 0 or -1. The helpers read header fields, size mip chains and copy pixel data into
 * library blocks.
 */
#include "image/CompressedContainers.h"

#include "image/ContainerReading.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace mirzel {
namespace containers {

uint32_t FileBytes::U32(uint64_t offset) const
{
    uint32_t value;
    // memcpy avoids an unaligned load; the value stays in host byte order, unswapped.
    std::memcpy(&value, m_Data + offset, sizeof(value));
    return value;
}

uint64_t FileBytes::U64(uint64_t offset) const
{
    uint64_t value;
    std::memcpy(&value, m_Data + offset, sizeof(value));
    return value;
}

uint16_t FileBytes::U16BigEndian(uint64_t offset) const
{
    // Most significant byte first: bytes 0x01 0x02 give 0x0102.
    return uint16_t((uint32_t(m_Data[offset]) << 8) | m_Data[offset + 1]);
}

uint32_t FileBytes::U24(uint64_t offset) const
{
    // Three bytes, least significant first.
    return uint32_t(m_Data[offset]) | (uint32_t(m_Data[offset + 1]) << 8) | (uint32_t(m_Data[offset + 2]) << 16);
}

uint64_t MipChainBytes(uint32_t width, uint32_t height, uint32_t levels, PixelFormat format)
{
    uint64_t total = 0;
    // Levels stop at 32 because shifting a 32-bit side by 32 or more is undefined. Each side is
    // floored at 1, so 4 x 2 over three levels sums 4 x 2, 2 x 1 and 1 x 1.
    for (uint32_t level = 0; level < levels && level < 32; ++level) {
        const uint32_t w = width >> level, h = height >> level;
        const uint64_t bytes = ComputeSurfaceByteSize(w > 1 ? w : 1, h > 1 ? h : 1, uint32_t(format));
        // Saturates instead of wrapping, so a later Holds check on the total fails.
        if (bytes > std::numeric_limits<uint64_t>::max() - total)
            return std::numeric_limits<uint64_t>::max();
        total += bytes;
    }
    return total;
}

uint32_t FullMipChain(uint32_t width, uint32_t height)
{
    uint32_t largest = width > height ? width : height;
    uint32_t levels = 1;
    // Counts halvings of the larger side: 5 goes 5, 2, 1, giving 3 levels; a side of 0 or 1 gives
    // 1.
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

void* CopyToLibraryBlock(const uint8_t* source, uint64_t length)
{
    // An empty copy is refused too and logged as an allocation failure; a length above size_t
    // cannot reach the allocator.
    if (length == 0 || length > std::numeric_limits<size_t>::max()) {
        Logging::LibraryLogger::LogAllocationFailure();
        return nullptr;
    }
    void* block = LibraryAllocate(size_t(length), alignof(std::max_align_t));
    if (!block) {
        Logging::LibraryLogger::LogAllocationFailure();
        return nullptr;
    }
    std::memcpy(block, source, size_t(length));
    return block;
}

int Refuse(const char* text)
{
    Logging::LibraryLogger::Log(Logging::Error, text);
    return -1;
}

} // namespace containers

namespace {

constexpr uint8_t AstcMagic[4] = {0x13, 0xAB, 0xA1, 0x5C};
constexpr uint8_t Ktx11Identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t Ktx20Identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

bool StartsWith(const uint8_t* data, const void* magic, size_t length)
{
    return std::memcmp(data, magic, length) == 0;
}

} // namespace

ContainerKind DetectContainer(const uint8_t* data, uint32_t size, bool withAstc)
{
    // Every magic compared is at least 4 bytes long, so data of 4 bytes or fewer is never
    // compared.
    if (!data || size <= 4)
        return ContainerKind::None;
    if (StartsWith(data, "DDS ", 4))
        return ContainerKind::DDS;
    if (withAstc && StartsWith(data, AstcMagic, 4))
        return ContainerKind::ASTC;
    if (size > 16 && StartsWith(data, "PKM ", 4))
        return ContainerKind::PKM;
    // The larger minimum size keeps the 12-byte identifier comparison inside the data.
    if (size > 64 && StartsWith(data, Ktx11Identifier, sizeof(Ktx11Identifier)))
        return ContainerKind::KTX;
    if (size > 64 && StartsWith(data, Ktx20Identifier, sizeof(Ktx20Identifier)))
        return ContainerKind::KTX2;
    return ContainerKind::None;
}

int ReadContainer(ContainerKind kind, const uint8_t* data, uint32_t size, ImageInfo& info, void** pixels)
{
    if (pixels)
        *pixels = nullptr;
    info.OriginKind = 0;
    // A null pointer becomes an empty view, so any Holds check of a nonzero length fails.
    const containers::FileBytes file(data, data ? size : 0);
    switch (kind) {
    case ContainerKind::DDS:
        return containers::ReadDds(file, info, pixels);
    case ContainerKind::KTX:
        return containers::ReadKtx(file, info, pixels);
    case ContainerKind::KTX2:
        return containers::ReadKtx2(file, info, pixels);
    case ContainerKind::PKM:
        return containers::ReadPkm(file, info, pixels);
    case ContainerKind::ASTC:
        return containers::ReadAstc(file, info, pixels);
    case ContainerKind::None:
        break;
    }
    // Reached only for ContainerKind::None or a value outside the enumeration.
    Logging::LibraryLogger::LogAssert("Unknown container kind!");
    return -1;
}

} // namespace mirzel
