#pragma once

#include <cstdint>

namespace mirzel::BackendCaptureFormat {

// The layout of a ".buff" file: little-endian, no padding between records.
inline constexpr char Magic[4] = {'B', 'U', 'F', 'F'};
inline constexpr uint8_t Version = 1;
// Both builds write the 64-bit value: files move between Linux and Windows.
inline constexpr uint32_t Platform = 1;

inline constexpr uint32_t VersionOffset = 4;
inline constexpr uint32_t PlatformOffset = 5;
inline constexpr uint32_t WidthOffset = 9;
inline constexpr uint32_t HeightOffset = 13;
inline constexpr uint32_t RenderTargetOffset = 17;
inline constexpr uint32_t RenderTargetBytes = 96;
inline constexpr uint32_t VertexBufferCountOffset = 113;
inline constexpr uint32_t IndexBufferCountOffset = 117;
inline constexpr uint32_t BufferRecordsOffset = 121;
inline constexpr uint32_t ViewCountOffset = 129;
inline constexpr uint32_t UpdateCountOffset = 133;
inline constexpr uint32_t ResourceBlockOffset = 137;
// The header after the version byte.
inline constexpr uint32_t HeaderBytes = ResourceBlockOffset - PlatformOffset;
static_assert(HeaderBytes == 132);

// u64 command count, u64 bytes in use, u64 storage size, u64 creation value.
inline constexpr uint32_t ResourceDescriptorBytes = 32;
inline constexpr uint64_t ResourceCreationValue = ~uint64_t(0);
// The record ahead of each update, view and buffer.
inline constexpr uint32_t RecordBytes = 24;

// The output's first reservation and the resource buffer's first storage:
// a capture holds every texture's pixels and every buffer's content.
inline constexpr uint64_t InitialCaptureBytes = 0x4000000;
inline constexpr uint64_t InitialResourceBytes = 0x2000000;

} // namespace mirzel::BackendCaptureFormat
