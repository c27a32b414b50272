// Fragment frames and the hand-out of buffered frames to the engine.
#include "MP4Demuxer.h"

#include "AnnexB.h"

#include <algorithm>
#include <cstring>

namespace velmor::media {

using namespace sondrel;

// For each fragment t, takes the track info at tracks[t] and makes one frame per sample. The
// frames lie back to back from the run's DataPosition, and their timestamps run from
// BaseMediaDecodeTime. Frames from every run go into m_FragmentFrames, which is then sorted by
// timestamp. Any rejection returns false before the sort.
bool MP4Demuxer::BuildFragmentFrames()
{
    const HostArray<TrackInfo>& tracks = m_MoofParser->TrackInfos();
    const HostArray<FragmentInfo>& fragments = m_MoofParser->GetFragmentInfos();
    m_FragmentEnd = 0;
    for (uint32_t t = 0; t < fragments.Size(); ++t) {
        const FragmentInfo& fragment = fragments[t];
        const uint32_t count = fragment.SamplesCount;
        if (count == 0)
            continue; // an empty run makes no frames
        // Sizes come either from a per-sample list of exactly `count` entries or from a nonzero
        // default. A partial list is rejected, for example 2 sizes for 3 samples, and so is a zero
        // default.
        const bool perSampleSizes = fragment.SampleSizes.Size() == count;
        if (!perSampleSizes && (!fragment.SampleSizes.Empty() || fragment.DefaultSampleSize == 0)) {
            HostLog("MP4 trun box rejected: fragment without sample sizes");
            return false;
        }
        if (!perSampleSizes && fragment.DefaultSampleSize > kMaxMP4SampleBytes) {
            HostLog("MP4 tfhd box rejected: sample larger than the frame limit");
            return false;
        }
        const bool perSampleDurations = fragment.SampleDurations.Size() == count;
        // A timescale from the sidx info overrides the track's. The default duration is then the
        // subsegment duration split evenly by integer division, for example 90000 ticks over 30
        // samples gives 3000 ticks each.
        const uint32_t timeBase = m_SidxInfo.TimeScale ? m_SidxInfo.TimeScale : tracks[t].Timescale;
        if (timeBase == 0) {
            HostLog("MP4 mdhd box rejected: zero media timescale");
            return false;
        }
        const uint32_t defaultDuration =
            m_SidxInfo.TimeScale ? m_SidxInfo.SubsegmentDuration / count : fragment.DefaultSampleDuration;
        const float secondsPerTick = 1.0f / float(timeBase);
        if (!m_FragmentFrames.Reserve(count)) {
            HostLog("MP4 moof box rejected: out of memory");
            return false;
        }
        uint64_t offset = 0;
        uint64_t time = fragment.BaseMediaDecodeTime;
        for (uint32_t k = 0; k < count; ++k) {
            SampleFrame frame{};
            frame.Position = fragment.DataPosition + offset;
            frame.Size = perSampleSizes ? fragment.SampleSizes[k] : fragment.DefaultSampleSize;
            frame.TrackNumber = tracks[t].Track.TrackNumber;
            // Every audio sample counts as a key frame. For other tracks, only the first sample of
            // each run does.
            frame.IsKeyFrame = uint8_t(k == 0 || tracks[t].Track.Type == AudioTrack);
            // Ticks become milliseconds. For example, time 180000 at timeBase 90000 gives 2000 ms.
            // The float multiply loses precision for large tick counts.
            frame.Timestamp = float(time) * secondsPerTick * 1000.0f;
            m_FragmentFrames.PushBack(frame);
            offset += frame.Size;
            time += perSampleDurations ? fragment.SampleDurations[k] : defaultDuration;
        }
        // Holds the furthest sample end over all runs. EmitFragmentFrames waits until the buffered
        // stream reaches this position.
        m_FragmentEnd = std::max(m_FragmentEnd, fragment.DataPosition + offset);
    }
    // A stable sort would take its buffer from the C++ heap. Decode order
    // within a run is kept without: positions never fall in it, and at one
    // position the run's empty samples come before the one with bytes, its
    // first sample (the key frame) before the other empty ones.
    std::sort(m_FragmentFrames.begin(), m_FragmentFrames.end(), [](const SampleFrame& a, const SampleFrame& b) {
        if (a.Timestamp != b.Timestamp)
            return a.Timestamp < b.Timestamp;
        if (a.Position != b.Position)
            return a.Position < b.Position;
        if (a.Size != b.Size)
            return a.Size < b.Size;
        return a.IsKeyFrame > b.IsKeyFrame;
    });
    return true;
}

// With no frames, skips the rest of the media data box. Otherwise it checks that every frame lies
// inside both the box and the bytes not yet consumed. It returns true without delivering while the
// stream still ends before m_FragmentEnd. The frames stay queued and are checked again on the next
// call.
bool MP4Demuxer::EmitFragmentFrames()
{
    if (m_FragmentFrames.Empty()) {
        Consume(m_MdatEnd - m_Position);
        return true;
    }
    for (const SampleFrame& frame : m_FragmentFrames) {
        // Positions come from the file's 64-bit base offset: compared without sums that could wrap.
        if (frame.Position < m_Position || frame.Position < m_MdatStart || frame.Position > m_MdatEnd ||
            frame.Size > m_MdatEnd - frame.Position) {
            Fail("trun", "samples outside the media data box");
            return false;
        }
    }
    // m_Stream holds the file bytes from m_Position onward. A short buffer is not an error, only a
    // reason to wait for more data.
    if (m_Position + m_Stream.Size() < m_FragmentEnd)
        return true;
    // Consumes up to m_FragmentEnd, so bytes between and before the samples leave the stream as
    // well.
    DeliverFrames(m_FragmentFrames.Data(), m_FragmentFrames.Size(), m_FragmentEnd - m_Position);
    m_FragmentFrames.Clear();
    // Later fragments use their track's timescale again unless new sidx info sets one.
    m_SidxInfo = {};
    // DeliverFrames reports out-of-memory only through Fail, so the result is read back from
    // m_Failed.
    return !m_Failed;
}

// Looks up the track by linear search and returns the first match. A null result means the track's
// frames are copied unchanged.
const AVCDecoderConfig* MP4Demuxer::AvcConfigOf(uint64_t trackNumber) const
{
    for (const TrackInfo& track : m_MoovParser->TrackInfos()) {
        if (track.Track.TrackNumber == trackNumber)
            return track.AvcConfig.get();
    }
    return nullptr;
}

// Frames point into one output buffer; H.264 frames are rewritten there, the
// others copied as they are. The consumed bytes leave the stream afterwards.
void MP4Demuxer::DeliverFrames(const SampleFrame* frames, uint32_t count, uint64_t byteCount)
{
    // The stream's first byte is at file position m_Position. A frame's bytes are therefore at
    // bytes + (Position - front), and EmitFragmentFrames has already checked that Position >=
    // m_Position.
    const uint64_t front = m_Position;
    const uint8_t* bytes = m_Stream.Front();
    if (!m_PlaybackCallbacks) {
        // Without callbacks the bytes are still consumed, so the stream keeps advancing.
        Consume(byteCount);
        return;
    }
    // The first pass sums the output room, using AnnexBRoom for H.264 frames because the rewrite
    // can change their size. This lets one buffer be allocated so that frame pointers into it
    // never move. For example, two plain frames of 100 and 50 bytes need 150.
    uint64_t room = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const AVCDecoderConfig* config = AvcConfigOf(frames[i].TrackNumber);
        const uint8_t* data = bytes + (frames[i].Position - front);
        room += config ? AnnexBRoom(data, frames[i].Size, *config) : frames[i].Size;
    }
    HostArray<uint8_t> output;
    HostArray<Frame> delivered;
    // Resize takes a 32-bit size, so larger totals are refused before the cast.
    if (room > UINT32_MAX || !output.Resize(uint32_t(room)) || !delivered.Reserve(count)) {
        Fail("mdat", "out of memory");
        return;
    }
    uint64_t written = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const SampleFrame& sample = frames[i];
        const uint8_t* data = bytes + (sample.Position - front);
        uint8_t* target = output.Data() + written;
        uint64_t size = sample.Size;
        if (const AVCDecoderConfig* config = AvcConfigOf(sample.TrackNumber)) {
            // `size` goes in as the room left. As used below, it comes back as the number of bytes
            // the rewrite wrote.
            size = room - written;
            if (!ConvertAVCCToAnnexB(data, sample.Size, *config, target, size)) {
                HostLogFormat("MP4 frame of track %llu at %.3f ms dropped: malformed H.264 NAL units",
                              static_cast<unsigned long long>(sample.TrackNumber), double(sample.Timestamp));
                // A dropped frame does not advance `written`, so the next frame reuses its space.
                // Its input bytes are still consumed below.
                continue;
            }
        } else if (size) {
            std::memcpy(target, data, size);
        }
        delivered.PushBack(Frame{ target, size, nullptr, 0, sample.TrackNumber, sample.Timestamp, sample.IsKeyFrame });
        written += size;
    }
    // `output` is a local of this call, so the frame data pointers passed here are valid only
    // during OnFrames.
    if (!delivered.Empty())
        m_PlaybackCallbacks->OnFrames(this, delivered.Data(), delivered.Size());
    // Consuming only after delivery keeps the input bytes, which are read by pointer above, in the
    // stream until they are copied.
    Consume(byteCount);
}

} // namespace velmor::media
