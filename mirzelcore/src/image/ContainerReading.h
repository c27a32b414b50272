#pragma once

#include <mirzel/ImageCodec.h>
#include <mirzel/PixelFormat.h>

#include <cstddef>
#include <cstdint>

// Shared pieces of the compressed-container readers. Every reader checks a
// length against the file before it reads or copies what the length names,
// in 64 bits, so no header value can move a read past the end.

namespace mirzel::containers {

// A bounds-checked view of the file.
class FileBytes {
public:
    FileBytes(const uint8_t* data, uint32_t size)
        : m_Data(data)
        , m_Size(size)
    {
    }

    const uint8_t* Data() const { return m_Data; }
    uint64_t Size() const { return m_Size; }
    bool Holds(uint64_t offset, uint64_t length) const { return offset <= m_Size && length <= m_Size - offset; }

    // Callers check Holds first.
    uint32_t U32(uint64_t offset) const;
    uint64_t U64(uint64_t offset) const;
    uint16_t U16BigEndian(uint64_t offset) const;
    uint32_t U24(uint64_t offset) const;

private:
    const uint8_t* m_Data;
    uint64_t m_Size;
};

inline constexpr uint32_t ByteSwap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Bytes of `levels` mip levels of a width x height image in `format`,
// saturating at the u64 maximum.
uint64_t MipChainBytes(uint32_t width, uint32_t height, uint32_t levels, PixelFormat format);

// Levels of the full mip chain of a width x height image.
uint32_t FullMipChain(uint32_t width, uint32_t height);

// One library block holding `length` bytes from `source`; null after
// logging when the allocator refuses.
void* CopyToLibraryBlock(const uint8_t* source, uint64_t length);

// A container's format number and the pixel format it stands for.
struct FormatMapping {
    uint32_t Code;
    PixelFormat Format;
};

// The pixel format `code` stands for in `table`; false when none.
template <size_t N> bool MapContainerFormat(const FormatMapping (&table)[N], uint32_t code, PixelFormat& format)
{
    for (const FormatMapping& mapping : table) {
        if (mapping.Code == code) {
            format = mapping.Format;
            return true;
        }
    }
    return false;
}

// Logs `text` at error level and returns -1.
int Refuse(const char* text);

int ReadDds(const FileBytes& file, ImageInfo& info, void** pixels);
int ReadKtx(const FileBytes& file, ImageInfo& info, void** pixels);
int ReadKtx2(const FileBytes& file, ImageInfo& info, void** pixels);
int ReadPkm(const FileBytes& file, ImageInfo& info, void** pixels);
int ReadAstc(const FileBytes& file, ImageInfo& info, void** pixels);

} // namespace mirzel::containers
