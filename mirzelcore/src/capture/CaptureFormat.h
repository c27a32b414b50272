#pragma once

#include <cstdint>

namespace mirzel {
struct ImageDescription;
}

namespace mirzel::CaptureFormat {

// The layout of a ".rend" command-buffer capture. Little-endian, unaligned,
// no padding; offsets inside a section are absolute file offsets.

inline constexpr char Magic[4] = {'R', 'E', 'N', 'D'};
inline constexpr uint8_t CurrentVersion = 45;
inline constexpr uint32_t Platform64 = 1;

inline constexpr uint32_t HeaderSize = 129;
inline constexpr uint32_t DescriptorSize = 12; // {u32 count; u64 offset}
// Header offsets.
inline constexpr uint32_t VersionAt = 4;
inline constexpr uint32_t PlatformAt = 5;
inline constexpr uint32_t WidthAt = 9;
inline constexpr uint32_t HeightAt = 13;
inline constexpr uint32_t ImagesAt = 17;
inline constexpr uint32_t ImageDataAt = 29;
inline constexpr uint32_t ReservedAt = 41;
inline constexpr uint32_t BuffersAt = 53;
inline constexpr uint32_t PathsAt = 65;
inline constexpr uint32_t ShadersAt = 77;
inline constexpr uint32_t TypefacesAt = 89;
inline constexpr uint32_t RetiredAt = 101;
inline constexpr uint32_t TextBlockAt = 113;
inline constexpr uint32_t ClippingAt = 125;

inline constexpr uint32_t BufferDescriptorSize = 260;
inline constexpr uint32_t PathRecordHeaderSize = 52;
inline constexpr uint32_t ImageRecordHeaderSize = 76;
inline constexpr uint32_t ImageDataHeaderSize = 12;
inline constexpr uint32_t RenderSurfaceFlag = 0x1000;
inline constexpr uint32_t NoText = 0xFFFFFFFFu;

// Offsets inside the 260-byte buffer descriptor.
namespace Buffer {
inline constexpr uint32_t StorageSize = 0;
inline constexpr uint32_t UsedLength = 8;
inline constexpr uint32_t RecordCount = 16;
inline constexpr uint32_t FirstPath = 24;
inline constexpr uint32_t PathCount = 28;
inline constexpr uint32_t FirstImageData = 32;
inline constexpr uint32_t ImageDataCount = 36;
inline constexpr uint32_t TargetImage = 40;
inline constexpr uint32_t StencilClipping = 44;
inline constexpr uint32_t Depth = 48;
inline constexpr uint32_t BufferId = 52;
inline constexpr uint32_t SublayerShaderCount = 56;
inline constexpr uint32_t SublayerShaders = 60;
inline constexpr uint32_t TextLength = 72;
inline constexpr uint32_t RetiredCount = 80;
inline constexpr uint32_t U64Count = 88;
inline constexpr uint32_t U32Count = 96;
inline constexpr uint32_t Transform = 104;
inline constexpr uint32_t TextScale = 168;
inline constexpr uint32_t Flags = 172; // five u32
inline constexpr uint32_t StateBlocks = 192; // two 16-byte blocks
inline constexpr uint32_t StateValue = 224;
inline constexpr uint32_t StateFactor = 228;
inline constexpr uint32_t ReferencedCount = 232;
inline constexpr uint32_t SublayerCount = 236;
inline constexpr uint32_t AntialiasedClipping = 240;
inline constexpr uint32_t DrawnAsReferenced = 244;
inline constexpr uint32_t RecordingFlag = 248;
inline constexpr uint32_t MarkerNameCount = 252;
} // namespace Buffer

// How the capture walks treat a record type.
enum class RecordKind : uint8_t {
    Walked,     // fixed size, known
    Retired,    // "This command no longer exists!"
    Deprecated, // replaced by a later record; recapture
    Unknown,
};

struct RecordInfo {
    RecordKind Kind;
    uint32_t Size; // 0 unless walked
};

// Bytes of every mip level of an image, tightly packed; 0 for an unknown
// format.
uint64_t CapturedImageSize(const ImageDescription& description);

// Sizes by type byte as captures of every accepted version store them
// (before any upgrade).
RecordInfo CapturedRecord(uint8_t type);

} // namespace mirzel::CaptureFormat
