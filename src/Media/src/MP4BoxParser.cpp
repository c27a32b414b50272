/*
 * Walks an MP4 movie or fragment held in memory box by box, filling one TrackInfo per trak with
 * codec identity, dimensions, timescale and the sample tables. ParseMovie resets state, then
 * ParseBoxes and ParseBox recurse through container boxes, with m_CurrentlyProcessedTrackIndex
 * naming the track that leaf boxes write into. That index is set when a trak opens and cleared
 * when a trak or traf closes. Every leaf parser bounds its reads by its own box, and any rejection
 * logs the box type and reason, stops the walk and skips BuildSortedFrames.
 */
#include "MP4BoxParser.h"

#include "ByteReader.h"
#include "MP4BoxTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace sondrel {
namespace {

// Containers nest five deep in a real movie; anything deeper is hostile.
constexpr int kMaxBoxDepth = 12;

const uint8_t kTypeStsd[] = { 's', 't', 's', 'd' };
const uint8_t kTypeEsds[] = { 'e', 's', 'd', 's' };
const uint8_t kTypeAvcC[] = { 'a', 'v', 'c', 'C' };

// ParseEsds reads these descriptors in nesting order: the ES descriptor holds the decoder
// configuration, which may hold decoder-specific info.
enum EsTag : uint8_t { ESDescTag = 3, DecoderConfigDescTag = 4, DecSpecificInfoTag = 5 };

// Descriptor size: one to four bytes of 7 bits, the top bit meaning "more".
uint32_t ReadDescriptorSize(ByteReader& reader)
{
    // Example: bytes 0x81 0x10 give (1 << 7) | 0x10 = 144. Reading stops after the first byte
    // without the top bit, or after four bytes.
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = reader.U8();
        size = (size << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            break;
    }
    return size;
}

// Appends ".value" to the codec name, in hexadecimal or decimal, within 32 characters.
void AppendToCodec(char (&codec)[32], bool hexadecimal, unsigned value)
{
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), hexadecimal ? ".%x" : ".%u", value);
    // strnlen bounds the scan, and a suffix that does not fit is cut so the result stays
    // terminated. Example: "mp4a", then 0x40 in hexadecimal, then 2 in decimal gives "mp4a.40.2".
    const size_t used = strnlen(codec, sizeof(codec) - 1);
    const size_t room = sizeof(codec) - 1 - used;
    const size_t length = std::min(std::strlen(suffix), room);
    std::memcpy(codec + used, suffix, length);
    codec[used + length] = '\0';
}

bool CopyBytes(HostArray<uint8_t>& target, const uint8_t* bytes, uint32_t count)
{
    if (!target.Resize(count))
        return false;
    // A zero count copies nothing and leaves the array empty.
    if (count)
        std::memcpy(target.Data(), bytes, count);
    return true;
}

} // namespace

bool MP4BoxParser::Reject(const char* type, const char* reason)
{
    // Always returns false, so parsers end with return Reject(...) and the failure travels up
    // through ParseBoxes.
    HostLogFormat("MP4 %s box rejected: %s", type, reason);
    return false;
}

bool MP4BoxParser::Reject(const uint8_t* type, const char* reason)
{
    return Reject(NameOfMP4Box(type).Text, reason);
}

void MP4BoxParser::Reset(const uint8_t* bytes, size_t length)
{
    // Only the pointer is kept, so the bytes must outlive every later read. Tables from any
    // earlier parse are cleared.
    m_Data = bytes;
    m_Length = length;
    m_CurrentlyProcessedTrackIndex = NOT_PROCESSING_ANY_TRACK;
    m_TrackInfos.Clear();
    m_FragmentInfos.Clear();
    m_SortedFrames.Clear();
    m_TrackInfos.Reserve(3);
}

TrackInfo* MP4BoxParser::CurrentTrack()
{
    // Any index not below the track count gives null, which every leaf parser treats as being
    // outside a track.
    if (m_CurrentlyProcessedTrackIndex >= m_TrackInfos.Size())
        return nullptr;
    return &m_TrackInfos[m_CurrentlyProcessedTrackIndex];
}

bool MP4BoxParser::ParseMovie(const uint8_t* payload, size_t length)
{
    Reset(payload, length);
    m_Fragment = false;
    // The duration stays NaN unless an mvhd with a nonzero duration is found.
    m_Duration = std::numeric_limits<double>::quiet_NaN();
    return ParseBoxes(0, length, 0) && BuildSortedFrames();
}

