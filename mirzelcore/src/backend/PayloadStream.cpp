/*
 * Builds a command stream in two parts: a payload block of raw bytes grown by doubling, and a
 * vector of headers that each pair a command type with the offset of its bytes in the payload.
 * AppendBody is the single writer: it checks the 32-bit limit, makes room in both parts, copies
 * the head and a zero-padded body, then pushes the header. View hands both parts out as they are,
 * and Reset and the moves return a stream to its initial capacities.
 */
#include "backend/PayloadStream.h"

#include "backend/SizedBlock.h"
#include "logging/LibraryLogger.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Header offsets and the view's payload length are u32.
constexpr uint64_t MaxStreamLength = 0xFFFFFFFFu;

// Rounds up to a multiple of 8, e.g. 13 gives 16 and 16 stays 16, so each appended body takes a
// multiple of 8 bytes.
constexpr uint64_t PadTo8(uint64_t size)
{
    return (size + 7) & ~uint64_t(7);
}

} // namespace

PayloadStream::PayloadStream(uint64_t payloadCapacity, uint32_t headerCapacity)
    : m_Capacity(payloadCapacity)
    , m_InitialCapacity(payloadCapacity)
    , m_InitialHeaderCapacity(headerCapacity)
{
}

PayloadStream::~PayloadStream()
{
    FreeSizedBlock(m_Data);
}

// The source is left with no block, length 0 and its initial capacity, so it can take appends
// again and its destructor frees nothing.
PayloadStream::PayloadStream(PayloadStream&& other) noexcept
    : m_Length(std::exchange(other.m_Length, 0))
    , m_Data(std::exchange(other.m_Data, nullptr))
    , m_Headers(std::move(other.m_Headers))
    , m_Capacity(std::exchange(other.m_Capacity, other.m_InitialCapacity))
    , m_InitialCapacity(other.m_InitialCapacity)
    , m_InitialHeaderCapacity(other.m_InitialHeaderCapacity)
{
}

PayloadStream& PayloadStream::operator=(PayloadStream&& other) noexcept
{
    // Self-assignment is skipped because freeing first would release the block about to be taken.
    if (this != &other) {
        FreeSizedBlock(m_Data);
        m_Length = std::exchange(other.m_Length, 0);
        m_Data = std::exchange(other.m_Data, nullptr);
        m_Headers = std::move(other.m_Headers);
        m_Capacity = std::exchange(other.m_Capacity, other.m_InitialCapacity);
        m_InitialCapacity = other.m_InitialCapacity;
        m_InitialHeaderCapacity = other.m_InitialHeaderCapacity;
    }
    return *this;
}

uint32_t PayloadStream::HeaderCapacity() const
{
    // Before the first header the vector has no capacity, so the capacity it will first reserve is
    // reported instead.
    return m_Headers.Capacity() != 0 ? m_Headers.Capacity() : m_InitialHeaderCapacity;
}

BackendBufferView PayloadStream::View() const
{
    // The length cast fits because AppendBody refuses any append that would take the payload past
    // 0xFFFFFFFF.
    return BackendBufferView{m_Headers.Data(), m_Data, m_Headers.Size(), uint32_t(m_Length)};
}

void PayloadStream::Reset()
{
    FreeSizedBlock(m_Data);
    m_Data = nullptr;
    m_Length = 0;
    m_Capacity = m_InitialCapacity;
    // A fresh vector has no capacity, so the next header reserves the initial header capacity
    // again.
    m_Headers = decltype(m_Headers)();
}

bool PayloadStream::MakeHeaderRoom()
{
    // The first header reserves the whole initial header capacity at once.
    if (m_Headers.Capacity() == 0 && m_InitialHeaderCapacity > 0)
        return m_Headers.Reserve(m_InitialHeaderCapacity);
    return m_Headers.Reserve(1);
}

bool PayloadStream::MakePayloadRoom(uint64_t need)
{
    // Greater-or-equal: a payload that would exactly fill the block grows it.
    const bool grow = m_Length + need >= m_Capacity;
    // With room and a block nothing changes; with room but no block yet (first append, or after
    // Reset) a block of the current capacity is made.
    if (!grow && m_Data)
        return true;
    // Doubles unless the need is larger: capacity 64, length 60, need 4 gives 64 >= 64 and a new
    // block of max(128, 68) = 128 bytes, into which the old bytes are copied before the old block
    // is freed.
    const uint64_t capacity = grow ? std::max(2 * m_Capacity, m_Capacity + need) : m_Capacity;
    uint8_t* block = AllocateSizedBlock(capacity);
    if (!block)
        return false;
    if (m_Length > 0)
        std::memcpy(block, m_Data, m_Length);
    FreeSizedBlock(m_Data);
    m_Data = block;
    m_Capacity = capacity;
    return true;
}

uint32_t PayloadStream::AppendBody(uint32_t type, const void* head, uint32_t headSize, const void* body,
                                   uint64_t copyBytes, uint64_t bodySize)
{
    // bodySize is tested alone first so PadTo8 cannot wrap on huge sizes; the sum bound keeps
    // every offset within the u32 of the header and view.
    if (bodySize > MaxStreamLength || m_Length + headSize + PadTo8(bodySize) > MaxStreamLength) {
        LibraryLogger::LogAssertValue("Backend command stream would pass 4 GiB, command dropped:", type);
        return Refused;
    }
    const uint64_t paddedBody = PadTo8(bodySize);
    // Both reservations come before any copy, so a refused command leaves the stream's bytes and
    // headers as they were.
    if (!MakeHeaderRoom() || !MakePayloadRoom(headSize + paddedBody)) {
        LibraryLogger::LogParts(Logging::Error, "Out of memory for backend command ", type, ", command dropped!");
        return Refused;
    }

    const uint64_t offset = m_Length;
    uint8_t* at = m_Data + offset;
    std::memcpy(at, head, headSize);
    m_Length += headSize;
    // Without a body only the head is written, although room for the padded body was reserved;
    // with one, copyBytes bytes are copied and the rest up to the padded size zeroed, e.g. 10 of
    // 10 bytes gives 6 zero bytes.
    if (body) {
        std::memcpy(at + headSize, body, size_t(copyBytes));
        std::memset(at + headSize + copyBytes, 0, size_t(paddedBody - copyBytes));
        m_Length += paddedBody;
    }
    // The header records where the head begins, the same offset that is returned.
    m_Headers.PushBack(MakeCommandHeader(type, uint32_t(offset)));
    return uint32_t(offset);
}

} // namespace mirzel
