#pragma once

#include "memory/MemorySources.h"
#include "stream/BackendCommandHeader.h"
#include "stream/SizedBlock.h"

#include <mirzel/BackendTypes.h>

#include <pyq/DynArrayVector.h>

#include <cstdint>
#include <string_view>

namespace mirzel {

// The storage both backend command buffers share: a size-prefixed payload
// block (8-byte aligned, its prefix the u64 capacity) and the vector of
// command headers. Payloads start on 8-byte boundaries and neither the stream
// nor its block passes 4 GiB, so every payload offset and the length fit the
// u32 words of the headers and of BackendBufferView.
//
// Storage is taken on the first append, so a buffer that stays empty costs
// no allocation. Not thread-safe: one writer at a time.
class PayloadStream {
public:
    // Returned by Append when the command was not written.
    static constexpr uint32_t Refused = 0xFFFFFFFFu;

    PayloadStream(uint64_t payloadCapacity, uint32_t headerCapacity);
    ~PayloadStream();
    PayloadStream(PayloadStream&& other) noexcept;
    PayloadStream& operator=(PayloadStream&& other) noexcept;
    PayloadStream(const PayloadStream&) = delete;
    PayloadStream& operator=(const PayloadStream&) = delete;
    // What std::swap does, without its three moves.
    void Swap(PayloadStream& other) noexcept;

    // Appends one command: `headSize` bytes of `head` (a multiple of 8), then,
    // when `body` is not null, `bodySize` bytes of it padded with zeros to a
    // multiple of 8. Room is made for the padded body even when `body` is null.
    // Returns the payload offset, or Refused (logged) when the stream would
    // pass 4 GiB or memory runs out; nothing is written then.
    uint32_t Append(uint32_t type, const void* head, uint32_t headSize, const void* body, uint64_t bodySize)
    {
        return AppendBody(type, head, headSize, body, bodySize, bodySize);
    }

    // As Append with the text and a terminating zero as the body; a text
    // whose data is null writes the head alone.
    uint32_t AppendText(uint32_t type, const void* head, uint32_t headSize, std::string_view text)
    {
        return AppendBody(type, head, headSize, text.data(), text.size(), uint64_t(text.size()) + 1);
    }

    // Makes room for `headerCount` commands of `payloadBytes` in all (each
    // payload padded to 8), so that appending them cannot fail: for commands
    // that are written together or not at all. `type` names the command the
    // room is for when it is refused (logged as Append does). The capacity
    // grows by the rules of one append of `payloadBytes`.
    bool MakeRoom(uint32_t type, uint64_t payloadBytes, uint32_t headerCount);

    // Borrowed until the next append or Reset.
    BackendBufferView View() const;
    uint64_t Length() const { return m_Length; }
    uint64_t Capacity() const { return m_Capacity; }
    uint32_t HeaderCount() const { return m_Headers.Size(); }
    uint32_t HeaderCapacity() const;
    const uint8_t* Data() const { return m_Block.Data(); }
    const BackendCommandHeader* Headers() const { return m_Headers.Data(); }

    // Frees the storage; the stream starts again with its initial capacities.
    void Reset();
    // Forgets the commands but keeps the storage, for a stream used again.
    void Empty();
    // Empties the stream and makes these its initial capacities, as a new
    // stream of them would have; storage that holds them is kept.
    void Renew(uint64_t payloadCapacity, uint32_t headerCapacity);
    // Bytes of storage held (payload block and header array).
    uint64_t StorageBytes() const;

private:
    // The body takes `bodySize` bytes, of which the first `copyBytes` come
    // from `body` and the rest, up to the padding, are zero.
    uint32_t AppendBody(uint32_t type, const void* head, uint32_t headSize, const void* body, uint64_t copyBytes,
                        uint64_t bodySize);
    bool MakeHeaderRoom(uint32_t count);
    bool MakePayloadRoom(uint64_t need);

    uint64_t m_Length = 0;
    SizedBlock m_Block{8};
    pyq::dyn_array_vector<BackendCommandHeader, LibraryMemory> m_Headers;
    uint64_t m_Capacity;
    uint64_t m_InitialCapacity;
    uint32_t m_InitialHeaderCapacity;
};

} // namespace mirzel
