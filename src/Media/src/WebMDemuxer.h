#pragma once

#include "ByteQueue.h"
#include "EbmlNesting.h"
#include "HostFunctions.h"

#include <sondrel/MediaInterfaces.h>

#include <webm/callback.h>
#include <webm/reader.h>
#include <webm/status.h>

#include <memory>

namespace webm {
class WebmParser;
}

namespace velmor::media {

// Absolute end of an element, UINT64_MAX when its size or position is unknown.
uint64_t EndOfElement(const webm::ElementMetadata& metadata);

// Demultiplexes a WebM stream fed piece by piece. The demultiplexer is both
// libwebm's byte source and its event sink: every received byte stays in one
// buffer until the frames that live in it have been handed out, so frame and
// alpha bytes are never copied. Frames completed by one ProcessData call are
// handed out together at its end.
//
// A parse error sticks until Reset: every later call reports OnParseError
// again. Elements libwebm would hold in memory are limited to
// kMaxElementBytes; no libwebm exception leaves the demultiplexer.
class WebMDemuxer final : public IDemuxer, public webm::Reader, public webm::Callback {
public:
    static constexpr uint64_t kMaxElementBytes = 64u << 20;

    WebMDemuxer();
    ~WebMDemuxer() override;
    // False when the parser could not be made.
    bool Valid() const { return m_Parser != nullptr; }

    void Destroy() override;
    void SetPlaybackCallbacks(IDemuxerPlaybackCallbacks* callbacks) override { m_PlaybackCallbacks = callbacks; }
    void SetSeekCallbacks(IDemuxerSeekCallbacks* callbacks) override { m_SeekCallbacks = callbacks; }
    void ProcessData(const uint8_t* data, size_t size) override;
    void ProcessHeaderBox(const uint8_t*, size_t) override { }
    void Reset() override;

    webm::Status Read(std::size_t count, std::uint8_t* destination, std::uint64_t* actual) override;
    webm::Status Skip(std::uint64_t count, std::uint64_t* actual) override;
    std::uint64_t Position() const override { return m_Position; }

    webm::Status OnElementBegin(const webm::ElementMetadata& metadata, webm::Action* action) override;
    webm::Status OnSegmentBegin(const webm::ElementMetadata& metadata, webm::Action* action) override;
    webm::Status OnSeek(const webm::ElementMetadata& metadata, const webm::Seek& seek) override;
    webm::Status OnInfo(const webm::ElementMetadata& metadata, const webm::Info& info) override;
    webm::Status OnClusterBegin(const webm::ElementMetadata& metadata, const webm::Cluster& cluster,
                                webm::Action* action) override;
    webm::Status OnSimpleBlockEnd(const webm::ElementMetadata& metadata, const webm::SimpleBlock& block) override;
    webm::Status OnBlockGroupEnd(const webm::ElementMetadata& metadata, const webm::BlockGroup& group) override;
    webm::Status OnFrame(const webm::FrameMetadata& metadata, webm::Reader* reader,
                         std::uint64_t* bytesRemaining) override;
    webm::Status OnTrackEntry(const webm::ElementMetadata& metadata, const webm::TrackEntry& entry) override;
    webm::Status OnCuePoint(const webm::ElementMetadata& metadata, const webm::CuePoint& cue) override;

private:
    static constexpr uint64_t kNoPosition = UINT64_MAX;

    struct Span {
        uint64_t Position;
        uint64_t Size;
    };
    // A frame collected during one call; its bytes are located at delivery.
    struct PendingFrame {
        Span Data;
        Span Alpha; // Position kNoPosition when none
        uint64_t TrackNumber;
        float Timestamp;
        uint8_t IsKeyFrame;
    };

    bool IsParseError() const;
    // True (logged) when reading count bytes would cross an open element's end.
    bool CrossesOpenElement(uint64_t count);
    void RunParser();
    void DeliverFrames();
    void Compact();
    bool InBuffer(const Span& span) const;
    void AppendBlockFrames(const webm::Block& block, uint8_t isKeyFrame, Span alpha);
    void ClearBlockState();

    uint64_t m_Position = 0;
    uint64_t m_BufferOffset = 0;
    sondrel::ByteQueue m_Buffer; // from m_BufferOffset on
    sondrel::EbmlNesting m_Nesting;
    sondrel::HostArray<Span> m_BlockFrames; // the frames of the block being read
    Span m_AdditionalData{ kNoPosition, 0 };
    uint64_t m_BlockStart = kNoPosition; // the SimpleBlock or BlockGroup being read
    uint32_t m_BlockHeaderSize = 0;      // of the SimpleBlock or Block being read
    bool m_HasLastFrame = false;
    uint64_t m_LastTrackNumber = 0;
    float m_LastTimestamp = 0.0f;
    sondrel::HostArray<SeekEntry> m_SeekEntries;
    sondrel::HostArray<CuePoint> m_CuePoints;
    sondrel::HostArray<PendingFrame> m_Frames;
    uint64_t m_SegmentDataStart = 0;
    uint64_t m_ClusterTimecode = 0;
    uint64_t m_SeekHeadEnd = 0;
    uint64_t m_CuesEnd = 0;
    std::unique_ptr<webm::WebmParser, sondrel::HostDeleter<webm::WebmParser>> m_Parser;
    webm::Status m_Status{ webm::Status::kOkPartial };
    bool m_OutOfMemory = false;
    IDemuxerPlaybackCallbacks* m_PlaybackCallbacks = nullptr;
    IDemuxerSeekCallbacks* m_SeekCallbacks = nullptr;
};

} // namespace velmor::media
