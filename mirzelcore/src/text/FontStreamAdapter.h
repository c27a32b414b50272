#pragma once

#include "containers/UnorderedMap.h"
#include "memory/MemorySources.h"

#include <mirzel/FileAccess.h>

#include <cstdint>

namespace mirzel {

// Keeps recently read blocks of a font file in memory between FreeType (and
// HarfBuzz) and the host reader, so that their many small reads do not each
// become a host read. No lock: the owner serialises use (a typeface's mutex
// or the font manager's registry mutex).
class FontStreamAdapter final : public IStreamReader {
public:
    struct Statistics {
        uint32_t UncachedReads = 0;
        uint32_t ReadCalls = 0;
        uint32_t CacheHits = 0;
        uint32_t WrappedReads = 0;
        uint32_t WrappedBytes = 0;
        uint32_t HitBytes = 0;
        uint32_t RequestedBytes = 0;
        uint32_t FlushedEntries = 0;
        uint32_t FlushedBytes = 0;
        uint8_t Unused = 0;
    };

    // The configurations in use.
    static constexpr uint32_t TypefaceBlock = 0x8000, TypefaceDirectLimit = 0x4000000, TypefaceCapacity = 0x4000000;
    static constexpr uint32_t LegacyBlock = 1024, LegacyDirectLimit = 1024, LegacyCapacity = 0x4000;
    static constexpr uint32_t ScanBlock = 8192, ScanDirectLimit = 8192, ScanCapacity = 0x100000;

    // `blockSize` must be a power of two. The reader is closed by Close but
    // never destroyed; it may be null.
    FontStreamAdapter(IStreamReader* reader, uint32_t blockSize, uint32_t directReadLimit, uint32_t capacity);
    ~FontStreamAdapter() override;
    FontStreamAdapter(const FontStreamAdapter&) = delete;
    FontStreamAdapter& operator=(const FontStreamAdapter&) = delete;

    size_t GetSize() override { return m_StreamSize; }
    size_t Read(size_t offset, void* destination, size_t length) override;
    // Closes the wrapped reader once and forgets it: later reads give 0
    // bytes, since a closed reader may already be freed.
    void Close() override;

    bool HasReader() const { return m_Reader != nullptr; }
    const Statistics& GetStatistics() const { return m_Statistics; }
    uint32_t CachedBytes() const { return m_CachedBytes; }
    uint32_t EntryCount() const { return static_cast<uint32_t>(m_Cache.Size()); }

private:
    struct Entry {
        uint8_t* Bytes = nullptr;
        uint32_t Length = 0;
        uint32_t Capacity = 0;
    };

    size_t ReadThrough(uint32_t offset, void* destination, uint32_t length);
    bool Reserve(Entry& entry, uint32_t length);
    void Flush();

    IStreamReader* m_Reader;
    UnorderedMap<uint32_t, Entry, LibraryMemory> m_Cache;
    uint32_t m_BlockSize;
    uint32_t m_DirectReadLimit;
    uint32_t m_Capacity;
    uint32_t m_CachedBytes = 0;
    uint32_t m_StreamSize = 0;
    Statistics m_Statistics;
};

} // namespace mirzel
