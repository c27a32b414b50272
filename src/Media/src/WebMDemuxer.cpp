/*
 * Runs libwebm's parser over a buffer that grows with each ProcessData call, and turns its
 * callbacks into tracks, duration, seek entries, cue points and frames for the host callbacks.
 * ProcessData appends the input, RunParser feeds the parser until it stops advancing,
 * DeliverFrames turns the collected spans into pointers into that same buffer and hands them out
 * as one batch, and Compact then drops the bytes nothing still needs. Read and Skip serve the
 * parser from the buffer and refuse any read that would cross the end of an element recorded in
 * m_Nesting, which OnElementBegin fills. Every position is an absolute stream offset, and
 * m_BufferOffset is the offset of the buffer's first byte. Reset starts a new stream at offset
 * zero and replaces the parser only after a parse error.
 */
#include "WebMDemuxer.h"

#include <webm/webm_parser.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace velmor::media {

using namespace sondrel;

namespace {

// Reservations sized from declared element sizes are capped: the sizes are
// the file's claim, not what it holds.
constexpr uint32_t kMaxReservedEntries = 4096;

} // namespace

// The element starts after its header: position 100, header 12 and size 500 give an end of 612. An
// unknown size or position, or a sum past UINT64_MAX, yields UINT64_MAX.
uint64_t EndOfElement(const webm::ElementMetadata& metadata)
{
    if (metadata.size == webm::kUnknownElementSize || metadata.position == webm::kUnknownElementPosition)
        return UINT64_MAX;
    const uint64_t start = metadata.position + metadata.header_size;
    return metadata.size > UINT64_MAX - start ? UINT64_MAX : start + metadata.size;
}

namespace {

// Elements that may be large on purpose: the containers of the media data.
bool MayExceedElementLimit(webm::Id id)
{
    // Only Segment and Cluster are exempt from the kMaxElementBytes check in OnElementBegin.
    return id == webm::Id::kSegment || id == webm::Id::kCluster;
}

// The parser object in host memory (its own blocks come from the host through
// libwebm's hooks); null when either runs out.
webm::WebmParser* NewParser()
{
    // Placement new into a host block, so the parser lives in host memory. If the constructor
    // throws, the block is freed and null returned. Ownership passes to m_Parser, whose deleter
    // goes through the host.
    void* block = HostAllocate(sizeof(webm::WebmParser));
    if (!block)
        return nullptr;
    try {
        return ::new (block) webm::WebmParser();
    } catch (...) {
        HostFree(block);
        return nullptr;
    }
}

} // namespace

WebMDemuxer::WebMDemuxer()
{
    // May leave m_Parser null; Valid reports that.
    m_Parser.reset(NewParser());
}

WebMDemuxer::~WebMDemuxer() = default;

void WebMDemuxer::Destroy()
{
    HostDelete(this);
}

bool WebMDemuxer::IsParseError() const
{
    // Either libwebm reported a parsing error or this demultiplexer ran out of memory. Reset is
    // the only place that clears either one.
    return m_Status.is_parsing_error() || m_OutOfMemory;
}

// The order matters. Frames must be delivered before Compact, because their pointers lead into
// bytes that Compact may drop. The error is reported on every call while it lasts. Frames
// collected before an error are still handed out. A call with size 0 still runs the parser.
void WebMDemuxer::ProcessData(const uint8_t* data, size_t size)
{
    if (!IsParseError() && size > 0) {
        if (!m_Buffer.Append(data, size))
            m_OutOfMemory = true;
    }
    if (!IsParseError())
        RunParser();
    if (m_PlaybackCallbacks && IsParseError())
        m_PlaybackCallbacks->OnParseError(this);
    DeliverFrames();
    Compact();
}

void WebMDemuxer::RunParser()
{
    // Feeds until the position reaches the buffer's end or a Feed call makes no progress, which
    // means the parser needs more bytes. An exception from libwebm is caught and stored as a
    // not-enough-memory status.
    while (!IsParseError() && m_Position - m_BufferOffset < m_Buffer.Size()) {
        const uint64_t before = m_Position;
        try {
            m_Status = m_Parser->Feed(this, this);
        } catch (...) {
            m_Status = webm::Status(webm::Status::kNotEnoughMemory);
        }
        if (m_Position == before)
            break;
    }
}

