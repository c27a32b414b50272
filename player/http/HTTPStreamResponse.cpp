/*
 * Adapts a plain resource response to a stream request. The body is buffered in a vector as the
 * transfer asks for space, and Finish turns it into a reader for the stream response, then deletes
 * itself.
 */
#include "http/HTTPStreamResponse.h"

#include "resources/SyncStreamReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace velmor::http {

void* HTTPStreamResponse::GetSpace(size_t size)
{
    if (size == 0) {
        m_Body.clear(); // an empty answer after an earlier one's bytes
        return nullptr;
    }
    // With MaxBodySize at 2^32, asking for 4294967296 bytes or more returns nullptr, which fails
    // the transfer.
    if (uint64_t(size) >= MaxBodySize)
        return nullptr;
    try {
        m_Body.resize(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_Body.data();
}

void HTTPStreamResponse::Finish(int32_t status)
{
    // A 304 or any other status but 200 fails the stream, even when the transfer itself succeeded.
    if (status == 0 && m_Status == 200) {
        m_Response->ReceiveStreamReader(new HTTPStreamSyncReader(std::move(m_Body)));
        m_Response->Finish(0);
    } else {
        m_Response->Finish(1);
    }
    delete this;
}

size_t HTTPStreamSyncReader::Read(size_t offset, void* destination, size_t size)
{
    if (offset >= m_Bytes.size() || !destination)
        return 0;
    const size_t count = std::min(size, m_Bytes.size() - offset);
    std::memcpy(destination, m_Bytes.data() + offset, count);
    return count;
}

void HTTPStreamSyncReader::Close()
{
    resources::StreamReaderClose(this);
}

} // namespace velmor::http
