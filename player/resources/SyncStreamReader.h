#pragma once

#include "resources/ReadFile.h"

#include <mirzel/FileAccess.h>
#include <velmor/FileReaders.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace resources {

// Deletes a reader of this folder; the Close slot of each of them.
void StreamReaderClose(velmor::ISyncStreamReader* reader);

// A whole file held in memory; one class serves the engine and the rendering
// library, whose reader slots are the same. Files of 4 GiB or more, and files
// that shrink while read, give no data. An empty file counts as missing.
class SyncStreamReader : public velmor::ISyncStreamReader, public mirzel::IStreamReader {
public:
    SyncStreamReader() = default;
    explicit SyncStreamReader(const char* path);
    // Takes the bytes of a file that is already open.
    explicit SyncStreamReader(const ReadFile& file);
    ~SyncStreamReader() override = default;

    size_t GetSize() override;
    // Copies the bytes from `offset` that exist, up to `size`; 0 past the end.
    size_t Read(size_t offset, void* destination, size_t size) override;
    void Close() override;
    virtual void Open(const char* path);

    bool HasData() const { return !m_Bytes.empty(); }

protected:
    void Load(const ReadFile& file);

private:
    std::vector<uint8_t> m_Bytes;
};

// Reads inclusive byte ranges from an open file, for range requests.
class RangeSyncStreamReader final : public SyncStreamReader {
public:
    RangeSyncStreamReader() = default;
    explicit RangeSyncStreamReader(ReadFile file);

    size_t GetSize() override;
    // Copies the bytes `start` to `end` inclusive (an end past the file stops
    // at its last byte) and returns their count; 0 when start lies past the
    // end or after `end`, or when the file no longer holds them.
    size_t Read(size_t start, void* destination, size_t end) override;
    void Open(const char* path) override;

    bool IsOpen() const { return m_File.IsOpen(); }

private:
    ReadFile m_File;
    uint64_t m_Size = 0;
};

// The largest file the readers take: sizes and offsets cross the engine's
// interfaces as 32-bit values.
constexpr uint64_t MaximumFileSize = 0xFFFFFFFFu;

} // namespace resources