void WebMDemuxer::DeliverFrames()
{
    // Without playback callbacks, collected frames are thrown away so they do not pile up across
    // calls.
    if (!m_PlaybackCallbacks || m_Frames.Empty()) {
        m_Frames.Clear();
        return;
    }
    HostArray<Frame> frames;
    // One reservation for the whole batch. On failure every collected frame is dropped and the
    // out-of-memory flag is set.
    if (!frames.Reserve(m_Frames.Size())) {
        m_OutOfMemory = true;
        m_Frames.Clear();
        return;
    }
    const uint8_t* buffer = m_Buffer.Front();
    for (const PendingFrame& pending : m_Frames) {
        // Checked when the block ended; the buffer has not moved since.
        Frame frame{ buffer + (pending.Data.Position - m_BufferOffset),
                     pending.Data.Size,
                     nullptr,
                     0,
                     pending.TrackNumber,
                     pending.Timestamp,
                     pending.IsKeyFrame };
        if (pending.Alpha.Position != kNoPosition) {
            frame.AlphaData = buffer + (pending.Alpha.Position - m_BufferOffset);
            frame.AlphaSize = pending.Alpha.Size;
        }
        frames.PushBack(frame);
    }
    // The pointers lead into m_Buffer, and ProcessData trims it with Compact right after this
    // call, so they hold only for the duration of OnFrames.
    m_Frames.Clear();
    m_PlaybackCallbacks->OnFrames(this, frames.Data(), frames.Size());
}

void WebMDemuxer::Compact()
{
    // The block being read keeps its bytes: libwebm may read past a laced
    // frame before reporting it.
    const uint64_t keep = std::min({ m_Position, m_BlockStart, m_AdditionalData.Position });
    if (keep <= m_BufferOffset)
        return;
    // Capped at the buffer size so Drop never asks for more bytes than are buffered.
    const uint64_t drop = std::min<uint64_t>(keep - m_BufferOffset, m_Buffer.Size());
    m_Buffer.Drop(drop);
    m_BufferOffset += drop;
}

void WebMDemuxer::Reset()
{
    // The parser is replaced only after a parse error; otherwise the existing one is told about
    // the seek. If a fresh parser cannot be made, the flag is set and every other field keeps its
    // old value.
    if (m_Status.is_parsing_error()) {
        webm::WebmParser* fresh = NewParser();
        if (!fresh) {
            m_OutOfMemory = true;
            return;
        }
        m_Parser.reset(fresh);
    }
    try {
        m_Parser->DidSeek();
    } catch (...) {
        m_OutOfMemory = true;
        return;
    }
    // Everything collected is cleared and positions restart at 0, so the next ProcessData bytes
    // are read as stream offset zero.
    m_Status = webm::Status(webm::Status::kOkPartial);
    m_OutOfMemory = false;
    m_Buffer.Clear();
    m_Nesting.Clear();
    m_SeekEntries.Clear();
    m_CuePoints.Clear();
    m_BlockFrames.Clear();
    m_Frames.Clear();
    m_Position = 0;
    m_BufferOffset = 0;
    m_AdditionalData = { kNoPosition, 0 };
    m_BlockStart = kNoPosition;
    m_HasLastFrame = false;
    m_ClusterTimecode = 0;
    m_SeekHeadEnd = 0;
    m_CuesEnd = 0;
}

bool WebMDemuxer::CrossesOpenElement(uint64_t count)
{
    // Reads the first byte of the pending read. Read and Skip call this only after checking that
    // at least one byte is unread.
    const uint8_t first = m_Buffer.Front()[m_Position - m_BufferOffset];
    if (m_Nesting.ReadFits(m_Position, count, first))
        return false;
    HostLog("WebM element running past its parent refused");
    return true;
}