bool MP4BoxParser::ParseBoxes(size_t begin, size_t end, int depth)
{
    // Each nesting level is a recursive call, so the depth limit keeps deeply nested containers
    // from exhausting the stack.
    if (depth > kMaxBoxDepth)
        return Reject("moov", "boxes nested too deep");
    size_t position = begin;
    while (position < end) {
        if (end - position < 8)
            return Reject("moov", "truncated box header");
        const uint32_t size = ReadBigEndian32(m_Data + position);
        // Size 1 announces a 64-bit size and is refused. Sizes 0 and 2 to 7 fail the next check,
        // so no box is ever shorter than its own header.
        if (size == 1)
            return Reject(m_Data + position + 4, "64-bit box sizes are not supported");
        if (size < 8)
            return Reject(m_Data + position + 4, "box size below 8");
        // Each box must fit in what is left of its parent, so advancing by its size lands at or
        // before end and the loop stops exactly at end.
        if (size > end - position)
            return Reject(m_Data + position + 4, "box runs past its parent");
        if (!ParseBox(position, size, depth))
            return false;
        position += size;
    }
    return true;
}

bool MP4BoxParser::ParseBox(size_t start, size_t size, int depth)
{
    const uint8_t* type = m_Data + start + 4;
    const MP4Box box = ClassifyMP4Box(type);
    switch (box) {
    case MP4Box::trak:
        if (m_Fragment)
            return Reject(type, "a fragment may not add tracks");
        if (CurrentTrack())
            return Reject(type, "track inside a track");
        // EmplaceBackSlot gives raw storage, which is constructed in place before the index points
        // at it.
        if (!m_TrackInfos.EmplaceBackSlot())
            return Reject(type, "out of memory");
        ::new (&m_TrackInfos[m_TrackInfos.Size() - 1]) TrackInfo();
        m_CurrentlyProcessedTrackIndex = m_TrackInfos.Size() - 1;
        // After creating its track, a trak recurses like the plain containers below, with that
        // track current.
        [[fallthrough]];
    case MP4Box::traf:
    case MP4Box::mdia:
    case MP4Box::minf:
    case MP4Box::stbl: {
        const bool ok = ParseBoxes(start + 8, start + size, depth + 1);
        // Leaving a trak or traf clears the current track, so a later sample table is rejected
        // instead of being written into the last track.
        if (box == MP4Box::trak || box == MP4Box::traf)
            m_CurrentlyProcessedTrackIndex = NOT_PROCESSING_ANY_TRACK;
        return ok;
    }
    case MP4Box::mvhd:
        return ParseMovieHeader(start, size);
    case MP4Box::tkhd:
        return ParseTrackHeader(start, size);
    case MP4Box::mdhd:
        return ParseMediaHeader(start, size);
    case MP4Box::vmhd:
    case MP4Box::smhd:
        if (TrackInfo* track = CurrentTrack()) {
            // vmhd and smhd only set the track type. ParseAudioSampleEntry later requires the
            // audio type, so smhd must precede stsd within the track.
            track->Track.Type = box == MP4Box::vmhd ? IDemuxer::VideoTrack : IDemuxer::AudioTrack;
            return true;
        }
        return Reject(type, "media header outside a track");
    case MP4Box::stsd:
        return ParseSampleDescriptions(start, size);
    case MP4Box::esds:
        return ParseEsds(start, size);
    case MP4Box::stts:
        return ParseTimeToSample(start, size);
    case MP4Box::stsc:
        return ParseSampleToChunk(start, size);
    case MP4Box::stss:
        // stss entries start at offset 12, after the box header, version and flags.
        return CurrentTrack() ? ParseUint32Table(start, size, 12, CurrentTrack()->SyncSamples, type)
                              : Reject(type, "sample table outside a track");
    case MP4Box::stsz:
        return ParseSampleSizes(start, size);
    case MP4Box::stco:
        return CurrentTrack() ? ParseUint32Table(start, size, 12, CurrentTrack()->ChunkOffsets, type)
                              : Reject(type, "sample table outside a track");
    case MP4Box::tfhd:
        return ParseFragmentHeader(start, size);
    case MP4Box::tfdt:
        return ParseFragmentDecodeTime(start, size);
    case MP4Box::trun:
        return ParseTrackRun(start, size);
    default:
        // The co64 table is not read; the flag only records that the track uses 64-bit chunk
        // offsets.
        if (std::memcmp(type, "co64", 4) == 0) {
            if (TrackInfo* track = CurrentTrack())
                track->HasLargeChunkOffsets = true;
        }
        return true; // mfhd, unlisted types: skipped by their size
    }
}

