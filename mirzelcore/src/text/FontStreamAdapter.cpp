/*
 * Serves reads of a host stream from cached blocks keyed by block-aligned offset. Read sends
 * requests longer than the direct-read limit straight to the host, copies a request that fits
 * wholly inside one cached entry, and hands the rest to ReadThrough, which refills that block's
 * entry with a host read of up to two blocks past the request. The whole cache is dropped when it
 * would pass its capacity, and Close and the destructor free every entry.
 */
#include "text/FontStreamAdapter.h"

#include "memory/LibraryAllocation.h"

#include <algorithm>
#include <cstring>

namespace mirzel {

FontStreamAdapter::FontStreamAdapter(IStreamReader* reader, uint32_t blockSize, uint32_t directReadLimit,
                                     uint32_t capacity)
    : m_Reader(reader)
    , m_BlockSize(blockSize)
    , m_DirectReadLimit(directReadLimit)
    , m_Capacity(capacity)
{
    if (reader)
        m_StreamSize = static_cast<uint32_t>(std::min<size_t>(reader->GetSize(), UINT32_MAX));
}

FontStreamAdapter::~FontStreamAdapter()
{
    Flush();
}

void FontStreamAdapter::Flush()
{
    for (auto& node : m_Cache)
        LibraryFree(node.Value.Bytes, 1);
    m_Cache.Clear();
    m_CachedBytes = 0;
}

void FontStreamAdapter::Close()
{
    // The reader is forgotten before its Close runs, so a second Close does nothing.
    if (IStreamReader* reader = m_Reader) {
        m_Reader = nullptr;
        reader->Close();
    }
    Flush();
}

size_t FontStreamAdapter::Read(size_t offset64, void* destination, size_t length64)
{
    if (!m_Reader || length64 == 0 || offset64 >= UINT32_MAX)
        return 0;
    const uint32_t offset = static_cast<uint32_t>(offset64);
    // Offsets are 32-bit inside the cache, so the length is cut to keep offset plus length within
    // UINT32_MAX.
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(length64, UINT32_MAX - offset));
    ++m_Statistics.ReadCalls;
    m_Statistics.RequestedBytes += length;
    if (length > m_DirectReadLimit) {
        ++m_Statistics.UncachedReads;
        return m_Reader->Read(offset, destination, length);
    }
    // Masking rounds down to the block: with 1024-byte blocks, offset 3000 maps to the entry at
    // 2048, which serves it only when it holds at least 952 plus length bytes.
    const uint32_t blockOffset = offset & ~(m_BlockSize - 1);
    if (!m_Cache.Empty()) {
        if (const Entry* entry = m_Cache.Find(blockOffset);
            entry && uint64_t(entry->Length) >= uint64_t(offset) + length - blockOffset) {
            std::memcpy(destination, entry->Bytes + (offset - blockOffset), length);
            ++m_Statistics.CacheHits;
            m_Statistics.HitBytes += length;
            return length;
        }
    }
    return ReadThrough(offset, destination, length);
}

bool FontStreamAdapter::Reserve(Entry& entry, uint32_t length)
{
    if (entry.Capacity >= length)
        return true;
    auto* bytes = static_cast<uint8_t*>(LibraryAllocate(length, 1));
    if (!bytes)
        return false;
    // The old buffer is freed only after the new one exists, so a failed allocation leaves the
    // entry as it was.
    LibraryFree(entry.Bytes, 1);
    entry.Bytes = bytes;
    entry.Capacity = length;
    return true;
}

size_t FontStreamAdapter::ReadThrough(uint32_t offset, void* destination, uint32_t length)
{
    if (uint64_t(m_CachedBytes) + length > m_Capacity) {
        m_Statistics.FlushedEntries += static_cast<uint32_t>(m_Cache.Size());
        m_Statistics.FlushedBytes += m_CachedBytes;
        Flush();
    }
    const uint32_t blockOffset = offset & ~(m_BlockSize - 1);
    // With 1024-byte blocks and length 100, 1124 rounds down to 1024, and one more block gives
    // 2048 bytes, enough for any start inside the block plus the request.
    const uint64_t chunk = ((uint64_t(length) + m_BlockSize) & ~uint64_t(m_BlockSize - 1)) + m_BlockSize;

    Entry* entry = m_Cache.Find(blockOffset);
    if (entry) {
        m_CachedBytes -= entry->Length;
        ++m_Statistics.FlushedEntries;
        m_Statistics.FlushedBytes += entry->Length;
    } else {
        entry = m_Cache.TryEmplace(blockOffset).first;
        if (!entry)
            return 0;
    }
    const uint32_t wanted =
        blockOffset < m_StreamSize ? static_cast<uint32_t>(std::min<uint64_t>(m_StreamSize - blockOffset, chunk)) : 0;
    entry->Length = 0;
    if (wanted > 0 && Reserve(*entry, wanted)) {
        const size_t got = m_Reader->Read(blockOffset, entry->Bytes, wanted);
        entry->Length = static_cast<uint32_t>(std::min<size_t>(got, wanted));
        ++m_Statistics.WrappedReads;
        m_Statistics.WrappedBytes += entry->Length;
    }
    m_CachedBytes += entry->Length;
    // A short host read may leave the entry before the requested offset.
    const uint32_t inside = offset - blockOffset;
    if (entry->Length <= inside)
        return 0;
    const uint32_t count = std::min(length, entry->Length - inside);
    std::memcpy(destination, entry->Bytes + inside, count);
    return count;
}

} // namespace mirzel