webm::Status WebMDemuxer::Read(std::size_t count, std::uint8_t* destination, std::uint64_t* actual)
{
    // The absolute end of the buffered bytes minus the read position.
    const uint64_t unread = m_BufferOffset + m_Buffer.Size() - m_Position;
    *actual = 0;
    if (count == 0)
        return webm::Status(webm::Status::kOkCompleted);
    // kWouldBlock when nothing is buffered. If the parser has made no progress in that Feed,
    // RunParser stops.
    if (unread == 0)
        return webm::Status(webm::Status::kWouldBlock);
    if (CrossesOpenElement(count))
        return webm::Status(webm::Status::kElementOverflow);
    // Partial reads are allowed: asking for 10 bytes with 4 unread copies 4 and returns
    // kOkPartial.
    const uint64_t taken = std::min<uint64_t>(count, unread);
    std::memcpy(destination, m_Buffer.Front() + (m_Position - m_BufferOffset), taken);
    m_Position += taken;
    *actual = taken;
    return webm::Status(taken < count ? webm::Status::kOkPartial : webm::Status::kOkCompleted);
}

webm::Status WebMDemuxer::Skip(std::uint64_t count, std::uint64_t* actual)
{
    const uint64_t unread = m_BufferOffset + m_Buffer.Size() - m_Position;
    *actual = 0;
    if (count == 0)
        return webm::Status(webm::Status::kOkCompleted);
    if (unread == 0)
        return webm::Status(webm::Status::kWouldBlock);
    if (CrossesOpenElement(count))
        return webm::Status(webm::Status::kElementOverflow);
    // Skipped bytes stay in the buffer until Compact passes them. BlockAdditional data and frame
    // bytes rely on this.
    const uint64_t taken = std::min<uint64_t>(count, unread);
    m_Position += taken;
    *actual = taken;
    return webm::Status(taken < count ? webm::Status::kOkPartial : webm::Status::kOkCompleted);
}

webm::Status WebMDemuxer::OnElementBegin(const webm::ElementMetadata& metadata, webm::Action* action)
{
    *action = webm::Action::kRead;
    // The size limit is checked before the element is entered into the nesting record.
    if (metadata.size > kMaxElementBytes && !MayExceedElementLimit(metadata.id)) {
        HostLog("WebM element larger than the element limit refused");
        return webm::Status(webm::Status::kInvalidElementSize);
    }
    // Elements whose position is unknown are not entered into m_Nesting.
    if (metadata.position != webm::kUnknownElementPosition &&
        !m_Nesting.Enter(metadata.id, metadata.position, metadata.header_size, EndOfElement(metadata))) {
        HostLog("WebM element running past its parent refused");
        return webm::Status(webm::Status::kElementOverflow);
    }
    switch (metadata.id) {
    case webm::Id::kBlockAdditional:
        if (metadata.position == webm::kUnknownElementPosition)
            return webm::Status(webm::Status::kInvalidElementSize);
        // Only a group's alpha is kept: a stray one would hold the buffer
        // until some later group ends and could become that group's alpha.
        if (m_BlockStart != kNoPosition)
            m_AdditionalData = { metadata.position + metadata.header_size, metadata.size };
        *action = webm::Action::kSkip; // its bytes stay in the buffer
        break;
    case webm::Id::kSimpleBlock:
    case webm::Id::kBlockGroup:
        // A new block forgets any earlier alpha. Its start position keeps its bytes in the buffer
        // (see Compact) until ClearBlockState.
        m_AdditionalData = { kNoPosition, 0 };
        m_BlockStart = metadata.position;
        // For a BlockGroup, the Block inside it sets the header size instead.
        if (metadata.id == webm::Id::kSimpleBlock)
            m_BlockHeaderSize = metadata.header_size;
        break;
    case webm::Id::kBlock:
        m_BlockHeaderSize = metadata.header_size;
        break;
    case webm::Id::kSeekHead:
        m_SeekEntries.Clear();
        // Reserves an entry count derived from the declared size, capped: a 1400-byte SeekHead
        // reserves 100 entries, and a megabyte one reserves 4096. A failed reservation is not
        // checked here; a failing PushBack in OnSeek sets the out-of-memory flag.
        m_SeekEntries.Reserve(uint32_t(std::min<uint64_t>(metadata.size / 14, kMaxReservedEntries)));
        // Kept so OnSeek can tell which Seek is the last one.
        m_SeekHeadEnd = EndOfElement(metadata);
        break;
    case webm::Id::kCues:
        m_CuePoints.Clear();
        m_CuePoints.Reserve(uint32_t(std::min<uint64_t>(metadata.size / 16, kMaxReservedEntries)));
        m_CuesEnd = EndOfElement(metadata);
        break;
    default:
        break;
    }
    return webm::Status(webm::Status::kOkCompleted);
}

