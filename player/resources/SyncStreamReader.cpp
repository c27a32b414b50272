/*
 * Serves file bytes to the engine in two ways. SyncStreamReader copies a whole file into memory
 * once, while RangeSyncStreamReader keeps the file open and reads each requested inclusive range
 * from disk. Close deletes the reader, so only readers made with new may be closed.
 */
#include "resources/SyncStreamReader.h"

#include <algorithm>
#include <cstring>

namespace resources {

void StreamReaderClose(velmor::ISyncStreamReader* reader)
{
    delete reader;
}

SyncStreamReader::SyncStreamReader(const char* path)
{
    Open(path);
}

SyncStreamReader::SyncStreamReader(const ReadFile& file)
{
    Load(file);
}

void SyncStreamReader::Open(const char* path)
{
    Load(ReadFile(path));
}

void SyncStreamReader::Load(const ReadFile& file)
{
    // Reloading drops the old bytes first, so any refusal below leaves the reader empty rather
    // than stale.
    m_Bytes.clear();
    if (!file.IsOpen() || file.Size() == 0 || file.Size() > MaximumFileSize)
        return;
    m_Bytes.resize(static_cast<size_t>(file.Size()));
    if (!file.ReadAt(0, m_Bytes.data(), m_Bytes.size()))
        m_Bytes.clear();
}

size_t SyncStreamReader::GetSize()
{
    return m_Bytes.size();
}

size_t SyncStreamReader::Read(size_t offset, void* destination, size_t size)
{
    if (offset >= m_Bytes.size() || !destination)
        return 0;
    const size_t count = std::min(size, m_Bytes.size() - offset);
    std::memcpy(destination, m_Bytes.data() + offset, count);
    return count;
}

void SyncStreamReader::Close()
{
    StreamReaderClose(this);
}

// The size is taken once here; a file that later shrinks makes Read fail rather than return fewer
// bytes.
RangeSyncStreamReader::RangeSyncStreamReader(ReadFile file)
    : m_File(std::move(file))
    , m_Size(m_File.Size())
{
    if (m_Size > MaximumFileSize)
        m_File = ReadFile();
}

void RangeSyncStreamReader::Open(const char* path)
{
    *this = RangeSyncStreamReader(ReadFile(path));
}

size_t RangeSyncStreamReader::GetSize()
{
    return m_File.IsOpen() ? static_cast<size_t>(m_Size) : 0;
}

size_t RangeSyncStreamReader::Read(size_t start, void* destination, size_t end)
{
    if (!m_File.IsOpen() || !destination || start >= m_Size)
        return 0;
    // With a 100-byte file, start 90 and end 200 give last 99 and count 10. Start has already been
    // checked to lie below m_Size, so m_Size - 1 cannot wrap.
    const uint64_t last = std::min<uint64_t>(end, m_Size - 1);
    if (last < start)
        return 0;
    const size_t count = static_cast<size_t>(last - start + 1);
    return m_File.ReadAt(start, destination, count) ? count : 0;
}

} // namespace resources
