/*
 * Builds MP4 byte fixtures from the MediaBytes box helpers. Codec sample entries (avc1 with avcC,
 * mp4a with an esds descriptor chain) go into a TrackLayout. Trak turns each layout into a trak
 * with its sample tables, and Moov puts an mvhd in front of the traks. FaststartMovie and Fragment
 * each build their header box twice: first to learn its size, then with offsets computed from that
 * size. This works because every offset field is fixed-width, so the size does not change between
 * passes. FragmentedMoov gives the empty track setup that Fragment's moof and mdat pairs follow.
 */
#pragma once

#include "MediaBytes.h"

#include <array>
#include <utility>
#include <vector>

// Small hand-made MP4 files: a faststart movie with an H.264 and an AAC track,
// and a fragmented one.
namespace sondrel::testing {

inline const Bytes kSps = { 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0x00 }; // one trailing zero
inline const Bytes kPps = { 0x68, 0xCE, 0x3C, 0x80 };

// Fields follow the avcC layout: version 1, the profile, a compatibility byte and level 30. Then
// comes 0xFF, whose low two bits declare 4-byte NAL lengths as AvccSample writes them, and 0xE1
// for one SPS, followed by one PPS. Both parameter sets carry 16-bit lengths, so they must stay
// under 65536 bytes.
inline Bytes AvcC(const Bytes& sps = kSps, const Bytes& pps = kPps, uint8_t profile = 66)
{
    return Box("avcC", Concat({ U8(1), U8(profile), U8(0xC0), U8(30), U8(0xFF), U8(0xE1), U16(sps.size()), sps, U8(1),
                                U16(pps.size()), pps }));
}

// The 78 zero bytes fill the fixed sample-entry and visual fields before the child box, so data
// reference index, width and height are all zero here; the 320 by 240 size is written in tkhd
// instead.
inline Bytes Avc1(const Bytes& avcC = AvcC())
{
    return Box("avc1", Concat({ Zeros(78), avcC }));
}

inline Bytes Esds(const Bytes& decoderSpecificInfo)
{
    // Descriptor lengths are written as a single byte, which is a valid expandable length only
    // below 128, so the decoder-specific info and everything wrapping it must stay that small.
    // With the default two-byte info, specific is 4 bytes, config is 19 (length 17) and the ES
    // descriptor is 27 (length 25).
    const Bytes specific = Concat({ U8(5), U8(decoderSpecificInfo.size()), decoderSpecificInfo });
    // 13 counts the fixed DecoderConfigDescriptor fields after its length byte: object type 0x40,
    // the stream type byte 0x15, a three-byte buffer size and two 32-bit bitrates, all zero here.
    const Bytes config =
        Concat({ U8(4), U8(13 + specific.size()), U8(0x40), U8(0x15), Zeros(3), U32(0), U32(0), specific });
    // The length 3 + config + 3 covers the ES_ID and flags bytes, the nested config, and the
    // three-byte SLConfig descriptor (tag 6, length 1, one byte) at the end.
    const Bytes es = Concat({ U8(3), U8(3 + config.size() + 3), U16(1), U8(0), config, U8(6), U8(1), U8(2) });
    return FullBox("esds", 0, 0, es);
}

inline Bytes Mp4a(const Bytes& decoderSpecificInfo = { 0x12, 0x10 }, uint16_t channels = 2, uint16_t rate = 44100)
{
    // Channel count, sample size 16 and the sample rate as 16.16 fixed point follow 16 zero bytes
    // of reserved and reference fields; rate is 16-bit, so rates above 65535 cannot be expressed.
    return Box("mp4a", Concat({ Zeros(16), U16(channels), U16(16), Zeros(4), U32(uint32_t(rate) << 16),
                                Esds(decoderSpecificInfo) }));
}

// Everything Trak needs for one track; the vectors are written as given, so counts and offsets
// must agree with each other and with the mdat the caller builds.
struct TrackLayout {
    uint32_t TrackId;
    bool Video;
    Bytes SampleEntry;
    std::vector<uint32_t> Sizes;
    std::vector<std::pair<uint32_t, uint32_t>> TimeToSample; // count, delta
    std::vector<std::array<uint32_t, 3>> SampleToChunk;      // first chunk, samples, description
    std::vector<uint32_t> ChunkOffsets;
    // Entries are 1-based sample numbers, as are chunk and description numbers in SampleToChunk;
    // an empty vector omits stss, which marks every sample as a sync sample.
    std::vector<uint32_t> SyncSamples; // none written when empty
    uint32_t Timescale = 1000;
};

// With withCount false only the 32-bit values are written, with no leading entry count.
inline Bytes Table(const char* type, const std::vector<uint32_t>& values, bool withCount = true)
{
    Bytes payload = withCount ? U32(values.size()) : Bytes{};
    for (uint32_t value : values)
        Append(payload, U32(value));
    return FullBox(type, 0, 0, payload);
}

inline Bytes Trak(const TrackLayout& track)
{
    Bytes stts = U32(track.TimeToSample.size());
    for (auto [count, delta] : track.TimeToSample)
        Append(stts, Concat({ U32(count), U32(delta) }));
    Bytes stsc = U32(track.SampleToChunk.size());
    for (const auto& entry : track.SampleToChunk)
        Append(stsc, Concat({ U32(entry[0]), U32(entry[1]), U32(entry[2]) }));
    // A sample_size of 0 tells readers to use the per-sample size list that follows.
    Bytes stsz = Concat({ U32(0), U32(track.Sizes.size()) });
    for (uint32_t size : track.Sizes)
        Append(stsz, U32(size));
    // Boxes go into stbl in the order stsd, stts, optional stss, stsc, stsz, stco; stsd always
    // holds exactly one sample entry.
    Bytes stbl = Concat({ FullBox("stsd", 0, 0, Concat({ U32(1), track.SampleEntry })), FullBox("stts", 0, 0, stts) });
    if (!track.SyncSamples.empty())
        Append(stbl, Table("stss", track.SyncSamples));
    Append(stbl,
           Concat({ FullBox("stsc", 0, 0, stsc), FullBox("stsz", 0, 0, stsz), Table("stco", track.ChunkOffsets) }));
    const Bytes mediaHeader = track.Video ? FullBox("vmhd", 0, 1, Zeros(8)) : FullBox("smhd", 0, 0, Zeros(4));
    const Bytes minf = Box("minf", Concat({ mediaHeader, Box("stbl", stbl) }));
    // Version-0 mdhd: zeroed creation and modification times, the track's timescale, a duration of
    // 0 and zeroed language fields.
    const Bytes mdhd = FullBox("mdhd", 0, 0, Concat({ Zeros(8), U32(track.Timescale), U32(0), Zeros(4) }));
    const Bytes mdia = Box("mdia", Concat({ mdhd, minf }));
    // tkhd flags 7 mark the track enabled, in the movie and in the preview; the 60 zero bytes
    // cover reserved fields, duration, layer, group, volume and the matrix.
    const Bytes tkhd = FullBox("tkhd", 0, 7,
                               Concat({ Zeros(8), U32(track.TrackId), Zeros(60), U32(track.Video ? 320u << 16 : 0),
                                        U32(track.Video ? 240u << 16 : 0) }));
    return Box("trak", Concat({ tkhd, mdia }));
}

inline Bytes Mvhd(uint32_t timescale, uint32_t duration)
{
    // The 80 zero bytes after timescale and duration leave rate, volume, matrix and the next track
    // ID all zero.
    return FullBox("mvhd", 0, 0, Concat({ Zeros(8), U32(timescale), U32(duration), Zeros(80) }));
}

inline Bytes Moov(const std::vector<TrackLayout>& tracks, uint32_t duration = 2000)
{
    // The movie timescale is fixed at 1000, so the default duration of 2000 means two seconds,
    // independent of each track's own timescale.
    Bytes payload = Mvhd(1000, duration);
    for (const TrackLayout& track : tracks)
        Append(payload, Trak(track));
    return Box("moov", payload);
}

// An AVCC sample: 4-byte lengths before each unit.
inline Bytes AvccSample(std::initializer_list<Bytes> units)
{
    // Each unit gets its size as a 4-byte big-endian prefix: units of 10 and 20 bytes give a
    // 38-byte sample.
    Bytes out;
    for (const Bytes& unit : units)
        Append(out, Concat({ U32(unit.size()), unit }));
    return out;
}

struct Movie {
    Bytes File;
    std::vector<Bytes> VideoSamples; // as stored (AVCC)
    std::vector<Bytes> AudioSamples;
};

// ftyp, moov, mdat: three video samples in two chunks and four audio samples
// in two chunks, interleaved video, audio, video, audio.
inline Movie FaststartMovie()
{
    Movie movie;
    movie.VideoSamples = { AvccSample({ Filled(10, 0x65), Filled(20, 0x06) }), AvccSample({ Filled(300, 0x41) }),
                           AvccSample({ Filled(5000, 0x41) }) };
    movie.AudioSamples = { Filled(100, 1), Filled(101, 2), Filled(102, 3), Filled(103, 4) };
    const Bytes ftyp = Box("ftyp", Concat({ Text("isom"), U32(512), Text("isomavc1") }));
    // build takes the absolute file offset of the mdat payload and derives all four chunk offsets
    // from it.
    auto build = [&](uint32_t mdatPayload) {
        std::vector<uint32_t> videoSizes, audioSizes;
        for (const Bytes& s : movie.VideoSamples)
            videoSizes.push_back(uint32_t(s.size()));
        for (const Bytes& s : movie.AudioSamples)
            audioSizes.push_back(uint32_t(s.size()));
        const uint32_t v1 = mdatPayload;
        // With video samples of 38, 304 and 5004 bytes and audio of 100 to 103, chunks start at
        // head, head + 342, head + 543 and head + 5547, matching the mdat order below.
        const uint32_t a1 = v1 + videoSizes[0] + videoSizes[1];
        const uint32_t v2 = a1 + audioSizes[0] + audioSizes[1];
        const uint32_t a2 = v2 + videoSizes[2];
        TrackLayout video{
            1, true, Avc1(), videoSizes, { { 3, 40 } }, { { 1, 2, 1 }, { 2, 1, 1 } }, { v1, v2 }, { 1, 3 }
        };
        // Four samples of 1024 ticks at 44100, two per chunk, and no stss.
        TrackLayout audio{ 2, false, Mp4a(), audioSizes, { { 4, 1024 } }, { { 1, 2, 1 } }, { a1, a2 }, {}, 44100 };
        return Moov({ video, audio });
    };
    // build(0) has the same size as the final moov because chunk offsets are fixed 32-bit fields;
    // adding ftyp (24 bytes) and the 8-byte mdat header gives the offset of the first sample.
    const size_t head = ftyp.size() + build(0).size() + 8;
    const Bytes moov = build(uint32_t(head));
    // This order must match the offsets computed in build: two video samples, two audio, one
    // video, two audio.
    Bytes mdat = Concat({ movie.VideoSamples[0], movie.VideoSamples[1], movie.AudioSamples[0], movie.AudioSamples[1],
                          movie.VideoSamples[2], movie.AudioSamples[2], movie.AudioSamples[3] });
    movie.File = Concat({ ftyp, moov, Box("mdat", mdat) });
    return movie;
}

} // namespace sondrel::testing

