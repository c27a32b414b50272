// Movie fragments: the track fragment header, decode time and sample run.
#include "MP4BoxParser.h"

#include "ByteReader.h"

namespace sondrel {

// Copies each movie track's identity and timescale so tfhd can find tracks by track number;
// m_FragmentInfos is indexed in parallel with the tracks.
bool MP4BoxParser::ParseMoof(const MP4BoxParser& movie, uint64_t moofStart, const uint8_t* payload, size_t length)
{
    Reset(payload, length);
    m_Fragment = true;
    m_Duration = movie.m_Duration;
    const uint32_t trackCount = movie.m_TrackInfos.Size();
    if (!m_TrackInfos.Resize(trackCount) || !m_FragmentInfos.Resize(trackCount))
        return Reject("moof", "out of memory");
    for (uint32_t i = 0; i < trackCount; ++i) {
        m_TrackInfos[i].Track = movie.m_TrackInfos[i].Track;
        m_TrackInfos[i].Timescale = movie.m_TrackInfos[i].Timescale;
    }
    if (!ParseBoxes(0, length, 0))
        return false;
    // Rejects a fragment whose boxes increased the track count.
    if (m_TrackInfos.Size() != trackCount)
        return Reject("moof", "a fragment may not add tracks");
    for (FragmentInfo& fragment : m_FragmentInfos) {
        // A zero base offset counts as absent and the fragment box's start is used instead.
        // Example: moofStart 5000 and data offset 120 give DataPosition 5120, while an offset of
        // -6000 is rejected. A track with no track run gets moofStart itself.
        const uint64_t base = fragment.BaseDataOffset ? fragment.BaseDataOffset : moofStart;
        const int64_t offset = fragment.DataOffset;
        if (offset < 0 && uint64_t(-offset) > base)
            return Reject("trun", "data offset before the start of the stream");
        fragment.DataPosition = base + uint64_t(offset);
    }
    return true;
}

bool MP4BoxParser::ParseFragmentHeader(size_t start, size_t size)
{
    // Accepted only when no track fragment is current, which limits it to one per traf.
    if (!m_Fragment || m_CurrentlyProcessedTrackIndex != NOT_PROCESSING_ANY_TRACK)
        return Reject("tfhd", "fragment header out of place");
    ByteReader reader(m_Data + start, size);
    // Offset 8 holds the version and offsets 9 to 11 the flags; only the low flag byte at 11 is
    // read, and the track ID follows at 12.
    reader.Seek(11);
    const uint8_t flags = reader.U8();
    const uint32_t trackId = reader.U32();
    if (!reader.Ok())
        return Reject("tfhd", "truncated");
    uint32_t index = 0;
    while (index < m_TrackInfos.Size() && m_TrackInfos[index].Track.TrackNumber != trackId)
        ++index;
    if (index == m_TrackInfos.Size())
        return Reject("tfhd", "fragment of an unknown track");
    FragmentInfo& fragment = m_FragmentInfos[index];
    if (fragment.HasHeader)
        return Reject("tfhd", "second fragment of one track");
    fragment.HasHeader = true;
    m_CurrentlyProcessedTrackIndex = index;
    if (flags & 0x01)
        fragment.BaseDataOffset = reader.U64();
    // The sample description index and, below, the default sample flags are skipped, not stored.
    if (flags & 0x02)
        reader.Skip(4);
    if (flags & 0x08)
        fragment.DefaultSampleDuration = reader.U32();
    if (flags & 0x10)
        fragment.DefaultSampleSize = reader.U32();
    if (flags & 0x20)
        reader.Skip(4);
    // The optional fields are read after the track is marked, so a truncated tfhd still rejects
    // the whole fragment.
    return reader.Ok() ? true : Reject("tfhd", "truncated");
}

bool MP4BoxParser::ParseFragmentDecodeTime(size_t start, size_t size)
{
    if (!m_Fragment || !CurrentTrack())
        return Reject("tfdt", "decode time outside a track fragment");
    ByteReader reader(m_Data + start, size);
    reader.Seek(8);
    const bool version1 = reader.U8() == 1;
    reader.Seek(12);
    // Version 1 stores a 64-bit time, any other version a 32-bit one, both at offset 12.
    const uint64_t time = version1 ? reader.U64() : reader.U32();
    if (!reader.Ok())
        return Reject("tfdt", "truncated");
    m_FragmentInfos[m_CurrentlyProcessedTrackIndex].BaseMediaDecodeTime = time;
    return true;
}

bool MP4BoxParser::ParseTrackRun(size_t start, size_t size)
{
    if (!m_Fragment || !CurrentTrack())
        return Reject("trun", "track run outside a track fragment");
    FragmentInfo& fragment = m_FragmentInfos[m_CurrentlyProcessedTrackIndex];
    if (fragment.HasRun)
        return Reject("trun", "more than one track run in a track fragment");
    fragment.HasRun = true;
    ByteReader reader(m_Data + start, size);
    // Offsets 10 and 11 hold the low 16 flag bits, and the sample count follows at 12.
    reader.Seek(10);
    const uint16_t flags = reader.U16();
    const uint32_t count = reader.U32();
    if (flags & 0x001)
        fragment.DataOffset = int32_t(reader.U32());
    if (flags & 0x004)
        reader.Skip(4);
    // Each of the flags 0x100 (duration), 0x200 (size), 0x400 (sample flags) and 0x800
    // (composition offset) adds a 4-byte field per sample. Example: flags 0x301 give 8 bytes, so
    // 1000 samples need 8000 bytes remaining.
    const uint32_t perSample =
        4u * (((flags >> 8) & 1) + ((flags >> 9) & 1) + ((flags >> 10) & 1) + ((flags >> 11) & 1));
    // The 64-bit product cannot overflow, and the check keeps every read in the loop inside the
    // box before any memory is reserved.
    if (!reader.Ok() || uint64_t(count) * perSample > reader.Remaining())
        return Reject("trun", "sample count beyond the box");
    if (count > kMaxMP4FragmentSamples)
        return Reject("trun", "more samples than the fragment limit");
    fragment.SamplesCount = count;
    if (((flags & 0x100) && !fragment.SampleDurations.Reserve(count)) ||
        ((flags & 0x200) && !fragment.SampleSizes.Reserve(count)))
        return Reject("trun", "out of memory");
    for (uint32_t i = 0; i < count; ++i) {
        if (flags & 0x100)
            fragment.SampleDurations.PushBack(reader.U32());
        if (flags & 0x200) {
            const uint32_t sampleSize = reader.U32();
            // Each size is limited as it is read, so one oversized sample rejects the whole run.
            if (sampleSize > kMaxMP4SampleBytes)
                return Reject("trun", "sample larger than the frame limit");
            fragment.SampleSizes.PushBack(sampleSize);
        }
        if (flags & 0x400)
            reader.Skip(4);
        if (flags & 0x800)
            reader.Skip(4);
    }
    return true;
}

} // namespace sondrel
