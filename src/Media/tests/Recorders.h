/*
 * Test callbacks that record what a demuxer reports, so assertions can run after parsing.
 * PlaybackRecorder keeps durations, tracks, frames and error counts. SeekRecorder keeps seek
 * entries, cue points, header boxes and unindexed notices. Every byte range behind a callback
 * pointer is copied into a vector during the call, so nothing recorded depends on buffers the
 * demuxer owns.
 */
#pragma once

#include <sondrel/MediaInterfaces.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace sondrel::testing {

using namespace velmor::media;

// One delivered frame, copied out during the callback.
struct RecordedFrame {
    uint64_t TrackNumber;
    float Timestamp;
    uint8_t IsKeyFrame;
    std::vector<uint8_t> Bytes;
    std::vector<uint8_t> Alpha;

    // Timestamps compare as exact floats, so expected frames must carry the same float value the
    // demuxer produced.
    bool operator==(const RecordedFrame& other) const
    {
        return std::tie(TrackNumber, Timestamp, IsKeyFrame, Bytes, Alpha) ==
               std::tie(other.TrackNumber, other.Timestamp, other.IsKeyFrame, other.Bytes, other.Alpha);
    }
};

struct RecordedTrack {
    // A plain copy of the reported track, so its pointer fields still point at the demuxer's data;
    // Codec and CodecPrivate are the owned copies.
    IDemuxer::Track Record;
    std::string Codec;
    std::vector<uint8_t> CodecPrivate;
};

class PlaybackRecorder : public IDemuxerPlaybackCallbacks {
public:
    void OnDuration(IDemuxer*, const double* seconds) override { Durations.push_back(*seconds); }
    void OnTrack(IDemuxer*, const IDemuxer::Track* track) override
    {
        RecordedTrack recorded{ *track, track->Codec, {} };
        // A null CodecPrivate leaves the copy empty whatever CodecPrivateSize says.
        if (track->CodecPrivate)
            recorded.CodecPrivate.assign(track->CodecPrivate, track->CodecPrivate + track->CodecPrivateSize);
        Tracks.push_back(recorded);
    }
    void OnFrames(IDemuxer*, const IDemuxer::Frame* frames, uint32_t count) override
    {
        // FrameCalls counts calls while Frames counts frames, so tests can see how frames were
        // batched.
        ++FrameCalls;
        for (uint32_t i = 0; i < count; ++i) {
            RecordedFrame frame{ frames[i].TrackNumber,
                                 frames[i].Timestamp,
                                 frames[i].IsKeyFrame,
                                 std::vector<uint8_t>(frames[i].Data, frames[i].Data + frames[i].Size),
                                 {} };
            if (frames[i].AlphaData)
                frame.Alpha.assign(frames[i].AlphaData, frames[i].AlphaData + frames[i].AlphaSize);
            Frames.push_back(std::move(frame));
        }
    }
    void OnParseError(IDemuxer*) override { ++ParseErrors; }

    std::vector<double> Durations;
    std::vector<RecordedTrack> Tracks;
    std::vector<RecordedFrame> Frames;
    int FrameCalls = 0;
    int ParseErrors = 0;
};

class SeekRecorder : public IDemuxerSeekCallbacks {
public:
    void OnSeekEntries(IDemuxer*, const SeekEntry* entries, uint32_t count) override
    {
        // Each call's array becomes its own vector, keeping call boundaries; a call with count 0
        // adds an empty vector.
        EntryCalls.emplace_back(entries, entries + count);
    }
    void OnCuePoints(IDemuxer*, const CuePoint* cues, uint32_t count) override
    {
        CueCalls.emplace_back(cues, cues + count);
    }
    void OnUnindexedData(IDemuxer*) override { ++Unindexed; }
    void OnHeaderBox(IDemuxer*, const uint8_t* data, size_t size) override
    {
        HeaderBoxes.emplace_back(data, data + size);
    }

    std::vector<std::vector<SeekEntry>> EntryCalls;
    std::vector<std::vector<CuePoint>> CueCalls;
    std::vector<std::vector<uint8_t>> HeaderBoxes;
    int Unindexed = 0;
};

} // namespace sondrel::testing