bool MP4BoxParser::ParseMovieHeader(size_t start, size_t size)
{
    ByteReader reader(m_Data + start, size);
    reader.Seek(8);
    const uint8_t version = reader.U8();
    uint32_t timescale = 0;
    uint64_t duration = 0;
    // Version 1 holds 64-bit creation and modification times, which moves the timescale from
    // offset 20 to 28 and widens the duration. Ok() after all the reads tells whether any of them
    // ran past the box.
    if (version == 1) {
        reader.Seek(28);
        timescale = reader.U32();
        duration = reader.U64();
    } else {
        reader.Seek(20);
        timescale = reader.U32();
        duration = reader.U32();
    }
    if (!reader.Ok())
        return Reject("mvhd", "truncated");
    // Example: a timescale of 1000 and a duration of 90500 give 90.5 seconds.
    m_Duration = duration == 0 ? std::numeric_limits<double>::quiet_NaN() : double(duration) / double(timescale);
    return true;
}

bool MP4BoxParser::ParseTrackHeader(size_t start, size_t size)
{
    TrackInfo* track = CurrentTrack();
    if (!track)
        return Reject("tkhd", "track header outside a track");
    ByteReader reader(m_Data + start, size);
    reader.Seek(8);
    const bool version1 = reader.U8() == 1;
    // Offsets follow the version as in mvhd. Width and height are 16.16 fixed-point values, so
    // 0x05000000 becomes 1280 after the shift.
    reader.Seek(version1 ? 28 : 20);
    const uint32_t trackId = reader.U32();
    reader.Seek(version1 ? 96 : 84);
    const uint32_t width = reader.U32();
    const uint32_t height = reader.U32();
    if (!reader.Ok())
        return Reject("tkhd", "truncated");
    track->Track.TrackNumber = trackId;
    track->Track.Video.Width = width >> 16;
    track->Track.Video.Height = height >> 16;
    return true;
}

bool MP4BoxParser::ParseMediaHeader(size_t start, size_t size)
{
    TrackInfo* track = CurrentTrack();
    if (!track)
        return Reject("mdhd", "media header outside a track");
    ByteReader reader(m_Data + start, size);
    reader.Seek(8);
    // The version byte alone picks the offset of the timescale: 28 for version 1 and 20 otherwise.
    reader.Seek(reader.U8() == 1 ? 28 : 20);
    const uint32_t timescale = reader.U32();
    if (!reader.Ok())
        return Reject("mdhd", "truncated");
    track->Timescale = timescale;
    return true;
}

bool MP4BoxParser::ParseSampleDescriptions(size_t start, size_t size)
{
    if (!CurrentTrack())
        return Reject(kTypeStsd, "sample descriptions outside a track");
    ByteReader reader(m_Data + start, size);
    reader.Seek(8);
    const uint8_t version = reader.U8();
    reader.Seek(12);
    const uint32_t count = reader.U32();
    if (!reader.Ok())
        return Reject(kTypeStsd, "truncated");
    // Entries start after the 16 bytes of header, version, flags and count. Because the count was
    // read successfully, size is at least 16 here.
    size_t position = 16;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - position < 8)
            return Reject(kTypeStsd, "entry count beyond the box");
        const uint32_t entrySize = ReadBigEndian32(m_Data + start + position);
        if (entrySize < 8 || entrySize > size - position)
            return Reject(kTypeStsd, "entry runs past the box");
        const size_t entryStart = start + position;
        const MP4Box entry = ClassifyMP4Box(m_Data + entryStart + 4);
        bool ok = true;
        // Only avc1 and mp4a entries are parsed; every other entry is skipped by its size.
        if (entry == MP4Box::avc1)
            ok = ParseAvcSampleEntry(entryStart, entrySize);
        else if (entry == MP4Box::mp4a)
            ok = ParseAudioSampleEntry(entryStart, entrySize, version);
        if (!ok)
            return false;
        position += entrySize;
    }
    return true;
}

