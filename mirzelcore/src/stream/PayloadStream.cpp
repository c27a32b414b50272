/*
 * Lays out backend commands in one growing payload block and a parallel vector of headers, each
 * header holding its command's type and the payload offset where that command starts. Append and
 * AppendText go through AppendBody. AppendBody first checks whether the command fits the storage
 * already made. If it does not, MakeRoom grows the header vector through MakeHeaderRoom and the
 * block through MakePayloadRoom, with the total length capped at MaxStreamLength. Nothing is
 * allocated until the first command is appended. Reset, Empty and Renew decide whether the storage
 * is freed or kept for reuse.
 */
#include "stream/PayloadStream.h"

#include "logging/LibraryLogger.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Header offsets and the view's payload length are u32, and so is the
// block's length.
constexpr uint64_t MaxStreamLength = SizedBlock::MaxLength;

constexpr uint64_t PadTo8(uint64_t size)
{
    // Rounds up to the next multiple of 8, so 13 becomes 16 and 16 stays 16.
    return (size + 7) & ~uint64_t(7);
}

} // namespace

// Only records the capacities; the block and the headers are allocated on the first append.
PayloadStream::PayloadStream(uint64_t payloadCapacity, uint32_t headerCapacity)
    : m_Capacity(std::min(payloadCapacity, MaxStreamLength))
    , m_InitialCapacity(m_Capacity)
    , m_InitialHeaderCapacity(headerCapacity)
{
}

PayloadStream::~PayloadStream() = default;

// The source is left empty at its own initial capacity, ready to be appended to again.
PayloadStream::PayloadStream(PayloadStream&& other) noexcept
    : m_Length(std::exchange(other.m_Length, 0))
    , m_Block(std::move(other.m_Block))
    , m_Headers(std::move(other.m_Headers))
    , m_Capacity(std::exchange(other.m_Capacity, other.m_InitialCapacity))
    , m_InitialCapacity(other.m_InitialCapacity)
    , m_InitialHeaderCapacity(other.m_InitialHeaderCapacity)
{
}

PayloadStream& PayloadStream::operator=(PayloadStream&& other) noexcept
{
    if (this != &other) {
        m_Length = std::exchange(other.m_Length, 0);
        m_Block = std::move(other.m_Block);
        m_Headers = std::move(other.m_Headers);
        m_Capacity = std::exchange(other.m_Capacity, other.m_InitialCapacity);
        m_InitialCapacity = other.m_InitialCapacity;
        m_InitialHeaderCapacity = other.m_InitialHeaderCapacity;
    }
    return *this;
}

void PayloadStream::Swap(PayloadStream& other) noexcept
{
    std::swap(m_Length, other.m_Length);
    m_Block.Swap(other.m_Block);
    m_Headers.Swap(other.m_Headers);
    std::swap(m_Capacity, other.m_Capacity);
    std::swap(m_InitialCapacity, other.m_InitialCapacity);
    std::swap(m_InitialHeaderCapacity, other.m_InitialHeaderCapacity);
}

uint32_t PayloadStream::HeaderCapacity() const
{
    // Until the headers are allocated, reports the capacity they will first be reserved with.
    return m_Headers.Capacity() != 0 ? m_Headers.Capacity() : m_InitialHeaderCapacity;
}

BackendBufferView PayloadStream::View() const
{
    // The narrowing is lossless because m_Length never passes MaxStreamLength.
    return BackendBufferView{m_Headers.Data(), m_Block.Data(), m_Headers.Size(), uint32_t(m_Length)};
}

void PayloadStream::Reset()
{
    m_Block.Free();
    m_Length = 0;
    m_Capacity = m_InitialCapacity;
    // Assigning a fresh vector releases the header storage; Clear() in Empty keeps it.
    m_Headers = decltype(m_Headers)();
}

void PayloadStream::Empty()
{
    m_Length = 0;
    m_Headers.Clear();
}

