#pragma once

#include "ByteQueue.h"
#include "HostFunctions.h"
#include "MP4BoxParser.h"

#include <sondrel/MediaInterfaces.h>

#include <memory>

namespace velmor::media {

// Demultiplexes an MP4 stream fed piece by piece: walks the top-level boxes,
// parses the movie box and each movie fragment, and hands out frames as soon
// as their bytes are buffered (H.264 rewritten to Annex B). With seek
// callbacks set it only walks the head of the file and leaves fetching the
// movie box and the media data to the engine.
//
// Untrusted input: a box it cannot take logs a line naming the box and stops
// the demultiplexer, which then reports OnParseError after every call.
// Skipped boxes and consumed media data are dropped as they arrive; boxes
// held whole are limited to kMaxHeldBoxBytes.
class MP4Demuxer final : public IDemuxer {
public:
    static constexpr uint64_t kMaxHeldBoxBytes = 64u << 20;
    // Seek mode walks only this much of the stream's head.
    static constexpr uint64_t kSeekModeHeadBytes = 65536;

    void Destroy() override;
    void SetPlaybackCallbacks(IDemuxerPlaybackCallbacks* callbacks) override { m_PlaybackCallbacks = callbacks; }
    void SetSeekCallbacks(IDemuxerSeekCallbacks* callbacks) override { m_SeekCallbacks = callbacks; }
    void ProcessData(const uint8_t* data, size_t size) override;
    void ProcessHeaderBox(const uint8_t* data, size_t size) override;
    void Reset() override { }

private:
    struct SidxInfo {
        uint32_t TimeScale = 0;
        uint32_t SubsegmentDuration = 0;
    };
    using Parser = std::unique_ptr<sondrel::MP4BoxParser, sondrel::HostDeleter<sondrel::MP4BoxParser>>;

    bool SeekMode() const { return m_SeekCallbacks != nullptr; }
    void ProcessBoxes();
    bool ProcessBox(uint32_t size, const uint8_t* type);
    void SkipTo(uint64_t end);
    void Consume(uint64_t count);
    bool ParseMoov(const uint8_t* payload, size_t length);
    bool ParseMoof(const uint8_t* payload, size_t length, uint64_t moofStart);
    void ParseSidx(const uint8_t* payload, size_t length);
    bool BuildFragmentFrames();
    // Delivers what the open media data box has buffered; false on a rejection.
    bool ProcessOpenMdat();
    bool EmitBufferedMoovFrames();
    bool EmitFragmentFrames();
    void DeliverFrames(const sondrel::SampleFrame* frames, uint32_t count, uint64_t byteCount);
    const sondrel::AVCDecoderConfig* AvcConfigOf(uint64_t trackNumber) const;
    void Fail(const char* box, const char* reason);

    sondrel::ByteQueue m_Stream;
    uint64_t m_Position = 0; // absolute position of the first byte in m_Stream
    uint64_t m_SkipEnd = 0;  // bytes before this position are dropped as they arrive
    bool m_MdatOpen = false;
    bool m_MdatGapLogged = false;
    uint64_t m_MdatStart = 0; // first payload byte
    uint64_t m_MdatEnd = 0;
    IDemuxerPlaybackCallbacks* m_PlaybackCallbacks = nullptr;
    IDemuxerSeekCallbacks* m_SeekCallbacks = nullptr;
    Parser m_MoovParser;
    Parser m_MoofParser;
    SidxInfo m_SidxInfo;
    // The current fragment's frames (absolute positions), sorted by time.
    sondrel::HostArray<sondrel::SampleFrame> m_FragmentFrames;
    uint64_t m_FragmentEnd = 0;
    bool m_Failed = false;
};

} // namespace velmor::media