bool MP4BoxParser::ParseAvcSampleEntry(size_t start, size_t size)
{
    TrackInfo* track = CurrentTrack();
    if (!track)
        return Reject("avc1", "sample entry outside a track");
    std::snprintf(track->Track.Codec, sizeof(track->Track.Codec), "h264");
    if (size < 86)
        return Reject("avc1", "truncated visual sample entry");
    // Child boxes, avcC among them, begin after the 86 bytes of fixed visual sample entry fields.
    size_t position = 86;
    while (position < size) {
        if (size - position < 8)
            return Reject("avc1", "truncated child box");
        const uint32_t childSize = ReadBigEndian32(m_Data + start + position);
        if (childSize < 8 || childSize > size - position)
            return Reject("avc1", "child box runs past the entry");
        if (ClassifyMP4Box(m_Data + start + position + 4) == MP4Box::avcC &&
            !ParseAvcConfig(start + position, childSize))
            return false;
        position += childSize;
    }
    return true;
}

bool MP4BoxParser::ParseAudioSampleEntry(size_t start, size_t size, uint8_t stsdVersion)
{
    // Entries under a nonzero stsd version are logged and skipped without failing the parse, which
    // leaves the track without audio info.
    if (stsdVersion != 0) {
        HostLog("AudioSampleEntryV1 not supported!");
        return true;
    }
    TrackInfo* track = CurrentTrack();
    if (!track)
        return Reject("mp4a", "sample entry outside a track");
    if (track->Track.Type != IDemuxer::AudioTrack)
        return Reject("mp4a", "audio sample entry in a video track");
    ByteReader reader(m_Data + start, size);
    // Channel count and sample size sit at offsets 24 and 26. The sample rate is the integer part
    // of a 16.16 value at offset 32, so only its top 16 bits are read.
    reader.Seek(24);
    const uint16_t channels = reader.U16();
    const uint16_t sampleSize = reader.U16();
    reader.Seek(32);
    const uint16_t sampleRate = reader.U16();
    if (!reader.Ok() || size < 36)
        return Reject("mp4a", "truncated audio sample entry");
    track->AudioInfo.reset(HostNew<MP4AudioInfo>(MP4AudioInfo{ channels, sampleSize, sampleRate, 0, 0, 0 }));
    if (!track->AudioInfo)
        return Reject("mp4a", "out of memory");
    std::snprintf(track->Track.Codec, sizeof(track->Track.Codec), "mp4a");
    // CodecPrivate points into the MP4AudioInfo owned by AudioInfo, so it stays valid only while
    // the track keeps that object. A later mp4a entry replaces both together.
    track->Track.CodecPrivate = reinterpret_cast<const uint8_t*>(track->AudioInfo.get());
    track->Track.CodecPrivateSize = sizeof(MP4AudioInfo);
    track->Track.Audio.Channels = channels;
    track->Track.Audio.BitDepth = sampleSize;
    track->Track.Audio.SampleRate = float(sampleRate);
    size_t position = 36;
    while (position < size) {
        if (size - position < 8)
            return Reject("mp4a", "truncated child box");
        const uint32_t childSize = ReadBigEndian32(m_Data + start + position);
        if (childSize < 8 || childSize > size - position)
            return Reject("mp4a", "child box runs past the entry");
        if (ClassifyMP4Box(m_Data + start + position + 4) == MP4Box::esds && !ParseEsds(start + position, childSize))
            return false;
        position += childSize;
    }
    return true;
}

