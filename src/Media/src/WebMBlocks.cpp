// Blocks, track entries and cue points of the WebM demultiplexer.
#include "WebMDemuxer.h"

#include <cstdio>
#include <cstring>

namespace velmor::media {

using namespace sondrel;

namespace {

// compare(0, n, prefix) compares at most the first strlen(prefix) characters of text, so a text
// shorter than the prefix never matches; "A_VORBIS" matches the prefix "A_VORBI".
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

// True only when the whole span lies in the buffered range [m_BufferOffset, m_BufferOffset +
// Size). The test is written as subtractions so no sum can overflow. With offset 100 and 50 bytes
// buffered, {120, 30} fits (20 <= 50 and 30 <= 30) and {120, 31} does not. A span at kNoPosition
// fails the second test.
bool WebMDemuxer::InBuffer(const Span& span) const
{
    return span.Position >= m_BufferOffset && span.Position - m_BufferOffset <= m_Buffer.Size() &&
           span.Size <= m_Buffer.Size() - (span.Position - m_BufferOffset);
}

// Runs after every SimpleBlock or BlockGroup, skipped ones included. Setting both positions to
// kNoPosition (UINT64_MAX) takes them out of the minimum in Compact, so the block's bytes may be
// dropped from then on.
void WebMDemuxer::ClearBlockState()
{
    m_BlockFrames.Clear();
    m_AdditionalData = { kNoPosition, 0 };
    m_BlockStart = kNoPosition;
}

// Every frame of the block at the block's time; the timecode check looks at
// the first: a lace is one unit for it.
void WebMDemuxer::AppendBlockFrames(const webm::Block& block, uint8_t isKeyFrame, Span alpha)
{
    // A block that reported no frames adds nothing and leaves the last-frame record unchanged.
    if (m_BlockFrames.Empty())
        return;
    // libwebm 1.0.0.29 reports the frames of a fixed-size lace at positions
    // that leave out the block element's header.
    if (block.lacing == webm::Lacing::kFixed) {
        for (Span& frame : m_BlockFrames)
            frame.Position += m_BlockHeaderSize;
    }
    const uint64_t trackNumber = block.track_number;
    // If any frame is not fully buffered, the whole block is dropped. DeliverFrames turns the
    // spans into pointers without checking them again.
    for (const Span& frame : m_BlockFrames) {
        if (!InBuffer(frame))
            return;
    }
    if (alpha.Position != kNoPosition && !InBuffer(alpha))
        return;
    // The cluster's timecode plus the block's signed relative timecode, in stream timecode units:
    // cluster 5000 and block -20 give 4980.
    const float timestamp = float(int64_t(m_ClusterTimecode) + block.timecode);
    // Compared with the last frame taken, whichever call took it, so that
    // how the stream was cut into calls does not change the frames.
    if (m_HasLastFrame && m_LastTrackNumber == trackNumber && !(timestamp > m_LastTimestamp)) {
        HostLog("Video/audio frame with bad timecode detected. Will skip the frame, artifacts may be present.");
        return;
    }
    // A failed reservation drops the block and sets the out-of-memory flag. IsParseError treats
    // that flag as an error that lasts until Reset.
    if (!m_Frames.Reserve(m_BlockFrames.Size())) {
        m_OutOfMemory = true;
        return;
    }
    // Only the first frame of a block carries the alpha span; every later frame of a lace gets
    // none.
    for (uint32_t i = 0; i < m_BlockFrames.Size(); ++i) {
        const Span noAlpha{ kNoPosition, 0 };
        m_Frames.PushBack(
            PendingFrame{ m_BlockFrames[i], i == 0 ? alpha : noAlpha, trackNumber, timestamp, isKeyFrame });
    }
    // Recorded only when frames were really queued, so a skipped or dropped block does not move
    // the reference point for the next check.
    m_HasLastFrame = true;
    m_LastTrackNumber = trackNumber;
    m_LastTimestamp = timestamp;
}

// A SimpleBlock has no BlockAdditions, so it never has alpha. Its key-frame flag comes straight
// from the block header.
webm::Status WebMDemuxer::OnSimpleBlockEnd(const webm::ElementMetadata&, const webm::SimpleBlock& block)
{
    AppendBlockFrames(block, uint8_t(block.is_key_frame), Span{ kNoPosition, 0 });
    ClearBlockState();
    return webm::Status(webm::Status::kOkCompleted);
}

webm::Status WebMDemuxer::OnBlockGroupEnd(const webm::ElementMetadata&, const webm::BlockGroup& group)
{
    // Copied first, because ClearBlockState below resets m_AdditionalData.
    const Span alphaPosition = m_AdditionalData;
    const bool oneFrame = m_BlockFrames.Size() == 1;
    if (group.block.is_present()) {
        const webm::Block& block = group.block.value();
        // Both the block's declared frame count and the spans collected by OnFrame must be exactly
        // one. A laced Block inside a group is logged and skipped.
        if (block.num_frames != 1 || !oneFrame) {
            HostLog("BlockGroup with multiple frames detected. Will skip the block, artifacts may be present.");
        } else if (group.additions.is_present() && group.additions.value().block_mores.size() != 1) {
            HostLog("BlockGroup with multiple alpha frames detected. Will skip the block, artifacts may be present.");
        } else {
            // Alpha is used only when the group has BlockAdditions. OnElementBegin reset
            // m_AdditionalData when this group began, so it can only hold this group's
            // BlockAdditional.
            const Span alpha = group.additions.is_present() ? alphaPosition : Span{ kNoPosition, 0 };
            // A group counts as a key frame only when it lists no ReferenceBlock.
            AppendBlockFrames(block, uint8_t(group.references.empty() ? 1 : 0), alpha);
        }
    }
    // Runs on every path, including a group without a Block, so the next block starts from empty
    // state.
    ClearBlockState();
    return webm::Status(webm::Status::kOkCompleted);
}

// An entry missing its type, UID, number or codec ID is ignored without a log message, as is a
// video entry without pixel sizes or a non-audio, non-video track.
webm::Status WebMDemuxer::OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry)
{
    if (!entry.track_type.is_present() || !entry.track_uid.is_present() || !entry.track_number.is_present() ||
        !entry.codec_id.is_present())
        return webm::Status(webm::Status::kOkCompleted);
    // Value-initialised, so Codec stays an empty string for any codec ID other than the three
    // prefixes below.
    Track track{};
    track.TrackNumber = entry.track_number.value();
    const std::string& codecId = entry.codec_id.value();
    if (StartsWith(codecId, "V_VP8"))
        std::snprintf(track.Codec, sizeof(track.Codec), "vp8");
    else if (StartsWith(codecId, "V_VP9"))
        std::snprintf(track.Codec, sizeof(track.Codec), "vp9");
    else if (StartsWith(codecId, "A_VORBI"))
        std::snprintf(track.Codec, sizeof(track.Codec), "vorbis");
    // Points into the entry's own byte vector; nothing is copied. An absent or empty private block
    // leaves the pointer null and the size zero.
    if (entry.codec_private.is_present() && !entry.codec_private.value().empty()) {
        track.CodecPrivate = entry.codec_private.value().data();
        track.CodecPrivateSize = entry.codec_private.value().size();
    }
    switch (entry.track_type.value()) {
    case webm::TrackType::kVideo: {
        if (!entry.video.is_present() || !entry.video.value().pixel_width.is_present() ||
            !entry.video.value().pixel_height.is_present())
            return webm::Status(webm::Status::kOkCompleted);
        track.Type = VideoTrack;
        track.Video.Width = entry.video.value().pixel_width.value();
        track.Video.Height = entry.video.value().pixel_height.value();
        break;
    }
    case webm::TrackType::kAudio: {
        if (!entry.audio.is_present())
            return webm::Status(webm::Status::kOkCompleted);
        const webm::Audio& audio = entry.audio.value();
        track.Type = AudioTrack;
        // Bit depth is 16 when the entry gives none.
        track.Audio.BitDepth = audio.bit_depth.is_present() ? int32_t(audio.bit_depth.value()) : 16;
        track.Audio.Channels = int32_t(audio.channels.value());
        track.Audio.SampleRate = float(audio.sampling_frequency.value());
        break;
    }
    default:
        return webm::Status(webm::Status::kOkCompleted);
    }
    // The Track is a local, so the pointer passed to OnTrack is valid only during that call.
    if (m_PlaybackCallbacks)
        m_PlaybackCallbacks->OnTrack(this, &track);
    return webm::Status(webm::Status::kOkCompleted);
}

// Collects one CuePoint for each track position. The cluster offset is made absolute by adding the
// segment data start. Points pile up across calls until the cue point that ends exactly where Cues
// ends. Then the whole batch goes to OnCuePoints and is cleared. Without seek callbacks nothing is
// collected.
webm::Status WebMDemuxer::OnCuePoint(const webm::ElementMetadata& metadata, const webm::CuePoint& cue)
{
    if (!m_SeekCallbacks)
        return webm::Status(webm::Status::kOkCompleted);
    for (const auto& position : cue.cue_track_positions) {
        const CuePoint point{ position.value().track.value(),
                              m_SegmentDataStart + position.value().cluster_position.value(), float(cue.time.value()) };
        // A failed append sets the out-of-memory flag and returns kNotEnoughMemory to the parser.
        if (!m_CuePoints.PushBack(point)) {
            m_OutOfMemory = true;
            return webm::Status(webm::Status::kNotEnoughMemory);
        }
    }
    if (EndOfElement(metadata) == m_CuesEnd) {
        m_SeekCallbacks->OnCuePoints(this, m_CuePoints.Data(), m_CuePoints.Size());
        m_CuePoints.Clear();
    }
    return webm::Status(webm::Status::kOkCompleted);
}

} // namespace velmor::media
