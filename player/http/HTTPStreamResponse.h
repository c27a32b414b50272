#pragma once

#include <mirzel/FileAccess.h>
#include <velmor/FileReaders.h>
#include <velmor/ResourceHandler.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmor::http {

// Collects a streamed http answer whole, then hands the engine a reader over
// it: only a transfer that succeeded with status 200 gives one. Deletes itself
// when finished. Bodies of 4 GiB or more are refused (no buffer), which fails
// the transfer.
class HTTPStreamResponse final : public IAsyncResourceResponse {
public:
    static constexpr uint64_t MaxBodySize = uint64_t(1) << 32;

    explicit HTTPStreamResponse(IAsyncResourceStreamResponse* response)
        : m_Response(response)
    {
    }

    void* GetSpace(size_t size) override;
    void ReceiveUserImage(const UserImageDescription&) override { }
    void SetExtraInfo(const char*) override { }
    void Reserved0() override { }
    void SetStatus(uint16_t status) override { m_Status = status; }
    void SetFinalURL(const char*) override { }
    void SetResponseHeader(const char*, const char*) override { }
    void Finish(int32_t status) override;

private:
    ~HTTPStreamResponse() override = default;

    std::vector<uint8_t> m_Body;
    IAsyncResourceStreamResponse* m_Response;
    int32_t m_Status = 0;
};

// A downloaded body, read by the engine or the rendering library; released
// with Close.
class HTTPStreamSyncReader final : public ISyncStreamReader, public mirzel::IStreamReader {
public:
    explicit HTTPStreamSyncReader(std::vector<uint8_t> bytes)
        : m_Bytes(std::move(bytes))
    {
    }

    size_t GetSize() override { return m_Bytes.size(); }
    // Copies what remains after `offset`, at most `size` bytes; the count copied.
    size_t Read(size_t offset, void* destination, size_t size) override;
    void Close() override;

private:
    std::vector<uint8_t> m_Bytes;
};

} // namespace velmor::http
