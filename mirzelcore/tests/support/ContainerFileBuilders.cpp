/*
 * Builds byte images of the DDS, KTX, KTX2, PKM and ASTC texture containers from the fields of
 * their builder structs. Fields that are normally derived can be overridden, so tests can feed
 * loaders both valid and inconsistent headers. Each Build writes the format's identifier, then the
 * header words in that format's byte order, then the payload bytes.
 */
#include "ContainerFileBuilders.h"

#include <cstring>

namespace mirzel::testing {
namespace {

// Little-endian by default, so 0x11223344 becomes 44 33 22 11. With bigEndian set it becomes 11 22
// 33 44.
void Put32(ContainerBytes& out, uint32_t value, bool bigEndian = false)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(bigEndian ? value >> (24 - 8 * i) : value >> (8 * i)));
}

// Low word first, always little-endian.
void Put64(ContainerBytes& out, uint64_t value)
{
    Put32(out, uint32_t(value));
    Put32(out, uint32_t(value >> 32));
}

void Append(ContainerBytes& out, const std::vector<uint8_t>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

// Byte i is seed + 37 x i modulo 256. Since 37 is odd, any 256 consecutive bytes are all
// different; with seed 0 the run starts 0, 37, 74, 111.
std::vector<uint8_t> CountingBytes(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 37);
    return bytes;
}

ContainerBytes DdsFile::Build() const
{
    // The four-character magic comes first, then the fixed header words in little-endian order.
    ContainerBytes out = {'D', 'D', 'S', ' '};
    Put32(out, HeaderSize);
    Put32(out, HeaderFlags);
    Put32(out, Height);
    Put32(out, Width);
    Put32(out, 0); // pitch
    Put32(out, 0); // depth
    Put32(out, MipCount);
    // Eleven zero words fill the space between the mip count and the pixel-format block.
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, PixelFormatSize);
    Put32(out, PixelFlags);
    // An extension forces its own four-character code, and FourCode is used only when there is no
    // extension.
    Put32(out, Extended == Extension::Dx10 ? FourCC('D', 'X', '1', '0')
               : Extended == Extension::Console ? FourCC('X', 'B', 'O', 'X')
                                                : FourCode);
    Put32(out, BitCount);
    for (uint32_t mask : Masks)
        Put32(out, mask);
    Put32(out, 0x1000); // caps
    Put32(out, Caps2);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // The extended header follows only when an extension is chosen, and the console extension
    // appends four more words to it.
    if (Extended != Extension::None) {
        Put32(out, Dxgi);
        Put32(out, Dimension);
        Put32(out, 0); // misc
        Put32(out, 1); // array size
        Put32(out, AlphaMode);
        if (Extended == Extension::Console) {
            Put32(out, TileMode);
            Put32(out, BaseAlignment);
            Put32(out, DataSize);
            Put32(out, 0); // tool version
        }
    }
    Append(out, Payload);
    return out;
}

ContainerBytes KtxFile::Build() const
{
    ContainerBytes out = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    const uint32_t words[] = {Endianness, GlType,        GlTypeSize, GlFormat,  GlInternalFormat, GlBaseInternalFormat,
                              Width,      Height,        Depth,      ArrayElements, Faces,          MipLevels,
                              uint32_t(KeyValues.size())};
    // All thirteen words, including the key-value length, follow BigEndian, so a loader has to
    // honour the byte order that the Endianness word declares.
    for (uint32_t word : words)
        Put32(out, word, BigEndian);
    Append(out, KeyValues);
    // A single image-size word is written, so the image always holds one level of data.
    Put32(out, uint32_t(Payload.size()), BigEndian);
    Append(out, Payload);
    return out;
}

ContainerBytes Ktx2File::Build() const
{
    // The header is 80 bytes (12 identifier bytes, nine words, four words and two 64-bit fields),
    // then 24 bytes of index per level, then a 44-byte descriptor, then the data. With two levels,
    // the index ends at 128, the descriptor runs from 128 to 172, and the data starts at 172.
    constexpr uint32_t DescriptorBytes = 44;
    const uint32_t levelCount = uint32_t(LevelData.size());
    const uint64_t indexEnd = 80 + 24ull * levelCount;
    const uint64_t dfdOffset = indexEnd;
    const uint64_t dataStart = dfdOffset + DescriptorBytes;

    ContainerBytes out = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    for (uint32_t word : {VkFormat, TypeSize, Width, Height, Depth, Layers, Faces, Levels, Supercompression})
        Put32(out, word);
    // A negative field means the computed value is written. Any other value is written as given,
    // even if it contradicts the real layout.
    Put32(out, uint32_t(DfdOffset >= 0 ? uint64_t(DfdOffset) : dfdOffset));
    Put32(out, uint32_t(DfdLength >= 0 ? uint64_t(DfdLength) : DescriptorBytes));
    Put32(out, uint32_t(KvdOffset >= 0 ? uint64_t(KvdOffset) : 0));
    Put32(out, uint32_t(KvdLength));
    Put64(out, SgdOffset);
    Put64(out, SgdLength);
    // Levels stored smallest first, as writers do; the index names them.
    std::vector<uint64_t> offsets(levelCount);
    uint64_t next = dataStart;
    // Offsets are handed out from the last level backwards, so the highest-numbered level comes
    // first. For example, a 16-byte level 1 lands at 172 and a 64-byte level 0 at 188.
    for (uint32_t i = levelCount; i-- > 0;) {
        offsets[i] = next;
        next += LevelData[i].size();
    }
    for (uint32_t i = 0; i < levelCount; ++i) {
        Put64(out, offsets[i]);
        // Only level 0's byte length can be overridden. The uncompressed length always stays the
        // real size.
        Put64(out, i == 0 && Level0LengthOverride >= 0 ? uint64_t(Level0LengthOverride) : LevelData[i].size());
        Put64(out, LevelData[i].size());
    }
    // Only the descriptor's total-size word is filled in; its remaining 40 bytes are zeros.
    Put32(out, uint32_t(DfdTotalSize >= 0 ? uint64_t(DfdTotalSize) : DescriptorBytes));
    out.resize(out.size() + DescriptorBytes - 4, 0);
    // Level data goes in the same reversed order that the offsets above assumed.
    for (uint32_t i = levelCount; i-- > 0;)
        Append(out, LevelData[i]);
    return out;
}

ContainerBytes PkmFile::Build() const
{
    ContainerBytes out = {'P', 'K', 'M', ' ', '2', '0'};
    // Five 16-bit big-endian values follow: the format, then width and height written twice, with
    // the same values in both pairs.
    for (uint16_t value : {Format, Width, Height, Width, Height}) {
        out.push_back(uint8_t(value >> 8));
        out.push_back(uint8_t(value));
    }
    Append(out, Payload);
    return out;
}

ContainerBytes AstcFile::Build() const
{
    // After the magic, each block dimension takes one byte, and each extent is written as 3
    // little-endian bytes, so only its low 24 bits are kept.
    ContainerBytes out = {0x13, 0xAB, 0xA1, 0x5C, BlockX, BlockY, BlockZ};
    for (uint32_t value : {Width, Height, Depth}) {
        out.push_back(uint8_t(value));
        out.push_back(uint8_t(value >> 8));
        out.push_back(uint8_t(value >> 16));
    }
    Append(out, Payload);
    return out;
}

} // namespace mirzel::testing
