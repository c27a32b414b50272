/*
 * Drives MP4 demultiplexing over a byte queue whose first byte sits at absolute position
 * m_Position. ProcessData appends input, and ProcessBoxes walks the top-level boxes: it skips most
 * of them, holds moov, moof and sidx whole before parsing them, and opens each mdat so its payload
 * is handed out as frames while it streams in. The movie parser must exist before media data is
 * used, and a fragment parser, rebuilt for each moof, supplies frames when the movie has none. Any
 * rejection goes through Fail, which clears the buffer and latches m_Failed, so every later call
 * only reports the parse error.
 */
#include "MP4Demuxer.h"

#include "ByteReader.h"
#include "MP4BoxTypes.h"

#include <algorithm>

namespace velmor::media {

using namespace sondrel;

void MP4Demuxer::Destroy()
{
    HostDelete(this);
}

// A null box means the parser already logged the rejection, so only the failure state is set.
void MP4Demuxer::Fail(const char* box, const char* reason)
{
    if (box)
        HostLogFormat("MP4 %s box rejected: %s", box, reason);
    m_Failed = true;
    // Buffered bytes are released at once, since nothing is processed after a failure.
    m_Stream.Clear();
}

void MP4Demuxer::ProcessData(const uint8_t* data, size_t size)
{
    if (!m_Failed) {
        // Past the head of the stream, data is neither buffered nor parsed; the seek callbacks are
        // told the data is unindexed.
        if (SeekMode() && m_Position > kSeekModeHeadBytes) {
            m_SeekCallbacks->OnUnindexedData(this);
            return;
        }
        if (!m_Stream.Append(data, size))
            Fail("mdat", "out of memory");
        else
            ProcessBoxes();
    }
    // Reported on every call once failed, including calls that add no data.
    if (m_Failed && m_PlaybackCallbacks)
        m_PlaybackCallbacks->OnParseError(this);
}

// Seek-mode entry for a movie box fetched by the engine; it is ignored once a movie has been
// parsed, and an mdat already open is resumed now that frames exist.
void MP4Demuxer::ProcessHeaderBox(const uint8_t* data, size_t size)
{
    if (m_Failed || m_MoovParser || !data)
        return;
    if (ParseMoov(data, size) && m_MdatOpen)
        ProcessBoxes();
}

void MP4Demuxer::Consume(uint64_t count)
{
    // Clamped to what is buffered, so m_Position never runs ahead of received bytes.
    count = std::min(count, m_Stream.Size());
    m_Stream.Drop(count);
    m_Position += count;
}

void MP4Demuxer::SkipTo(uint64_t end)
{
    // Remembering the end lets ProcessBoxes drop the rest of the box from later input.
    m_SkipEnd = end;
    Consume(end - m_Position);
}

void MP4Demuxer::ProcessBoxes()
{
    while (!m_Failed) {
        // Bytes of a skipped box still arriving are dropped first; if the skip is not yet
        // complete, more data is needed.
        if (m_SkipEnd > m_Position) {
            Consume(m_SkipEnd - m_Position);
            if (m_SkipEnd > m_Position)
                return;
        }
        if (m_MdatOpen) {
            if (!ProcessOpenMdat())
                return;
            // The mdat still has bytes to come, so the walk waits for more input.
            if (m_Position + m_Stream.Size() < m_MdatEnd)
                return;
            // Complete: what no frame used is dropped, then the walk goes on.
            m_MdatOpen = false;
            SkipTo(m_MdatEnd);
            continue;
        }
        // A box header needs 8 bytes: a 32-bit size, then four type bytes.
        if (m_Stream.Size() < 8)
            return;
        const uint8_t* header = m_Stream.Front();
        if (!ProcessBox(ReadBigEndian32(header), header + 4))
            return;
    }
}

// Returns false both when the box is not yet fully buffered and on rejection, and either stops the
// walk; only a rejection sets m_Failed.
bool MP4Demuxer::ProcessBox(uint32_t size, const uint8_t* type)
{
    const MP4BoxName name = NameOfMP4Box(type);
    if (size == 0) {
        HostLog("MP4 boxes with size 0 are not supported!");
        Fail(nullptr, nullptr);
        return false;
    }
    if (size == 1) {
        Fail(name.Text, "64-bit box sizes are not supported");
        return false;
    }
    if (size < 8) {
        Fail(name.Text, "box size below 8");
        return false;
    }
    // payload is used only for box types that have already been checked to be whole.
    const uint64_t start = m_Position;
    const bool whole = m_Stream.Size() >= size;
    const size_t payloadLength = size - 8;
    const uint8_t* payload = m_Stream.Front() + 8;
    const MP4Box box = ClassifyMP4Box(type);
    // These three types are held whole in memory before parsing, so the size limit is checked
    // before waiting for their bytes.
    if ((box == MP4Box::moov || box == MP4Box::moof || box == MP4Box::sidx) && payloadLength > kMaxHeldBoxBytes) {
        Fail(name.Text, "box larger than the held-box limit");
        return false;
    }
    switch (box) {
    case MP4Box::mdat:
        if (SeekMode()) {
            // When the box is not all buffered, its end is reported to the engine, then the box is
            // skipped either way.
            if (!whole) {
                const SeekEntry entry{ 2, start + size };
                m_SeekCallbacks->OnSeekEntries(this, &entry, 1);
            }
            SkipTo(start + size);
            return true;
        }
        // Without a parsed movie no frame can be located, so the box is skipped.
        if (!m_MoovParser) {
            HostLog(whole ? "Receiving a whole MDAT segment before processing the MOOV segment is not supported!"
                          : "Trying to process partial MDAT segment but no valid MOOV/MOOF segments present!");
            SkipTo(start + size);
            return true;
        }
        // Only the header is consumed; the payload is handed out by ProcessOpenMdat as it arrives.
        Consume(8);
        m_MdatOpen = true;
        m_MdatGapLogged = false;
        m_MdatStart = start + 8;
        m_MdatEnd = start + size;
        return true;
    case MP4Box::moov:
        // Waits until the whole box is buffered.
        if (!whole)
            return false;
        if (SeekMode())
            m_SeekCallbacks->OnHeaderBox(this, payload, payloadLength);
        else if (!ParseMoov(payload, payloadLength))
            return false;
        Consume(size);
        return true;
    case MP4Box::moof:
        if (!whole)
            return false;
        if (!SeekMode()) {
            if (!m_MoovParser)
                HostLog("Cannot process MOOF segment before processing the MOOV one!");
            else if (!ParseMoof(payload, payloadLength, start))
                return false;
        }
        Consume(size);
        return true;
    case MP4Box::sidx:
        if (!whole)
            return false;
        ParseSidx(payload, payloadLength);
        Consume(size);
        return !m_Failed;
    // Every other type, including known ones such as ftyp and free, is skipped.
    default:
        SkipTo(start + size);
        return true;
    }
}

bool MP4Demuxer::ParseMoov(const uint8_t* payload, size_t length)
{
    // A new movie discards the fragment parser and its frames, which were built against the
    // previous movie's tracks.
    m_MoovParser.reset(HostNew<MP4BoxParser>());
    m_MoofParser.reset();
    m_FragmentFrames.Clear();
    if (!m_MoovParser) {
        Fail("moov", "out of memory");
        return false;
    }
    if (!m_MoovParser->ParseMovie(payload, length)) {
        // A partly built parser is dropped so no later mdat reads frames from it.
        m_MoovParser.reset();
        Fail(nullptr, nullptr);
        return false;
    }
    if (m_PlaybackCallbacks) {
        const double duration = m_MoovParser->Duration();
        m_PlaybackCallbacks->OnDuration(this, &duration);
        for (const TrackInfo& track : m_MoovParser->TrackInfos())
            m_PlaybackCallbacks->OnTrack(this, &track.Track);
    }
    return true;
}

bool MP4Demuxer::ParseMoof(const uint8_t* payload, size_t length, uint64_t moofStart)
{
    m_MoofParser.reset(HostNew<MP4BoxParser>());
    m_FragmentFrames.Clear();
    if (!m_MoofParser) {
        Fail("moof", "out of memory");
        return false;
    }
    if (!m_MoofParser->ParseMoof(*m_MoovParser, moofStart, payload, length) || !BuildFragmentFrames()) {
        m_MoofParser.reset();
        Fail(nullptr, nullptr);
        return false;
    }
    return true;
}

// Reads the sidx layout: version at 0, timescale at 8, then either 32- or 64-bit times, so the
// reference count sits at 22 (version 0) or 30 (version 1), with references starting at 24 or 32.
// Example: version 0 with one reference needs a payload of exactly 24 + 12 = 36 bytes.
void MP4Demuxer::ParseSidx(const uint8_t* payload, size_t length)
{
    ByteReader reader(payload, length);
    const uint8_t version = reader.U8();
    reader.Seek(8);
    const uint32_t timescale = reader.U32();
    const size_t referencesStart = version == 0 ? 24 : 32;
    reader.Seek(referencesStart - 2);
    const uint16_t count = reader.U16();
    if (!reader.Ok()) {
        Fail("sidx", "truncated");
        return;
    }
    // Several references are logged and ignored rather than rejected.
    if (count != 1) {
        HostLog("Only a single entry in a SIDX box is supported!");
        return;
    }
    if (length != referencesStart + 12) {
        Fail("sidx", "references do not end at the box end");
        return;
    }
    // Skips the reference's type and size word; the next word is the subsegment duration.
    reader.Skip(4);
    m_SidxInfo = { timescale, reader.U32() };
}

// The movie's own frames take precedence; fragment frames are used only when the movie has none.
bool MP4Demuxer::ProcessOpenMdat()
{
    if (m_MoovParser && !m_MoovParser->GetSortedFrames().Empty())
        return EmitBufferedMoovFrames();
    if (m_MoofParser)
        return EmitFragmentFrames();
    // Nothing can use this box: its bytes are dropped as they arrive.
    if (!m_MdatGapLogged) {
        const bool complete = m_Position + m_Stream.Size() >= m_MdatEnd;
        HostLog(complete ? "Trying to process end of MDAT segment but no valid MOOV/MOOF segments present!"
                         : "Trying to process partial MDAT segment but no valid MOOV/MOOF segments present!");
        m_MdatGapLogged = true;
    }
    // Only buffered bytes are dropped; the rest are dropped as they arrive.
    Consume(m_MdatEnd - m_Position);
    return true;
}

bool MP4Demuxer::EmitBufferedMoovFrames()
{
    const HostArray<SampleFrame>& frames = m_MoovParser->GetSortedFrames();
    while (!m_Failed) {
        const uint64_t front = m_Position;
        const uint64_t windowEnd = std::min(front + m_Stream.Size(), m_MdatEnd);
        // lower_bound needs the frames ordered by Position; first is the earliest sample at or
        // after the buffer front.
        const SampleFrame* first = std::lower_bound(frames.begin(), frames.end(), front,
                                                    [](const SampleFrame& f, uint64_t p) { return f.Position < p; });
        if (first == frames.end() || first->Position >= m_MdatEnd) {
            // No sample lies ahead in this box: its bytes are not needed.
            if (!m_MdatGapLogged && windowEnd > front) {
                HostLog("No new data avaialable for decoding at the current position when processing a new partial "
                        "MDAT segement!");
                m_MdatGapLogged = true;
            }
            Consume(windowEnd - front);
            return true;
        }
        // A sample starts ahead of the front: bytes up to it are dropped, and the walk waits if
        // they are not all buffered yet.
        if (first->Position != front) {
            if (!m_MdatGapLogged) {
                HostLog("Cannot process MDAT segment frames which don't start exactly where the currently buffered "
                        "data begins!");
                m_MdatGapLogged = true;
            }
            Consume(std::min(first->Position, windowEnd) - front);
            if (m_Position != first->Position)
                return true;
            continue;
        }
        const SampleFrame* last = first;
        // Gathers consecutive samples lying wholly in the buffered window. Example: front 1000,
        // 300 bytes buffered, mdat ending at 1400, samples 1000+200 and 1200+150: only the first
        // fits, since 1350 is past the window end of 1300.
        while (last != frames.end() && last->Position < m_MdatEnd && last->Position + last->Size <= windowEnd)
            ++last;
        // A sample that starts inside the box but ends past it can never be completed, which is a
        // rejection rather than a wait.
        if (last != frames.end() && last->Position < m_MdatEnd && last->Position + last->Size > m_MdatEnd) {
            Fail("mdat", "sample runs past the media data box");
            return false;
        }
        if (last == first)
            return true;
        const SampleFrame& end = *(last - 1);
        // The byte count runs from the front to the end of the last gathered sample.
        DeliverFrames(first, uint32_t(last - first), end.Position + end.Size - front);
    }
    // Reached only once a failure has stopped the loop.
    return false;
}

} // namespace velmor::media