void PayloadStream::Renew(uint64_t payloadCapacity, uint32_t headerCapacity)
{
    Empty();
    m_InitialCapacity = std::min(payloadCapacity, MaxStreamLength);
    m_InitialHeaderCapacity = headerCapacity;
    // Dropping a header vector too small for the new setting makes the next MakeHeaderRoom reserve
    // the full initial capacity in one step.
    if (m_Headers.Capacity() < headerCapacity)
        m_Headers = decltype(m_Headers)();
    // The block's length is the capacity it was made for; a smaller one
    // would be taken for room it does not have.
    if (m_Block.Data() && m_Block.Length() >= m_InitialCapacity) {
        m_Capacity = m_Block.Length();
        return;
    }
    m_Block.Free();
    m_Capacity = m_InitialCapacity;
}

uint64_t PayloadStream::StorageBytes() const
{
    return m_Block.Length() + uint64_t(m_Headers.Capacity()) * sizeof(BackendCommandHeader);
}

bool PayloadStream::MakeHeaderRoom(uint32_t count)
{
    // On the first reservation the larger initial capacity is taken, so later appends do not
    // reallocate one header at a time.
    if (m_Headers.Capacity() == 0 && m_InitialHeaderCapacity > count)
        return m_Headers.Reserve(m_InitialHeaderCapacity);
    return m_Headers.Reserve(count);
}

bool PayloadStream::MakePayloadRoom(uint64_t need)
{
    // Greater-or-equal: a payload that would exactly fill the block grows it.
    const bool grow = m_Length + need >= m_Capacity;
    // With no block yet and no growth needed, the block is allocated at the recorded capacity.
    if (!grow && m_Block.Data())
        return true;
    // The block's length is capped like the stream's, which the caller has
    // checked already, so the capped block still takes the payload.
    const uint64_t wanted = grow ? std::max(2 * m_Capacity, m_Capacity + need) : m_Capacity;
    const uint64_t capacity = std::min(wanted, MaxStreamLength);
    // At the cap with a block already made, no reallocation is needed.
    if (capacity == m_Capacity && m_Block.Data())
        return true;
    if (!m_Block.Reallocate(capacity, m_Length))
        return false;
    m_Capacity = capacity;
    return true;
}

bool PayloadStream::MakeRoom(uint32_t type, uint64_t payloadBytes, uint32_t headerCount)
{
    // Written as a subtraction so that a huge payloadBytes cannot overflow the sum.
    if (payloadBytes > MaxStreamLength - m_Length) {
        LibraryLogger::LogAssertValue("Backend command stream would pass 4 GiB, command dropped:", type);
        return false;
    }
    if (!MakeHeaderRoom(headerCount) || !MakePayloadRoom(payloadBytes)) {
        LibraryLogger::LogParts(Logging::Error, "Out of memory for backend command ", type, ", command dropped!");
        return false;
    }
    return true;
}

uint32_t PayloadStream::AppendBody(uint32_t type, const void* head, uint32_t headSize, const void* body,
                                   uint64_t copyBytes, uint64_t bodySize)
{
    // Checked before padding, which would wrap for sizes near 2^64.
    if (bodySize > MaxStreamLength) {
        LibraryLogger::LogAssertValue("Backend command stream would pass 4 GiB, command dropped:", type);
        return Refused;
    }
    const uint64_t paddedBody = PadTo8(bodySize);
    // A command that fits the storage already made skips MakeRoom's checks,
    // which would all pass (the block stays below MaxStreamLength).
    const bool fits = m_Headers.Size() < m_Headers.Capacity() && m_Block.Data() &&
                      m_Length + headSize + paddedBody < m_Capacity;
    // The fast path demands a free header slot and strictly less than the capacity, which matches
    // MakePayloadRoom's rule of growing on an exact fill.
    if (!fits && !MakeRoom(type, headSize + paddedBody, 1))
        return Refused;

    const uint64_t offset = m_Length;
    uint8_t* at = m_Block.Data() + offset;
    std::memcpy(at, head, headSize);
    m_Length += headSize;
    // With a null body only the head is written, so the length advances past the head alone.
    if (body) {
        std::memcpy(at + headSize, body, size_t(copyBytes));
        // For AppendText, "abc" gives copyBytes 3, bodySize 4 and a padded body of 8, so this
        // memset writes the terminating zero plus 4 padding zeros.
        std::memset(at + headSize + copyBytes, 0, size_t(paddedBody - copyBytes));
        m_Length += paddedBody;
    }
    m_Headers.PushBack(MakeCommandHeader(type, uint32_t(offset)));
    return uint32_t(offset);
}

} // namespace mirzel