bool MP4BoxParser::ParseEsds(size_t start, size_t size)
{
    TrackInfo* track = CurrentTrack();
    // An esds found where no audio info exists yet, such as outside an mp4a entry, is logged and
    // skipped rather than failing the parse.
    if (!track || !track->AudioInfo) {
        HostLog("Cannot process ESDS without MP4A box!");
        return true;
    }
    ByteReader reader(m_Data + start, size);
    // Offset 12 skips the box header and the four bytes of version and flags.
    reader.Seek(12);
    if (reader.U8() != ESDescTag)
        return Reject(kTypeEsds, "ES descriptor expected");
    ReadDescriptorSize(reader);
    // Skips the 16-bit ES id. The flag bits then announce an optional dependent stream id of 2
    // bytes, a URL prefixed by its length byte and an OCR stream id of 2 bytes, each skipped when
    // present.
    reader.Skip(2);
    const uint8_t flags = reader.U8();
    if (flags & 0x80)
        reader.Skip(2);
    if (flags & 0x40)
        reader.Skip(reader.U8());
    if (flags & 0x20)
        reader.Skip(2);
    if (reader.U8() != DecoderConfigDescTag)
        return Reject(kTypeEsds, "decoder configuration descriptor expected");
    const uint32_t configSize = ReadDescriptorSize(reader);
    const size_t configStart = reader.Position();
    // The 13 bytes are the object type, the stream type byte, a 3-byte buffer size and two 4-byte
    // bit rates. The whole configuration must fit in what remains of the box.
    if (!reader.Ok() || configSize < 13 || configSize > reader.Remaining())
        return Reject(kTypeEsds, "decoder configuration runs past the box");
    const size_t configEnd = configStart + configSize;
    const uint8_t objectType = reader.U8();
    track->AudioInfo->ObjectType = objectType;
    AppendToCodec(track->Track.Codec, true, objectType);
    reader.Seek(configStart + 13);
    // Sub-descriptors are walked until fewer than two bytes remain, and each is skipped by its
    // length through Seek(next), so unknown tags are passed over.
    while (reader.Ok() && reader.Position() + 2 <= configEnd) {
        const uint8_t tag = reader.U8();
        const uint32_t length = ReadDescriptorSize(reader);
        if (!reader.Ok() || length > configEnd - reader.Position())
            return Reject(kTypeEsds, "descriptor runs past the decoder configuration");
        const size_t next = reader.Position() + length;
        if (tag == DecSpecificInfoTag && length > 0) {
            const uint8_t first = reader.U8();
            uint16_t audioObjectType = first >> 3;
            // Value 31 is an escape after which six more bits follow, giving 32 plus their value.
            // Example: 0xF8 then 0x20 give 31, then 32 + ((0 << 3) | 1) = 33.
            if (audioObjectType == 31 && length > 1)
                audioObjectType = uint16_t(32 + (((first & 7) << 3) | (reader.U8() >> 5)));
            track->AudioInfo->AudioObjectType = audioObjectType;
            AppendToCodec(track->Track.Codec, false, audioObjectType);
        }
        reader.Seek(next);
    }
    return reader.Ok() ? true : Reject(kTypeEsds, "truncated");
}

bool MP4BoxParser::ParseAvcConfig(size_t start, size_t size)
{
    ByteReader reader(m_Data + start, size);
    reader.Seek(8);
    // The host deleter owns the config until the final move, so every early Reject frees it.
    auto config = std::unique_ptr<AVCDecoderConfig, HostDeleter<AVCDecoderConfig>>(HostNew<AVCDecoderConfig>());
    if (!config)
        return Reject(kTypeAvcC, "out of memory");
    config->ConfigurationVersion = reader.U8();
    config->Profile = reader.U8();
    config->ProfileCompatibility = reader.U8();
    config->Level = reader.U8();
    const uint8_t lengthByte = reader.U8();
    // The low two bits store the NAL length size minus one, so 0, 1 and 3 give 1, 2 and 4 bytes,
    // and 2 (size 3) is refused.
    config->LengthSize = uint8_t((lengthByte & 3) + 1);
    if (config->LengthSize == 3)
        return Reject(kTypeAvcC, "NAL unit length size of 3");
    // Each parameter set is a 16-bit length followed by that many bytes. The slot is constructed
    // in place before copying, and any short read makes the lambda return false.
    auto readSets = [&](uint32_t count, HostArray<HostArray<uint8_t>>& sets) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t length = reader.U16();
            if (!reader.Has(length))
                return false;
            HostArray<uint8_t>* set = sets.EmplaceBackSlot();
            if (!set)
                return false;
            ::new (set) HostArray<uint8_t>();
            if (!CopyBytes(*set, reader.Current(), length))
                return false;
            reader.Skip(length);
        }
        return reader.Ok();
    };
    // Only the low five bits of the first count byte count sequence parameter sets, while the
    // picture count uses the whole byte. The calls run in this order because the second count byte
    // follows the last sequence set.
    if (!readSets(reader.U8() & 31, config->SequenceParameterSets) ||
        !readSets(reader.U8(), config->PictureParameterSets))
        return Reject(kTypeAvcC, "parameter sets run past the box");
    const uint8_t profile = config->Profile;
    // For these profiles, any trailing bytes hold three bytes of chroma and bit-depth fields, then
    // a count of extensions, each a 16-bit length and its bytes.
    if (reader.Remaining() > 0 && (profile == 100 || profile == 110 || profile == 122 || profile == 144)) {
        reader.Skip(3);
        const uint8_t extensions = reader.U8();
        for (uint32_t i = 0; i < extensions && reader.Ok(); ++i)
            reader.Skip(reader.U16());
    }
    // The record must end exactly at the box end, and leftover or missing bytes reject it.
    if (!reader.Ok() || reader.Remaining() != 0)
        return Reject(kTypeAvcC, "record does not end at the box end");
    TrackInfo* track = CurrentTrack();
    if (!track)
        return Reject(kTypeAvcC, "configuration outside a track");
    track->AvcConfig = std::move(config);
    return true;
}

