#pragma once

#include "HostFunctions.h"

#include <sondrel/MediaInterfaces.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sondrel {

using velmor::media::IDemuxer;

struct AVCDecoderConfig {
    uint8_t ConfigurationVersion = 0;
    uint8_t Profile = 0;
    uint8_t ProfileCompatibility = 0;
    uint8_t Level = 0;
    uint8_t LengthSize = 0; // 1, 2 or 4
    HostArray<HostArray<uint8_t>> SequenceParameterSets;
    HostArray<HostArray<uint8_t>> PictureParameterSets;
};

// What an mp4a track hands to the engine as its codec private bytes.
struct MP4AudioInfo {
    uint16_t Channels;
    uint16_t SampleSize;
    uint32_t SampleRate;
    uint8_t ObjectType;
    uint8_t Zero;
    uint16_t AudioObjectType;
};
static_assert(sizeof(MP4AudioInfo) == 12 && offsetof(MP4AudioInfo, SampleRate) == 4 &&
              offsetof(MP4AudioInfo, ObjectType) == 8 && offsetof(MP4AudioInfo, AudioObjectType) == 10);

struct TrackInfo {
    IDemuxer::Track Track{}; // zeroed: an AudioTrack until a video media header says otherwise
    uint32_t Timescale = 0;
    HostArray<uint32_t> FirstChunks;
    HostArray<uint32_t> SamplesPerChunk;
    HostArray<uint32_t> SampleDescriptionIndices;
    HostArray<uint32_t> ChunkOffsets;
    HostArray<uint32_t> SyncSamples;
    HostArray<uint32_t> SampleSizes;
    // The time-to-sample runs, expanded to decode times once the sizes are known.
    HostArray<uint32_t> TimeToSampleCounts;
    HostArray<uint32_t> TimeToSampleDeltas;
    bool HasTimeToSample = false;
    bool HasLargeChunkOffsets = false;
    std::unique_ptr<AVCDecoderConfig, HostDeleter<AVCDecoderConfig>> AvcConfig;
    std::unique_ptr<MP4AudioInfo, HostDeleter<MP4AudioInfo>> AudioInfo;
};

struct FragmentInfo {
    uint64_t BaseDataOffset = 0;
    uint64_t BaseMediaDecodeTime = 0;
    int32_t DataOffset = 0;
    uint32_t DefaultSampleDuration = 0;
    uint32_t DefaultSampleSize = 0;
    uint32_t SamplesCount = 0;
    HostArray<uint32_t> SampleSizes;
    HostArray<uint32_t> SampleDurations;
    uint64_t DataPosition = 0;
    bool HasHeader = false; // a tfhd named this track
    bool HasRun = false;
};

// One sample of the movie: its absolute file position and what the frame
// handed to the engine will carry.
struct SampleFrame {
    uint64_t Position;
    uint64_t Size;
    uint64_t TrackNumber;
    float Timestamp; // milliseconds
    uint8_t IsKeyFrame;
};

// Limits on what untrusted files may make the parser hold.
inline constexpr uint64_t kMaxMP4SampleBytes = 64u << 20;
inline constexpr uint32_t kMaxMP4FragmentSamples = 1u << 18;

// Reads one movie box (moov) or movie fragment box (moof) held whole in
// memory, big-endian, every field bounds-checked. A box the parser is not
// written for is refused: one log line naming it, and the parse fails.
class MP4BoxParser {
public:
    // Parses a movie box payload and builds its sorted frames.
    bool ParseMovie(const uint8_t* payload, size_t length);
    // Parses a movie fragment payload against the movie's tracks; moofStart is
    // the absolute position of the fragment box's first byte.
    bool ParseMoof(const MP4BoxParser& movie, uint64_t moofStart, const uint8_t* payload, size_t length);

    double Duration() const { return m_Duration; }
    const HostArray<TrackInfo>& TrackInfos() const { return m_TrackInfos; }
    const HostArray<SampleFrame>& GetSortedFrames() const { return m_SortedFrames; }
    const HostArray<FragmentInfo>& GetFragmentInfos() const { return m_FragmentInfos; }

private:
    static constexpr uint32_t NOT_PROCESSING_ANY_TRACK = UINT32_MAX;

    void Reset(const uint8_t* bytes, size_t length);
    bool ParseBoxes(size_t begin, size_t end, int depth);
    bool ParseBox(size_t start, size_t size, int depth);
    bool ParseMovieHeader(size_t start, size_t size);
    bool ParseTrackHeader(size_t start, size_t size);
    bool ParseMediaHeader(size_t start, size_t size);
    bool ParseSampleDescriptions(size_t start, size_t size);
    bool ParseAvcSampleEntry(size_t start, size_t size);
    bool ParseAudioSampleEntry(size_t start, size_t size, uint8_t stsdVersion);
    bool ParseEsds(size_t start, size_t size);
    bool ParseAvcConfig(size_t start, size_t size);
    bool ParseTimeToSample(size_t start, size_t size);
    bool ParseSampleToChunk(size_t start, size_t size);
    bool ParseUint32Table(size_t start, size_t size, size_t countOffset, HostArray<uint32_t>& table,
                          const uint8_t* type);
    bool ParseSampleSizes(size_t start, size_t size);
    bool ParseFragmentHeader(size_t start, size_t size);
    bool ParseFragmentDecodeTime(size_t start, size_t size);
    bool ParseTrackRun(size_t start, size_t size);
    bool BuildSortedFrames();
    bool BuildTrackFrames(const TrackInfo& track);

    TrackInfo* CurrentTrack();
    bool Reject(const uint8_t* type, const char* reason);
    bool Reject(const char* type, const char* reason);

    const uint8_t* m_Data = nullptr;
    size_t m_Length = 0;
    uint32_t m_CurrentlyProcessedTrackIndex = NOT_PROCESSING_ANY_TRACK;
    double m_Duration = 0.0;
    bool m_Fragment = false;
    HostArray<TrackInfo> m_TrackInfos;
    HostArray<SampleFrame> m_SortedFrames;
    HostArray<FragmentInfo> m_FragmentInfos;
};

} // namespace sondrel
