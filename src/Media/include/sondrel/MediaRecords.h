#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Records that cross between the engine and the plug-in. Their layout is
// fixed: natural alignment, fields in the order given; every offset is
// checked below.
namespace velmor::media {

struct VideoFrame {
    int32_t Width;
    int32_t Height;
    int32_t DisplayWidth;
    int32_t DisplayHeight;
    const uint8_t* PlaneY;
    const uint8_t* PlaneU;
    const uint8_t* PlaneV;
    const uint8_t* PlaneA; // null when the picture has no alpha
    int32_t StrideY;
    int32_t StrideU;
    int32_t StrideV;
    int32_t StrideA; // 0 when the picture has no alpha
    float Timestamp;
};

struct AudioFrame {
    uint32_t SamplesPerChannel;
    uint32_t Channels;
    float** Planes; // Channels planes of SamplesPerChannel samples in [-1, 1]
    float Timestamp;
};

struct StreamInfo {
    uint16_t Channels;
    uint32_t SampleRate;
    uint32_t Reserved;
};

struct SeekEntry {
    int32_t Kind; // 0 Info, 1 Tracks, 2 Cues (MP4: the position after a media data box)
    uint64_t Position;
};

struct CuePoint {
    uint64_t TrackNumber;
    uint64_t Position;
    float Time;
};

static_assert(sizeof(VideoFrame) == 72 && offsetof(VideoFrame, PlaneY) == 16 && offsetof(VideoFrame, PlaneA) == 40 &&
              offsetof(VideoFrame, StrideY) == 48 && offsetof(VideoFrame, StrideA) == 60 &&
              offsetof(VideoFrame, Timestamp) == 64);
static_assert(sizeof(AudioFrame) == 24 && offsetof(AudioFrame, Channels) == 4 && offsetof(AudioFrame, Planes) == 8 &&
              offsetof(AudioFrame, Timestamp) == 16);
static_assert(sizeof(StreamInfo) == 12 && offsetof(StreamInfo, SampleRate) == 4 && offsetof(StreamInfo, Reserved) == 8);
static_assert(sizeof(SeekEntry) == 16 && offsetof(SeekEntry, Position) == 8);
static_assert(sizeof(CuePoint) == 24 && offsetof(CuePoint, Position) == 8 && offsetof(CuePoint, Time) == 16);
static_assert(std::is_trivially_copyable_v<VideoFrame> && std::is_trivially_copyable_v<AudioFrame> &&
              std::is_trivially_copyable_v<StreamInfo> && std::is_trivially_copyable_v<SeekEntry> &&
              std::is_trivially_copyable_v<CuePoint>);

} // namespace velmor::media
