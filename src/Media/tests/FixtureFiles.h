/*
 * Loads clips from the SONDREL_FIXTURE_DIR directory and demultiplexes them whole, keeping the
 * recorded tracks and frames for lookups by codec prefix or by track number.
 */
#pragma once

#include "FeedPatterns.h"
#include "MediaBytes.h"
#include "Recorders.h"
#include "SondrelTest.h"

#include <sondrel/Sondrel.h>

#include <fstream>
#include <iterator>
#include <string>

namespace sondrel::testing {

// A file that make-fixtures.sh wrote.
inline Bytes ReadFixture(const std::string& name)
{
    // A missing file leaves the stream failed, so the read yields an empty Bytes rather than
    // throwing.
    std::ifstream file(std::string(SONDREL_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The tracks and frames of a fixture clip, demultiplexed whole.
struct DemuxedClip {
    std::vector<RecordedTrack> Tracks;
    std::vector<RecordedFrame> Frames;

    // Returns the first track whose codec string starts with the prefix, or null if none does; the
    // pointer is into Tracks and lives as long as this clip.
    const RecordedTrack* FindTrack(const std::string& codecPrefix) const
    {
        for (const RecordedTrack& track : Tracks) {
            if (track.Codec.starts_with(codecPrefix))
                return &track;
        }
        return nullptr;
    }

    // Pointers come back in recorded order and stay valid only while Frames is unchanged.
    std::vector<const RecordedFrame*> FramesOf(uint64_t track) const
    {
        std::vector<const RecordedFrame*> frames;
        for (const RecordedFrame& frame : Frames) {
            if (frame.TrackNumber == track)
                frames.push_back(&frame);
        }
        return frames;
    }
};

inline DemuxedClip DemuxClip(const std::string& name)
{
    const Bytes file = ReadFixture(name);
    PlaybackRecorder playback;
    PluginPtr<velmor::media::IDemuxer> demuxer(name.ends_with(".mp4") ? CreateMP4Demuxer(nullptr)
                                                                      : CreateWebMDemuxer(nullptr));
    demuxer->SetPlaybackCallbacks(&playback);
    // The whole file goes in one ProcessData call; unlike the test helpers, parse errors are not
    // checked here.
    demuxer->ProcessData(file.data(), file.size());
    return { playback.Tracks, playback.Frames };
}

} // namespace sondrel::testing