webm::Status WebMDemuxer::OnSegmentBegin(const webm::ElementMetadata& metadata, webm::Action* action)
{
    // Base for the relative offsets in Seek and cue entries.
    m_SegmentDataStart = metadata.position + metadata.header_size;
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
}

webm::Status WebMDemuxer::OnSeek(const webm::ElementMetadata& metadata, const webm::Seek& seek)
{
    if (!m_SeekCallbacks)
        return webm::Status(webm::Status::kOkCompleted);
    // Only Info, Tracks and Cues become entries, as kinds 0, 1 and 2; every other ID is dropped.
    int32_t kind = -1;
    switch (seek.id.value()) {
    case webm::Id::kInfo:
        kind = 0;
        break;
    case webm::Id::kTracks:
        kind = 1;
        break;
    case webm::Id::kCues:
        kind = 2;
        break;
    default:
        break;
    }
    if (kind >= 0 && !m_SeekEntries.PushBack(SeekEntry{ kind, m_SegmentDataStart + seek.position.value() }))
        m_OutOfMemory = true;
    // The last Seek ends where the SeekHead ends. Only then is the batch handed out, and only when
    // it is not empty.
    if (EndOfElement(metadata) == m_SeekHeadEnd) {
        if (!m_SeekEntries.Empty())
            m_SeekCallbacks->OnSeekEntries(this, m_SeekEntries.Data(), m_SeekEntries.Size());
        m_SeekEntries.Clear();
    }
    return webm::Status(webm::Status::kOkCompleted);
}

webm::Status WebMDemuxer::OnInfo(const webm::ElementMetadata&, const webm::Info& info)
{
    // m_SeekHeadEnd is still 0 when no SeekHead began before Info since the last Reset.
    if (m_SeekHeadEnd == 0 && m_SeekCallbacks)
        m_SeekCallbacks->OnUnindexedData(this);
    if (m_PlaybackCallbacks) {
        // NaN when the file declares no duration; a duration of 12345 gives 12.345.
        const double seconds =
            info.duration.is_present() ? info.duration.value() / 1000.0 : std::numeric_limits<double>::quiet_NaN();
        m_PlaybackCallbacks->OnDuration(this, &seconds);
    }
    return webm::Status(webm::Status::kOkCompleted);
}

webm::Status WebMDemuxer::OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster,
                                         webm::Action* action)
{
    // Base added to each block's relative timecode in AppendBlockFrames.
    m_ClusterTimecode = cluster.timecode.value();
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
}

webm::Status WebMDemuxer::OnFrame(const webm::FrameMetadata& metadata, webm::Reader* reader,
                                  std::uint64_t* bytesRemaining)
{
    // libwebm calls again for the same frame while its bytes are still coming.
    const bool known = !m_BlockFrames.Empty() && m_BlockFrames[m_BlockFrames.Size() - 1].Position == metadata.position;
    // Records only the first call for each frame position, so repeated calls do not add duplicate
    // spans.
    if (!known && !m_BlockFrames.PushBack(Span{ metadata.position, metadata.size })) {
        m_OutOfMemory = true;
        return webm::Status(webm::Status::kNotEnoughMemory);
    }
    // The base handler consumes the frame's bytes through the reader. Read and Skip leave them in
    // the buffer, where DeliverFrames later finds them.
    return webm::Callback::OnFrame(metadata, reader, bytesRemaining);
}

} // namespace velmor::media
