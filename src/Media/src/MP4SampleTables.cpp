// Turning a movie's sample tables into frames sorted by file position.
#include "MP4BoxParser.h"

#include <algorithm>

namespace sondrel {
namespace {

// Walks the time-to-sample runs in sample order, summing in 64 bits.
class DecodeTimeCursor {
public:
    explicit DecodeTimeCursor(const TrackInfo& track)
        : m_Track(track)
    {
    }

    // Returns the decode time of the next sample, then adds the current run's delta. With counts
    // {2,1} and deltas {10,20}, the calls return 0, 10 and 20. Past the last run it keeps
    // returning the final time.
    uint64_t Next()
    {
        // Also steps over runs with a count of zero.
        while (m_Run < m_Track.TimeToSampleCounts.Size() && m_UsedInRun == m_Track.TimeToSampleCounts[m_Run]) {
            ++m_Run;
            m_UsedInRun = 0;
        }
        const uint64_t time = m_Time;
        if (m_Run < m_Track.TimeToSampleCounts.Size()) {
            m_Time += m_Track.TimeToSampleDeltas[m_Run];
            ++m_UsedInRun;
        }
        return time;
    }

private:
    // A reference only, so the track must outlive the cursor.
    const TrackInfo& m_Track;
    uint32_t m_Run = 0;
    uint32_t m_UsedInRun = 0;
    uint64_t m_Time = 0;
};

uint64_t CountTimedSamples(const TrackInfo& track)
{
    uint64_t total = 0;
    // Summed in 64 bits so that many large run counts cannot wrap.
    for (uint32_t count : track.TimeToSampleCounts)
        total += count;
    return total;
}

} // namespace

// Appends this track's frames to m_SortedFrames from index `base`, in sample order. Each stsc
// entry gives a chunk range and a samples-per-chunk count. The samples of one chunk lie back to
// back from that chunk's offset.
bool MP4BoxParser::BuildTrackFrames(const TrackInfo& track)
{
    const uint32_t sampleCount = track.SampleSizes.Size();
    if (CountTimedSamples(track) != sampleCount)
        return Reject("stts", "sample count differs from the sample sizes");
    if (track.Timescale == 0)
        return Reject("mdhd", "zero media timescale");
    if (track.ChunkOffsets.Empty() && track.HasLargeChunkOffsets)
        return Reject("co64", "64-bit chunk offsets are not supported");
    const uint32_t base = m_SortedFrames.Size();
    // The sum is taken in 64 bits so the check itself cannot wrap.
    if (uint64_t(base) + sampleCount > UINT32_MAX || !m_SortedFrames.Reserve(sampleCount))
        return Reject("stsz", "out of memory");

    const SampleFrame sampleTemplate{ 0, 0, track.Track.TrackNumber, 0.0f,
                                      uint8_t(track.Track.Type == IDemuxer::AudioTrack ? 1 : 0) };
    const float secondsPerTick = 1.0f / float(track.Timescale);
    const uint32_t chunkCount = track.ChunkOffsets.Size();
    const uint32_t entryCount = track.FirstChunks.Size();
    DecodeTimeCursor decodeTimes(track);
    uint32_t made = 0;
    for (uint32_t i = 0; i < entryCount; ++i) {
        const uint32_t firstChunk = track.FirstChunks[i];
        if (firstChunk == 0)
            return Reject("stsc", "chunk number 0");
        // An entry covers chunks up to the next entry's first chunk. The last entry runs to the
        // final chunk. For example, FirstChunks {1,3} with 5 chunks gives 2 chunks, then 5 - 3 + 1
        // = 3.
        uint32_t chunks = 1;
        if (i + 1 < entryCount) {
            if (track.FirstChunks[i + 1] <= firstChunk)
                return Reject("stsc", "chunk numbers out of order");
            chunks = track.FirstChunks[i + 1] - firstChunk;
        } else if (firstChunk < chunkCount) {
            chunks = chunkCount - firstChunk + 1;
        }
        const uint32_t samplesPerChunk = track.SamplesPerChunk[i];
        for (uint32_t k = 0; k < chunks; ++k) {
            const uint64_t chunk = uint64_t(firstChunk) + k;
            if (chunk > chunkCount)
                return Reject("stsc", "chunk number beyond the chunk offsets");
            // made never exceeds sampleCount here, so the subtraction cannot underflow.
            if (samplesPerChunk > sampleCount - made)
                return Reject("stsc", "more samples than sample sizes");
            // Chunk numbers are 1-based.
            uint64_t position = track.ChunkOffsets[uint32_t(chunk - 1)];
            for (uint32_t j = 0; j < samplesPerChunk; ++j, ++made) {
                SampleFrame frame = sampleTemplate;
                frame.Position = position;
                frame.Size = track.SampleSizes[made];
                frame.Timestamp = float(decodeTimes.Next()) * secondsPerTick * 1000.0f;
                m_SortedFrames.PushBack(frame);
                position += frame.Size;
            }
        }
    }
    if (made != sampleCount)
        return Reject("stsc", "fewer samples than sample sizes");
    for (uint32_t syncSample : track.SyncSamples) {
        if (syncSample == 0 || syncSample > sampleCount)
            return Reject("stss", "sync sample beyond the samples");
        // Sync sample numbers are 1-based and count from this track's first frame at `base`.
        // Without sync samples, non-audio frames stay non-key.
        m_SortedFrames[base + syncSample - 1].IsKeyFrame = 1;
    }
    return true;
}

// Builds the frames of every track that has sample sizes. It then orders all tracks' frames by
// file position and rejects any frame whose bytes run into the next one.
bool MP4BoxParser::BuildSortedFrames()
{
    for (const TrackInfo& track : m_TrackInfos) {
        if (!track.SampleSizes.Empty() && !BuildTrackFrames(track))
            return false;
    }
    std::sort(m_SortedFrames.begin(), m_SortedFrames.end(),
              [](const SampleFrame& a, const SampleFrame& b) { return a.Position < b.Position; });
    for (uint32_t i = 1; i < m_SortedFrames.Size(); ++i) {
        const SampleFrame& previous = m_SortedFrames[i - 1];
        if (previous.Position + previous.Size > m_SortedFrames[i].Position)
            return Reject("stsz", "samples overlap");
    }
    return true;
}

} // namespace sondrel