namespace sondrel::testing {

struct FragmentLayout {
    uint32_t TrackId;
    uint64_t BaseMediaDecodeTime;
    // Needs an entry for each sample when Fragment writes durations; otherwise it is not read.
    std::vector<uint32_t> Durations;
    std::vector<Bytes> Samples;
};

// moof with one traf per fragment (sample data in the same order in the following
// mdat, each run's data offset pointing at its own bytes), then the mdat.
inline Bytes Fragment(const std::vector<FragmentLayout>& layouts, bool withDurations = true)
{
    // Counting from the first byte of the moof, the first run points just past the 8-byte mdat
    // header.
    auto build = [&](uint32_t moofSize) {
        Bytes trafs;
        uint32_t dataOffset = moofSize + 8;
        for (const FragmentLayout& layout : layouts) {
            Bytes trun = Concat({ U32(layout.Samples.size()), U32(dataOffset) });
            for (size_t i = 0; i < layout.Samples.size(); ++i) {
                if (withDurations)
                    Append(trun, U32(layout.Durations[i]));
                Append(trun, U32(layout.Samples[i].size()));
                // Each sample advances the running offset, so the next traf's run starts where
                // this one's data ends.
                dataOffset += uint32_t(layout.Samples[i].size());
            }
            // tfhd with flags 0 carries only the track ID, and tfdt version 1 stores a 64-bit
            // decode time. trun flags 0x301 mark data offset, durations and sizes present; 0x201
            // drops the durations.
            Append(trafs, Box("traf", Concat({ FullBox("tfhd", 0, 0, U32(layout.TrackId)),
                                               FullBox("tfdt", 1, 0, U64(layout.BaseMediaDecodeTime)),
                                               FullBox("trun", 0, withDurations ? 0x301 : 0x201, trun) })));
        }
        return Box("moof", Concat({ FullBox("mfhd", 0, 0, U32(1)), trafs }));
    };
    // The second pass is given the first pass's size, which stays the same because every field in
    // the moof is fixed-width.
    const Bytes moof = build(uint32_t(build(0).size()));
    Bytes mdat;
    for (const FragmentLayout& layout : layouts) {
        for (const Bytes& sample : layout.Samples)
            Append(mdat, sample);
    }
    return Concat({ moof, Box("mdat", mdat) });
}

// A movie box without samples, for fragmented files: H.264 track 1 at
// timescale 1000, AAC track 2 at 44100.
inline Bytes FragmentedMoov()
{
    // Empty tables and an empty sync list give a trak with zero samples and no stss; the movie
    // duration is 0.
    TrackLayout video{ 1, true, Avc1(), {}, {}, {}, {}, {}, 1000 };
    TrackLayout audio{ 2, false, Mp4a(), {}, {}, {}, {}, {}, 44100 };
    return Moov({ video, audio }, 0);
}

} // namespace sondrel::testing
