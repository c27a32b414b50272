/*
 * Test doubles and a fixture for the HTTP resource handler's tests. HttpRequest serves a fixed
 * URL, method, headers and body through the request interface. HttpResponse records what the
 * handler reports and lets the test thread block until Finish. FileHandlerStandIn records the URLs
 * and cancellations it receives and finishes each request at once. The fixture starts curl once
 * per suite and stops it afterwards; Fetch sends one request and waits for its single end.
 */
#pragma once

// The engine's side of HTTP requests, for the HTTP resource handler's tests:
// a request, a response that keeps what it is told, the file handler the
// HTTP handler wraps, and the fixture that starts curl.
#include "support/ScriptedServer.h"

#include "http/CurlGlobal.h"
#include "http/HTTPResouceHandler.h"

#include <velmor/ResourceHandler.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class HttpRequest final : public velmor::IAsyncResourceRequest {
public:
    explicit HttpRequest(std::string url, std::string method = "GET",
                         std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {})
        : m_URL(std::move(url))
        , m_Method(std::move(method))
        , m_Headers(std::move(headers))
        , m_Body(std::move(body))
    {
    }
    // Every request reports id 1, so any cancellation a test sees carries that id.
    uint32_t GetId() override { return 1; }
    const char* GetURL() override { return m_URL.c_str(); }
    const char* GetFullURL() override { return m_URL.c_str(); }
    const char* GetMethod() override { return m_Method.c_str(); }
    uint32_t GetHeadersCount() override { return static_cast<uint32_t>(m_Headers.size()); }
    // The index is not checked; it must be below GetHeadersCount.
    const char* GetHeaderName(uint32_t i) override { return m_Headers[i].first.c_str(); }
    const char* GetHeaderValue(uint32_t i) override { return m_Headers[i].second.c_str(); }
    // Lookup by name finds nothing for any name; headers are reachable only by index.
    const char* GetHeader(const char*) override { return nullptr; }
    const uint8_t* GetBody() override { return reinterpret_cast<const uint8_t*>(m_Body.data()); }
    uint32_t GetBodySize() override { return static_cast<uint32_t>(m_Body.size()); }

private:
    std::string m_URL;
    std::string m_Method;
    std::vector<std::pair<std::string, std::string>> m_Headers;
    std::string m_Body;
};

// Keeps what was written when the buffer grows, as the engine's does.
class HttpResponse final : public velmor::IAsyncResourceResponse {
public:
    // Records each requested size, even a refused one. A refusal returns null without touching
    // Body. Resizing keeps the bytes already written but may move them, so a pointer from an
    // earlier call must not be used afterwards.
    void* GetSpace(size_t size) override
    {
        std::lock_guard lock(m_Mutex);
        SpaceSizes.push_back(size);
        if (RefuseSpace)
            return nullptr;
        Body.resize(size);
        return Body.data();
    }
    void ReceiveUserImage(const velmor::UserImageDescription&) override { }
    void SetExtraInfo(const char*) override { }
    void Reserved0() override { }
    void SetStatus(uint16_t status) override { Status = status; }
    void SetFinalURL(const char* url) override { FinalURL = url; }
    void SetResponseHeader(const char* name, const char* value) override { Headers.emplace_back(name, value); }
    void Finish(int32_t status) override
    {
        std::lock_guard lock(m_Mutex);
        // Finish calls are counted so that Fetch can require exactly one.
        ++Finishes;
        Finished = status;
        m_Condition.notify_all();
    }
    bool WaitFinished(std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_Mutex);
        // The predicate covers spurious wakeups and a Finish that came before the wait. The call
        // returns false once the limit passes, which is 20 s by default.
        return m_Condition.wait_for(lock, limit, [this] { return Finishes > 0; });
    }
    std::string Header(const std::string& name) const
    {
        for (const auto& [key, value] : Headers) {
            if (key == name)
                return value;
        }
        return "<none>";
    }

    bool RefuseSpace = false;
    std::string Body;
    std::vector<size_t> SpaceSizes;
    uint16_t Status = 0;
    std::string FinalURL;
    std::vector<std::pair<std::string, std::string>> Headers;
    int Finishes = 0;
    // Stays -1 until Finish is called.
    int32_t Finished = -1;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
};

class FileHandlerStandIn final : public velmor::IAsyncResourceHandler {
public:
    void OnResourceRequest(velmor::IAsyncResourceRequest* request, velmor::IAsyncResourceResponse* response) override
    {
        URLs.push_back(request->GetURL());
        response->Finish(1);
    }
    void OnResourceStreamRequest(velmor::IAsyncResourceRequest* request,
                                 velmor::IAsyncResourceStreamResponse* response) override
    {
        URLs.push_back(request->GetURL());
        response->Finish(1);
    }
    void CancelRequest(uint32_t id) override { Cancelled.push_back(id); }
    std::vector<std::string> URLs;
    std::vector<uint32_t> Cancelled;
};

class HTTPResourceHandlerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(velmor::http::StartCurl()); }
    static void TearDownTestSuite() { velmor::http::StopCurl(); }

    // Serves one request and waits for its end.
    void Fetch(velmor::http::HTTPResouceHandler& handler, HttpRequest& request, HttpResponse& response)
    {
        handler.OnResourceRequest(&request, &response);
        // A failed ASSERT returns only from Fetch, not from the calling test. The URL is added to
        // the failure message.
        ASSERT_TRUE(response.WaitFinished()) << request.GetURL();
        EXPECT_EQ(response.Finishes, 1);
    }

    FileHandlerStandIn m_Files;
};

// The path of a request's first line.
inline std::string PathOf(const std::string& request)
{
    const std::string line = RequestLine(request);
    const size_t first = line.find(' ');
    // For a line "GET /a/b HTTP/1.1" from RequestLine, first is 3 and the next space is at 8, so
    // substr(4, 4) gives "/a/b".
    return line.substr(first + 1, line.find(' ', first + 1) - first - 1);
}