bool MP4BoxParser::ParseTimeToSample(size_t start, size_t size)
{
    TrackInfo* track = CurrentTrack();
    if (!track)
        return Reject("stts", "sample table outside a track");
    // Only one stts is accepted per track, and the flag is set before its entries are checked.
    if (track->HasTimeToSample)
        return Reject("stts", "second time-to-sample table in one track");
    track->HasTimeToSample = true;
    ByteReader reader(m_Data + start, size);
    reader.Seek(12);
    const uint32_t count = reader.U32();
    // The product is taken in 64 bits so a huge count cannot wrap around and slip past the check
    // against the remaining bytes.
    if (!reader.Ok() || uint64_t(count) * 8 > reader.Remaining())
        return Reject("stts", "entry count beyond the box");
    if (!track->TimeToSampleCounts.Resize(count) || !track->TimeToSampleDeltas.Resize(count))
        return Reject("stts", "out of memory");
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry is a run of Counts[i] samples, each lasting Deltas[i] units of the media
        // timescale.
        track->TimeToSampleCounts[i] = reader.U32();
        track->TimeToSampleDeltas[i] = reader.U32();
    }
    return true;
}

bool MP4BoxParser::ParseSampleToChunk(size_t start, size_t size)
{
    TrackInfo* track = CurrentTrack();
    if (!track)
        return Reject("stsc", "sample table outside a track");
    ByteReader reader(m_Data + start, size);
    reader.Seek(12);
    const uint32_t count = reader.U32();
    // Each entry is twelve bytes: first chunk, samples per chunk and sample description index.
    if (!reader.Ok() || uint64_t(count) * 12 > reader.Remaining())
        return Reject("stsc", "entry count beyond the box");
    if (!track->FirstChunks.Resize(count) || !track->SamplesPerChunk.Resize(count) ||
        !track->SampleDescriptionIndices.Resize(count))
        return Reject("stsc", "out of memory");
    for (uint32_t i = 0; i < count; ++i) {
        track->FirstChunks[i] = reader.U32();
        track->SamplesPerChunk[i] = reader.U32();
        track->SampleDescriptionIndices[i] = reader.U32();
    }
    return true;
}

bool MP4BoxParser::ParseUint32Table(size_t start, size_t size, size_t countOffset, HostArray<uint32_t>& table,
                                    const uint8_t* type)
{
    ByteReader reader(m_Data + start, size);
    // countOffset is 12 for stss and stco, just after the version and flags, and 16 for stsz,
    // whose constant size comes first.
    reader.Seek(countOffset);
    const uint32_t count = reader.U32();
    // Example: a count of 0x40000000 times 4 would wrap to 0 in 32 bits, which is why the product
    // is taken in 64 bits.
    if (!reader.Ok() || uint64_t(count) * 4 > reader.Remaining())
        return Reject(type, "entry count beyond the box");
    if (!table.Resize(count))
        return Reject(type, "out of memory");
    for (uint32_t i = 0; i < count; ++i)
        table[i] = reader.U32();
    return true;
}

bool MP4BoxParser::ParseSampleSizes(size_t start, size_t size)
{
    TrackInfo* track = CurrentTrack();
    if (!track)
        return Reject("stsz", "sample table outside a track");
    ByteReader reader(m_Data + start, size);
    reader.Seek(12);
    const uint32_t constantSize = reader.U32();
    if (!reader.Ok())
        return Reject("stsz", "truncated");
    if (constantSize != 0) {
        // A nonzero constant size means the box has no per-sample table. That layout is logged and
        // fails the parse without going through Reject.
        HostLog("Constant sample size in STSZ box not supported!");
        return false;
    }
    if (!ParseUint32Table(start, size, 16, track->SampleSizes, m_Data + start + 4))
        return false;
    for (uint32_t sampleSize : track->SampleSizes) {
        // Every size is checked against kMaxMP4SampleBytes, so a single oversized sample rejects
        // the whole table.
        if (sampleSize > kMaxMP4SampleBytes)
            return Reject("stsz", "sample larger than the frame limit");
    }
    return true;
}

} // namespace sondrel
