#pragma once

#include <mirzel/FileAccess.h>

#include <cstdint>

namespace mirzel {

// A reader over font bytes held in memory (a replayed capture's copy). It is
// allocated through the library allocator with Create, and Close destroys and
// frees it; the bytes stay with their owner.
class MemoryStreamReader final : public IStreamReader {
public:
    // Null when the allocator fails.
    static MemoryStreamReader* Create(const void* bytes, uint32_t size);

    MemoryStreamReader(const void* bytes, uint32_t size);

    size_t GetSize() override { return m_Size; }
    // Copies what the block holds from `offset` on, at most `length` bytes.
    size_t Read(size_t offset, void* destination, size_t length) override;
    void Close() override;

private:
    const uint8_t* m_Bytes;
    uint32_t m_Size;
};

} // namespace mirzel
