/*
 * Keeps a stack of the EBML elements open at libwebm's read position and refuses reads that would
 * cross an enclosing element's end. Enter is called for each element header libwebm parses; it
 * pops finished elements, pushes the new one and notes where the next header will be read.
 * ReadFits is called before each read. At such a header position it checks the ID length, and on
 * the following read it checks the size field length, both against the innermost known end.
 */
#include "EbmlNesting.h"

#include <bit>

namespace sondrel {
namespace {

// Children of a Segment: they close every element of unknown size but the
// Segment before them (a Cluster of unknown size ends where the next begins).
bool IsSegmentChild(webm::Id id)
{
    switch (id) {
    case webm::Id::kSeekHead:
    case webm::Id::kInfo:
    case webm::Id::kTracks:
    case webm::Id::kCues:
    case webm::Id::kCluster:
    case webm::Id::kChapters:
    case webm::Id::kTags:
        return true;
    default:
        return false;
    }
}

// The elements libwebm parses as children rather than as a body.
bool IsMaster(webm::Id id)
{
    switch (id) {
    case webm::Id::kEbml:
    case webm::Id::kSegment:
    case webm::Id::kSeekHead:
    case webm::Id::kSeek:
    case webm::Id::kInfo:
    case webm::Id::kTracks:
    case webm::Id::kTrackEntry:
    case webm::Id::kVideo:
    case webm::Id::kColour:
    case webm::Id::kMasteringMetadata:
    case webm::Id::kProjection:
    case webm::Id::kAudio:
    case webm::Id::kContentEncodings:
    case webm::Id::kContentEncoding:
    case webm::Id::kContentEncryption:
    case webm::Id::kContentEncAesSettings:
    case webm::Id::kCues:
    case webm::Id::kCuePoint:
    case webm::Id::kCueTrackPositions:
    case webm::Id::kCluster:
    case webm::Id::kBlockGroup:
    case webm::Id::kBlockAdditions:
    case webm::Id::kBlockMore:
    case webm::Id::kSlices:
    case webm::Id::kTimeSlice:
    case webm::Id::kChapters:
    case webm::Id::kEditionEntry:
    case webm::Id::kChapterAtom:
    case webm::Id::kChapterDisplay:
    case webm::Id::kTags:
    case webm::Id::kTag:
    case webm::Id::kTargets:
    case webm::Id::kSimpleTag:
        return true;
    default:
        return false;
    }
}

// Bytes of an EBML variable-length field from its first byte; 0 when invalid
// (libwebm reports those itself).
uint64_t FieldLength(uint8_t first)
{
    // Example: 0x1A has three leading zero bits, so its field is 4 bytes; 0x81 has none, so its
    // field is 1 byte.
    return first == 0 ? 0 : uint64_t(std::countl_zero(first)) + 1;
}

} // namespace

void EbmlNesting::Clear()
{
    m_Open.Clear();
    m_ChildHeaderAt = m_SiblingHeaderAt = m_SizeFieldAt = m_HeaderLimit = kNone;
}

uint64_t EbmlNesting::LimitAt(uint64_t position)
{
    // Elements ending at or before position are closed; unknown-size elements end at UINT64_MAX,
    // so they stay until Enter removes them.
    while (!m_Open.Empty() && m_Open[m_Open.Size() - 1].End <= position)
        m_Open.Resize(m_Open.Size() - 1);
    return m_Open.Empty() ? UINT64_MAX : m_Open[m_Open.Size() - 1].End;
}

bool EbmlNesting::Enter(webm::Id id, uint64_t start, uint32_t headerSize, uint64_t end)
{
    // The EBML header and the Segment are top level, so nothing opened before them stays open.
    if (id == webm::Id::kEbml || id == webm::Id::kSegment)
        m_Open.Clear();
    while (!m_Open.Empty() && m_Open[m_Open.Size() - 1].End <= start)
        m_Open.Resize(m_Open.Size() - 1);
    if (IsSegmentChild(id)) {
        while (!m_Open.Empty() && m_Open[m_Open.Size() - 1].Id != webm::Id::kSegment)
            m_Open.Resize(m_Open.Size() - 1);
    }
    // An element of unknown size passes this check only inside an unknown-size parent, whose end
    // is also UINT64_MAX.
    if (!m_Open.Empty() && end > m_Open[m_Open.Size() - 1].End)
        return false;
    m_ChildHeaderAt = IsMaster(id) ? start + headerSize : kNone;
    m_SiblingHeaderAt = end;
    // The previous header has been parsed, so any pending size-field check is dropped.
    m_SizeFieldAt = kNone;
    return m_Open.PushBack(OpenElement{ id, end });
}

bool EbmlNesting::ReadFits(uint64_t position, uint64_t count, uint8_t first)
{
    if (position == m_SizeFieldAt) {
        m_SizeFieldAt = kNone;
        // The size field's length comes from its first byte and must end within the element that
        // held its ID; a first byte of 0 gives length 0 and passes.
        return position + FieldLength(first) <= m_HeaderLimit;
    }
    const uint64_t limit = LimitAt(position);
    // LimitAt returned an end beyond position, so limit - position is at least 1 and does not
    // wrap.
    if (count > limit - position)
        return false;
    if ((position == m_ChildHeaderAt || position == m_SiblingHeaderAt) && limit != UINT64_MAX) {
        const uint64_t idLength = FieldLength(first);
        if (idLength > limit - position)
            return false;
        m_SizeFieldAt = position + idLength;
        m_HeaderLimit = limit;
    }
    return true;
}

} // namespace sondrel
