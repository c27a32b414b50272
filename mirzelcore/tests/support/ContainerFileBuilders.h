#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Compressed-container files assembled from header fields, for the reader
// tests, the GPU pixel tests and the fuzzer's seeds. Every field a test may
// want to spoil is a member; the defaults make a valid file.
namespace mirzel::testing {

using ContainerBytes = std::vector<uint8_t>;

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

struct DdsFile {
    enum class Extension { None, Dx10, Console };
    uint32_t HeaderSize = 124;
    uint32_t HeaderFlags = 0x1007;
    uint32_t Width = 4, Height = 4, MipCount = 0;
    uint32_t PixelFormatSize = 32;
    uint32_t PixelFlags = 0x4; // FourCC
    uint32_t FourCode = FourCC('D', 'X', 'T', '1');
    uint32_t BitCount = 0;
    uint32_t Masks[4] = {0, 0, 0, 0};
    uint32_t Caps2 = 0;
    Extension Extended = Extension::None;
    uint32_t Dxgi = 71, Dimension = 3, AlphaMode = 0;
    uint32_t TileMode = 0, BaseAlignment = 0, DataSize = 0;
    std::vector<uint8_t> Payload;

    ContainerBytes Build() const;
};

struct KtxFile {
    bool BigEndian = false;
    uint32_t Endianness = 0x04030201; // written in the chosen order
    uint32_t GlType = 0, GlTypeSize = 1, GlFormat = 0, GlInternalFormat = 37492, GlBaseInternalFormat = 0x1907;
    uint32_t Width = 4, Height = 4, Depth = 0, ArrayElements = 0, Faces = 1, MipLevels = 1;
    std::vector<uint8_t> KeyValues;
    std::vector<uint8_t> Payload;

    ContainerBytes Build() const;
};

struct Ktx2File {
    uint32_t VkFormat = 133, TypeSize = 1, Width = 4, Height = 4, Depth = 0, Layers = 0, Faces = 1, Levels = 1;
    uint32_t Supercompression = 0;
    // Index values; negative means "as laid out".
    int64_t DfdOffset = -1, DfdLength = -1, DfdTotalSize = -1, KvdOffset = -1, KvdLength = 0;
    uint64_t SgdOffset = 0, SgdLength = 0;
    std::vector<std::vector<uint8_t>> LevelData; // level 0 first; stored smallest first
    int64_t Level0LengthOverride = -1;

    ContainerBytes Build() const;
};

struct PkmFile {
    uint16_t Format = 1;
    uint16_t Width = 4, Height = 4;
    std::vector<uint8_t> Payload;

    ContainerBytes Build() const;
};

struct AstcFile {
    uint8_t BlockX = 4, BlockY = 4, BlockZ = 1;
    uint32_t Width = 4, Height = 4, Depth = 1;
    std::vector<uint8_t> Payload;

    ContainerBytes Build() const;
};

// Bytes counting up from `seed`, a stand-in for block data.
std::vector<uint8_t> CountingBytes(size_t size, uint8_t seed = 1);

} // namespace mirzel::testing
