/*
 * Provides test doubles for the asynchronous resource interface. TestResourceRequest answers a GET
 * for a fixed URL with headers from a map. RecordingResponse and RecordingStreamResponse store
 * each value passed to them in public fields and count calls. A test hands them to a handler, then
 * checks the fields: Finishes shows how often Finish ran, and Finished stays -1 until it does.
 */
#pragma once

#include <velmor/ResourceHandler.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// A resource request with a URL and headers, and a response that keeps all
// it is told, in order.
class TestResourceRequest final : public velmor::IAsyncResourceRequest {
public:
    explicit TestResourceRequest(std::string url, std::map<std::string, std::string> headers = {})
        : m_URL(std::move(url))
        , m_Headers(std::move(headers))
    {
    }
    // Every request reports the same id.
    uint32_t GetId() override { return 7; }
    const char* GetURL() override { return m_URL.c_str(); }
    const char* GetFullURL() override { return m_URL.c_str(); }
    const char* GetMethod() override { return "GET"; }
    uint32_t GetHeadersCount() override { return static_cast<uint32_t>(m_Headers.size()); }
    const char* GetHeaderName(uint32_t) override { return nullptr; }
    const char* GetHeaderValue(uint32_t) override { return nullptr; }
    const char* GetHeader(const char* name) override
    {
        // Lookup is by exact, case-sensitive name, since std::map compares the strings as they
        // are.
        const auto found = m_Headers.find(name);
        return found == m_Headers.end() ? nullptr : found->second.c_str();
    }
    const uint8_t* GetBody() override { return nullptr; }
    uint32_t GetBodySize() override { return 0; }

private:
    std::string m_URL;
    std::map<std::string, std::string> m_Headers;
};

class RecordingResponse final : public velmor::IAsyncResourceResponse {
public:
    // Each call discards the previous body and returns zeroed space of the asked size. The pointer
    // stays valid only until the next call.
    void* GetSpace(size_t size) override
    {
        ++SpaceCalls;
        Body.assign(size, '\0');
        return Body.data();
    }
    void ReceiveUserImage(const velmor::UserImageDescription& description) override
    {
        Image = description;
        ++Images;
    }
    void SetExtraInfo(const char* text) override { ExtraInfo = text; }
    void Reserved0() override {}
    void SetStatus(uint16_t status) override { Status = status; }
    void SetFinalURL(const char*) override {}
    // Headers are kept in the order set, duplicates included.
    void SetResponseHeader(const char* name, const char* value) override { Headers.emplace_back(name, value); }
    void Finish(int32_t status) override
    {
        ++Finishes;
        Finished = status;
    }

    std::string Body;
    int SpaceCalls = 0;
    velmor::UserImageDescription Image;
    int Images = 0;
    std::string ExtraInfo;
    uint16_t Status = 0;
    std::vector<std::pair<std::string, std::string>> Headers;
    int Finishes = 0;
    int32_t Finished = -1;
};

class RecordingStreamResponse final : public velmor::IAsyncResourceStreamResponse {
public:
    // Closes a reader it was given when it is destroyed, so a test need not close it.
    ~RecordingStreamResponse() override
    {
        if (Reader)
            Reader->Close();
    }
    void ReceiveStreamReader(velmor::ISyncStreamReader* reader) override { Reader = reader; }
    void Finish(int32_t status) override
    {
        ++Finishes;
        Finished = status;
    }

    velmor::ISyncStreamReader* Reader = nullptr;
    int Finishes = 0;
    int32_t Finished = -1;
};
