// The HTTP resource handler against servers the tests start on 127.0.0.1:
// scripted byte servers, and a TLS server: python3's http.server on Linux,
// the raw test server over mbed TLS on Windows (wine has no python3).
#include "support/Files.h"
#include "support/PlayerTesting.h"
#include "support/RecordingLogHandler.h"
#include "support/RecordingResponse.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"
#include "support/TlsTestServer.h"
#ifdef _WIN32
#include "support/RawWebSocketServer.h"
#endif

#include "http/CurlGlobal.h"
#include "http/HTTPHeaderLine.h"
#include "http/HTTPResouceHandler.h"
#include "http/HTTPStreamResponse.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

using velmor::http::HTTPResouceHandler;
using velmor::http::TransferPolicy;
using namespace std::chrono_literals;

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
    uint32_t GetId() override { return 1; }
    const char* GetURL() override { return m_URL.c_str(); }
    const char* GetFullURL() override { return m_URL.c_str(); }
    const char* GetMethod() override { return m_Method.c_str(); }
    uint32_t GetHeadersCount() override { return static_cast<uint32_t>(m_Headers.size()); }
    const char* GetHeaderName(uint32_t i) override { return m_Headers[i].first.c_str(); }
    const char* GetHeaderValue(uint32_t i) override { return m_Headers[i].second.c_str(); }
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
        ++Finishes;
        Finished = status;
        m_Condition.notify_all();
    }
    bool WaitFinished(std::chrono::seconds limit = 20s)
    {
        std::unique_lock lock(m_Mutex);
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
    void Fetch(HTTPResouceHandler& handler, HttpRequest& request, HttpResponse& response)
    {
        handler.OnResourceRequest(&request, &response);
        ASSERT_TRUE(response.WaitFinished()) << request.GetURL();
        EXPECT_EQ(response.Finishes, 1);
    }

    FileHandlerStandIn m_Files;
};

std::string PathOf(const std::string& request)
{
    const std::string line = RequestLine(request);
    const size_t first = line.find(' ');
    return line.substr(first + 1, line.find(' ', first + 1) - first - 1);
}

TEST(HTTPHeaderLineTest, OnlyTheLineEndIsStripped)
{
    using velmor::http::WithoutLineEnd;
    EXPECT_EQ(WithoutLineEnd("X: abc\r\n"), "X: abc");
    EXPECT_EQ(WithoutLineEnd("X: abc\n"), "X: abc");
    EXPECT_EQ(WithoutLineEnd("X: abc"), "X: abc");
    EXPECT_EQ(WithoutLineEnd("\r\n"), "");
    EXPECT_EQ(WithoutLineEnd("\n"), "");
    EXPECT_EQ(WithoutLineEnd(""), "");
    EXPECT_EQ(WithoutLineEnd("a\r"), "a");
}

TEST(HTTPHeaderLineTest, SplitsNameAndValue)
{
    struct Case {
        const char* Line;
        bool Split;
        const char* Name;
        const char* Value;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK", false, "", ""}, {"", false, "", ""},     {": x", false, "", ""},
        {"  : x", false, "", ""},           {"A: b", true, "A", "b"}, {"A \t:\t  b c ", true, "A", "b c "},
        {"A:", true, "A", ""},              {"A:b:c", true, "A", "b:c"},
    };
    for (const Case& c : cases) {
        const auto field = velmor::http::SplitHeaderLine(c.Line);
        ASSERT_EQ(field.has_value(), c.Split) << c.Line;
        if (field) {
            EXPECT_EQ(field->Name, c.Name) << c.Line;
            EXPECT_EQ(field->Value, c.Value) << c.Line;
        }
    }
}

TEST(HTTPHeaderLineTest, ContentLengthsAreDigitsOnly)
{
    using velmor::http::ParseContentLength;
    EXPECT_EQ(ParseContentLength("0"), 0u);
    EXPECT_EQ(ParseContentLength(" 1234 "), 1234u);
    EXPECT_EQ(ParseContentLength("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", " ", "-1", "+5", "12a", "0x10", "1 2", "18446744073709551616", "99999999999999999999"})
        EXPECT_FALSE(ParseContentLength(bad).has_value()) << bad;
    EXPECT_TRUE(velmor::http::HeaderNameIs("Content-LENGTH", "content-length"));
    EXPECT_FALSE(velmor::http::HeaderNameIs("Content-Length2", "content-length"));
}

TEST_F(HTTPResourceHandlerTest, ServesStatusHeadersAndBody)
{
    ScriptedServer server([](const std::string&) {
        // An LF-only header line keeps its last character.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Crlf: value \r\nX-Lf: abc\nConnection: close\r\n\r\n"
                           "hello");
    });
    HTTPResouceHandler handler(&m_Files);
    HttpRequest request(server.URL("/page.html"));
    HttpResponse response;
    Fetch(handler, request, response);
    EXPECT_EQ(response.Finished, 0);
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Body, "hello");
    EXPECT_EQ(response.Header("X-Lf"), "abc");
    EXPECT_EQ(response.Header("X-Crlf"), "value ");
    EXPECT_EQ(response.Header("Content-Length"), "5");
    EXPECT_EQ(response.FinalURL, "");
    EXPECT_TRUE(m_Files.URLs.empty());
}

TEST_F(HTTPResourceHandlerTest, NonHttpURLsGoToTheWrappedHandlerOnTheCallingThread)
{
    HTTPResouceHandler handler(&m_Files);
    for (const char* url : {"tolq://ui/index.html", "HTTP://127.0.0.1:1/x", "file:///etc/passwd"}) {
        HttpRequest request(url);
        HttpResponse response;
        handler.OnResourceRequest(&request, &response);
        EXPECT_EQ(response.Finishes, 1) << url << " was answered before the call returned";
        EXPECT_EQ(response.Finished, 1);
    }
    EXPECT_EQ(m_Files.URLs, (std::vector<std::string>{"tolq://ui/index.html", "HTTP://127.0.0.1:1/x",
                                                      "file:///etc/passwd"}));
    handler.CancelRequest(42);
    EXPECT_EQ(m_Files.Cancelled, (std::vector<uint32_t>{42}));
}

TEST_F(HTTPResourceHandlerTest, MethodsHeadersAndUploadBodies)
{
    ScriptedServer server([](const std::string&) { return Answer(200, "", "ok"); });
    HTTPResouceHandler handler(&m_Files);
    struct Case {
        const char* Method;
        const char* Sent;
        std::string Body;
    };
    const Case cases[] = {
        {"GET", "GET", ""},       {"HEAD", "GET", ""},          {"OPTIONS", "GET", ""},
        {"POST", "POST", "0123456789"}, {"PUT", "PUT", "abc"}, {"PATCH", "PATCH", "xy"},
        {"DELETE", "DELETE", ""},
    };
    for (const Case& c : cases) {
        HttpRequest request(server.URL("/m"), c.Method, {{"X-Engine", "1"}, {"Accept", "text/html"}}, c.Body);
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 0) << c.Method;
        const std::string sent = server.Requests().back();
        EXPECT_EQ(RequestLine(sent).substr(0, RequestLine(sent).find(' ')), c.Sent);
        const std::vector<std::string> lines = RequestHeaderLines(sent);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "X-Engine:1"), lines.end()) << c.Method;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Accept:text/html"), lines.end()) << c.Method;
        if (!c.Body.empty()) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Length:" + std::to_string(c.Body.size())),
                      lines.end())
                << c.Method;
            EXPECT_EQ(sent.substr(sent.size() - c.Body.size()), c.Body) << c.Method;
        }
    }
}

TEST_F(HTTPResourceHandlerTest, ErrorStatusesDeliverThePageAndFail)
{
    ScriptedServer server([](const std::string&) { return Answer(404, "X-Why: gone\r\n", "not here"); });
    HTTPResouceHandler handler(&m_Files);
    HttpRequest request(server.URL("/missing"));
    HttpResponse response;
    Fetch(handler, request, response);
    EXPECT_EQ(response.Status, 404);
    EXPECT_EQ(response.Body, "not here");
    EXPECT_EQ(response.Header("X-Why"), "gone");
    EXPECT_EQ(response.Finished, 1);
}

// Broken answers: each fails once with what status there was, and the next
// request is served.
TEST_F(HTTPResourceHandlerTest, BrokenAnswersFailAndTheNextRequestIsServed)
{
    struct Case {
        const char* Name;
        std::string Answer;
        uint16_t Status;
    };
    const std::string bigHeader = "X-Big: " + std::string(110 * 1024, 'a') + "\r\n";
    const Case cases[] = {
        {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..", 200},
        {"garbage status line", "SPDY/9 what\r\n\r\n", 0},
        {"header over 100 KiB", "HTTP/1.1 200 OK\r\n" + bigHeader + "Content-Length: 1\r\n\r\nx", 200},
        {"bad gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\nnot gzipped!", 200},
        {"closed mid-headers", "HTTP/1.1 200 OK\r\nX-A: 1\r\n", 200},
        {"nothing at all", "", 0},
        // Each line reaches the engine, which keeps it: the count is bounded.
        {"endless header lines", "HTTP/1.1 200 OK\r\n" + [] {
             std::string lines;
             for (int i = 0; i < 150000; ++i)
                 lines += "X-A: 1\r\n";
             return lines;
         }() + "Content-Length: 1\r\n\r\nx", 200},
    };
    for (const Case& c : cases) {
        std::atomic<bool> broken{true};
        ScriptedServer server([&](const std::string&) {
            return broken.exchange(false) ? c.Answer : Answer(200, "", "fine");
        });
        HTTPResouceHandler handler(&m_Files);
        HttpRequest request(server.URL("/broken"));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 1) << c.Name;
        EXPECT_EQ(response.Status, c.Status) << c.Name;
        HttpRequest next(server.URL("/next"));
        HttpResponse served;
        Fetch(handler, next, served);
        EXPECT_EQ(served.Finished, 0) << c.Name;
        EXPECT_EQ(served.Body, "fine") << c.Name;
    }
}

TEST_F(HTTPResourceHandlerTest, SlotsWithoutAHandleNeitherSpinNorHoldRequests)
{
    ScriptedServer server([](const std::string&) { return Answer(200, "", "ok"); });
    // Two handles made: three requests are all served, one after the others.
    {
        TransferPolicy policy;
        policy.UsableSlots = 2;
        HTTPResouceHandler handler(&m_Files, policy);
        std::vector<std::unique_ptr<HttpRequest>> requests;
        std::vector<std::unique_ptr<HttpResponse>> responses;
        for (int i = 0; i < 3; ++i) {
            requests.push_back(std::make_unique<HttpRequest>(server.URL("/" + std::to_string(i))));
            responses.push_back(std::make_unique<HttpResponse>());
            handler.OnResourceRequest(requests.back().get(), responses.back().get());
        }
        for (auto& response : responses) {
            ASSERT_TRUE(response->WaitFinished());
            EXPECT_EQ(response->Finished, 0);
        }
    }
    // None made: requests fail at once and the handler still takes requests.
    TransferPolicy policy;
    policy.UsableSlots = 0;
    HTTPResouceHandler handler(&m_Files, policy);
    for (int i = 0; i < 2; ++i) {
        HttpRequest request(server.URL("/none"));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 1);
    }
    handler.Shutdown();
}

// Asks for the next request from inside Finish, as an engine may.
class ChainingResponse final : public velmor::IAsyncResourceResponse {
public:
    void* GetSpace(size_t) override { return nullptr; }
    void ReceiveUserImage(const velmor::UserImageDescription&) override { }
    void SetExtraInfo(const char*) override { }
    void Reserved0() override { }
    void SetStatus(uint16_t) override { }
    void SetFinalURL(const char*) override { }
    void SetResponseHeader(const char*, const char*) override { }
    void Finish(int32_t status) override
    {
        Status = status;
        Handler->OnResourceRequest(Next, NextResponse);
    }
    HTTPResouceHandler* Handler = nullptr;
    velmor::IAsyncResourceRequest* Next = nullptr;
    velmor::IAsyncResourceResponse* NextResponse = nullptr;
    int32_t Status = -1;
};

TEST_F(HTTPResourceHandlerTest, AStartThatFailsFinishesOutsideTheHandlersLock)
{
    ScriptedServer server([](const std::string&) { return Answer(200, "", "ok"); });
    HTTPResouceHandler handler(&m_Files);
    // Passes the case-sensitive prefix but no scheme check: refused at set-up.
    HttpRequest refused("httpx://127.0.0.1/");
    HttpRequest next(server.URL("/next"));
    HttpResponse served;
    ChainingResponse chaining;
    chaining.Handler = &handler;
    chaining.Next = &next;
    chaining.NextResponse = &served;
    handler.OnResourceRequest(&refused, &chaining);
    ASSERT_TRUE(served.WaitFinished());
    EXPECT_EQ(chaining.Status, 1);
    EXPECT_EQ(served.Finished, 0);
    EXPECT_EQ(served.Body, "ok");
}

TEST_F(HTTPResourceHandlerTest, ARefusedConnectionFailsWithStatusZero)
{
    uint16_t port = 0;
    {
        ScriptedServer closed([](const std::string&) { return std::string(); });
        port = closed.Port();
    }
    HTTPResouceHandler handler(&m_Files);
    HttpRequest request("http://127.0.0.1:" + std::to_string(port) + "/x");
    HttpResponse response;
    Fetch(handler, request, response);
    EXPECT_EQ(response.Finished, 1);
    EXPECT_EQ(response.Status, 0);
}

TEST_F(HTTPResourceHandlerTest, ASeventhRequestWaitsForAFreeSlot)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ScriptedServer server([&](const std::string& request) {
        if (PathOf(request) != "/7")
            released.wait_for(10s);
        return Answer(200, "", PathOf(request));
    });
    HTTPResouceHandler handler(&m_Files);
    std::vector<std::unique_ptr<HttpRequest>> requests;
    std::vector<std::unique_ptr<HttpResponse>> responses(7);
    for (int i = 1; i <= 7; ++i) {
        requests.push_back(std::make_unique<HttpRequest>(server.URL("/" + std::to_string(i))));
        responses[i - 1] = std::make_unique<HttpResponse>();
        handler.OnResourceRequest(requests.back().get(), responses[i - 1].get());
    }
    for (int tries = 0; tries < 500 && server.Requests().size() < 6; ++tries)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.Requests().size(), 6u) << "six at a time";
    EXPECT_EQ(responses[6]->Finishes, 0);
    release.set_value();
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(responses[i]->WaitFinished());
        EXPECT_EQ(responses[i]->Body, "/" + std::to_string(i + 1));
    }
    EXPECT_EQ(PathOf(server.Requests().back()), "/7");
}

TEST_F(HTTPResourceHandlerTest, RedirectsAreFollowedAndTheSlotForgetsThem)
{
    ScriptedServer server([&](const std::string& request) {
        const std::string path = PathOf(request);
        if (path == "/old")
            return Answer(302, "Location: /new\r\n", "moved");
        return Answer(200, "", "at " + path);
    });
    HTTPResouceHandler handler(&m_Files);
    HttpRequest request(server.URL("/old"));
    HttpResponse response;
    Fetch(handler, request, response);
    EXPECT_EQ(response.Finished, 0);
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.FinalURL, server.URL("/new"));
    EXPECT_EQ(response.Body, "at /new");
    // Every slot in turn, the redirected one included.
    for (int i = 0; i < HTTPResouceHandler::PoolSize; ++i) {
        HttpRequest later(server.URL("/own" + std::to_string(i)));
        HttpResponse answer;
        Fetch(handler, later, answer);
        EXPECT_EQ(answer.Body, "at /own" + std::to_string(i));
        EXPECT_EQ(answer.FinalURL, "");
    }
}

TEST_F(HTTPResourceHandlerTest, RedirectsAreBoundedAndHttpOnly)
{
    ScriptedServer server([&](const std::string& request) {
        const std::string path = PathOf(request);
        if (path == "/ftp")
            return Answer(302, "Location: ftp://127.0.0.1/file\r\n", "");
        if (path == "/file")
            return Answer(301, "Location: file:///etc/passwd\r\n", "");
        if (path == "/304")
            return std::string("HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
        return Answer(302, "Location: /loop\r\n", "");
    });
    HTTPResouceHandler handler(&m_Files);
    {
        HttpRequest request(server.URL("/loop"));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 1);
        EXPECT_EQ(response.Status, 302);
        EXPECT_EQ(server.Requests().size(), 21u) << "the request and twenty redirects";
    }
    for (const char* path : {"/ftp", "/file"}) {
        const size_t before = server.Requests().size();
        HttpRequest request(server.URL(path));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 1) << path;
        EXPECT_EQ(server.Requests().size(), before + 1) << path;
    }
    {
        const size_t before = server.Requests().size();
        HttpRequest request(server.URL("/304"));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 0) << "a 3xx without a target is final";
        EXPECT_EQ(response.Status, 304);
        EXPECT_EQ(server.Requests().size(), before + 1);
    }
}

TEST_F(HTTPResourceHandlerTest, CredentialsStayWithTheirOrigin)
{
    ScriptedServer other([](const std::string&) { return Answer(200, "", "other"); });
    ScriptedServer server([&](const std::string& request) {
        const std::string path = PathOf(request);
        if (path == "/away")
            return Answer(302, "Location: " + other.URL("/landing") + "\r\n", "");
        if (path == "/home")
            return Answer(302, "Location: /landing\r\n", "");
        return Answer(200, "", "same");
    });
    HTTPResouceHandler handler(&m_Files);
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Authorization", "Bearer secret"}, {"cookie", "id=1"}, {"Proxy-Authorization", "Basic x"}, {"X-Keep", "1"}};
    const auto has = [](const std::string& request, const std::string& line) {
        const std::vector<std::string> lines = RequestHeaderLines(request);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    {
        HttpRequest request(server.URL("/home"), "GET", headers);
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Body, "same");
        const std::string landed = server.Requests().back();
        EXPECT_TRUE(has(landed, "Authorization:Bearer secret"));
        EXPECT_TRUE(has(landed, "cookie:id=1"));
    }
    {
        HttpRequest request(server.URL("/away"), "GET", headers);
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Body, "other");
        ASSERT_EQ(other.Requests().size(), 1u);
        const std::string landed = other.Requests().back();
        EXPECT_TRUE(has(landed, "X-Keep:1"));
        EXPECT_FALSE(has(landed, "Authorization:Bearer secret"));
        EXPECT_FALSE(has(landed, "cookie:id=1"));
        EXPECT_FALSE(has(landed, "Proxy-Authorization:Basic x"));
        EXPECT_TRUE(has(server.Requests().back(), "Authorization:Bearer secret")) << "the first hop still has them";
    }
}

TEST_F(HTTPResourceHandlerTest, AnnouncedSizesAreCappedAndANullBufferFails)
{
    const std::string body(1000, 'b');
    ScriptedServer server([&](const std::string& request) {
        if (PathOf(request) == "/huge")
            return std::string("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nshort");
        return Answer(200, "", body);
    });
    TransferPolicy policy;
    policy.PresizeCap = 100;
    HTTPResouceHandler handler(&m_Files, policy);
    {
        HttpRequest request(server.URL("/big"));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 0);
        EXPECT_EQ(response.Body, body);
        EXPECT_LE(response.SpaceSizes.front(), body.size()) << "grown as bytes came, not sized up front";
    }
    {
        HttpRequest request(server.URL("/huge"));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 1);
        for (size_t size : response.SpaceSizes)
            EXPECT_LE(size, 100u);
    }
    {
        HttpRequest request(server.URL("/big"));
        HttpResponse response;
        response.RefuseSpace = true;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 1);
    }
}

TEST_F(HTTPResourceHandlerTest, TheBodyIsWhatArrivedNotWhatWasAnnounced)
{
    // "hi" gzipped: 22 bytes on the wire, 2 once decoded.
    const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\xc8\x04\x00\xac\x2a\x93\xd8\x02\x00\x00\x00",
                              22);
    ScriptedServer server([&](const std::string& request) {
        const std::string path = PathOf(request);
        if (path == "/gzip")
            return Answer(200, "Content-Encoding: gzip\r\n", gzipped);
        if (path == "/moved")
            return Answer(302, "Location: /empty\r\n", "the redirect's own page");
        if (path == "/304")
            return std::string("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\nConnection: close\r\n\r\n");
        return Answer(200, "", "");
    });
    HTTPResouceHandler handler(&m_Files);
    struct Case {
        const char* Path;
        uint16_t Status;
        const char* Body;
    };
    for (const Case& c : {Case{"/gzip", 200, "hi"}, Case{"/moved", 200, ""}, Case{"/304", 304, ""}}) {
        HttpRequest request(server.URL(c.Path));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 0) << c.Path;
        EXPECT_EQ(response.Status, c.Status) << c.Path;
        EXPECT_EQ(response.Body, c.Body) << c.Path;
    }
    for (const char* path : {"/gzip", "/moved"}) {
        HttpRequest request(server.URL(path));
        RecordingStreamResponse stream;
        handler.OnResourceStreamRequest(&request, &stream);
        for (int tries = 0; tries < 2000 && stream.Finishes == 0; ++tries)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(stream.Finished, 0) << path;
        ASSERT_NE(stream.Reader, nullptr) << path;
        EXPECT_EQ(stream.Reader->GetSize(), std::strlen(path) == 5 ? 2u : 0u) << path;
    }
}

// `size` zero bytes gzipped, made a megabyte at a time.
std::string GzippedZeros(size_t size)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::vector<unsigned char> zeros(1u << 20);
    std::string out;
    unsigned char chunk[1u << 16];
    for (size_t left = size;;) {
        const size_t take = std::min(left, zeros.size());
        left -= take;
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(take);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            stream.next_out = chunk;
            stream.avail_out = sizeof chunk;
            result = deflate(&stream, flush);
            out.append(reinterpret_cast<char*>(chunk), sizeof chunk - stream.avail_out);
        } while (stream.avail_out == 0);
        if (left == 0 || result == Z_STREAM_ERROR)
            break;
    }
    deflateEnd(&stream);
    return out;
}

// What counts is the decoded size: 256 KiB on the wire that decode to
// 256 MiB fail once past the limit, never held whole.
TEST_F(HTTPResourceHandlerTest, DecodedBodiesPastTheLimitFail)
{
    const std::string bomb = GzippedZeros(256u << 20);
    ASSERT_LT(bomb.size(), 300u << 10);
    ScriptedServer server([&](const std::string&) { return Answer(200, "Content-Encoding: gzip\r\n", bomb); });
    HTTPResouceHandler handler(&m_Files);
    HttpRequest request(server.URL("/bomb"));
    HttpResponse response;
    Fetch(handler, request, response);
    EXPECT_EQ(response.Finished, 1);
    EXPECT_EQ(response.Status, 200);
    ASSERT_FALSE(response.SpaceSizes.empty());
    EXPECT_LE(*std::max_element(response.SpaceSizes.begin(), response.SpaceSizes.end()), TransferPolicy{}.BodyBytesCap);
}

// The limit is the policy's for plain requests; a stream keeps the bound of
// its own response.
TEST_F(HTTPResourceHandlerTest, TheBodyLimitCountsEveryDecodedByteOfPlainRequests)
{
    const std::string body(3000, 'z');
    const std::string gzipped = GzippedZeros(3000);
    ScriptedServer server([&](const std::string& request) {
        const std::string path = PathOf(request);
        if (path == "/gzip")
            return Answer(200, "Content-Encoding: gzip\r\n", gzipped);
        if (path == "/chunked")
            return std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                               "bb8\r\n") + body + "\r\n0\r\n\r\n";
        return Answer(200, "", path == "/small" ? body.substr(0, 2000) : body);
    });
    TransferPolicy policy;
    policy.BodyBytesCap = 2000;
    HTTPResouceHandler handler(&m_Files, policy);
    struct Case {
        const char* Path;
        int32_t Finished;
    };
    for (const Case& c : {Case{"/small", 0}, Case{"/plain", 1}, Case{"/gzip", 1}, Case{"/chunked", 1}}) {
        HttpRequest request(server.URL(c.Path));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, c.Finished) << c.Path;
        for (size_t size : response.SpaceSizes)
            EXPECT_LE(size, 2000u) << c.Path;
    }
    HttpRequest request(server.URL("/gzip"));
    RecordingStreamResponse stream;
    handler.OnResourceStreamRequest(&request, &stream);
    for (int tries = 0; tries < 2000 && stream.Finishes == 0; ++tries)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(stream.Finished, 0);
    ASSERT_NE(stream.Reader, nullptr);
    EXPECT_EQ(stream.Reader->GetSize(), 3000u);
}

// Two lengths that disagree leave the body's end open: the answer fails.
// Repeating the same length is harmless.
TEST_F(HTTPResourceHandlerTest, ContentLengthsMustAgree)
{
    ScriptedServer server([](const std::string& request) {
        const std::string length = PathOf(request) == "/same" ? "5" : "6";
        return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: " + length +
               "\r\nConnection: close\r\n\r\nhello!";
    });
    HTTPResouceHandler handler(&m_Files);
    for (const auto& [path, finished] : {std::pair<const char*, int32_t>{"/same", 0}, {"/different", 1}}) {
        HttpRequest request(server.URL(path));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, finished) << path;
        if (finished == 0) {
            EXPECT_EQ(response.Body, "hello") << path;
        }
    }
}

// Servers that take the connection and then stall, silent or half-way
// through an answer, give up their slots; the next request is served.
TEST_F(HTTPResourceHandlerTest, StalledServersGiveTheirSlotsBack)
{
    ScriptedServer silent([](const std::string&) { return std::string(); });
    ScriptedServer halfway([](const std::string&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nten bytes.");
    });
    silent.HoldAfterAnswer(30000);
    halfway.HoldAfterAnswer(30000);
    ScriptedServer healthy([](const std::string&) { return Answer(200, "", "served"); });
    TransferPolicy policy;
    policy.ConnectTimeoutSeconds = 1;
    policy.LowSpeedSeconds = 1;
    HTTPResouceHandler handler(&m_Files, policy);
    std::vector<std::unique_ptr<HttpRequest>> requests;
    std::vector<std::unique_ptr<HttpResponse>> stalled;
    for (int i = 0; i < HTTPResouceHandler::PoolSize; ++i) {
        requests.push_back(std::make_unique<HttpRequest>((i % 2 ? halfway : silent).URL("/stall")));
        stalled.push_back(std::make_unique<HttpResponse>());
        handler.OnResourceRequest(requests.back().get(), stalled.back().get());
    }
    HttpRequest request(healthy.URL("/next"));
    HttpResponse response;
    Fetch(handler, request, response);
    EXPECT_EQ(response.Finished, 0);
    EXPECT_EQ(response.Body, "served");
    for (int i = 0; i < HTTPResouceHandler::PoolSize; ++i) {
        ASSERT_TRUE(stalled[i]->WaitFinished());
        EXPECT_EQ(stalled[i]->Finishes, 1);
        EXPECT_EQ(stalled[i]->Finished, 1);
        EXPECT_EQ(stalled[i]->Status, i % 2 ? 200 : 0);
    }
}

TEST_F(HTTPResourceHandlerTest, StreamsSucceedOnlyWith200)
{
    ScriptedServer server([](const std::string& request) {
        return PathOf(request) == "/partial" ? Answer(206, "", "part") : Answer(200, "", "streamed body");
    });
    HTTPResouceHandler handler(&m_Files);
    const auto stream = [&](const std::string& path, RecordingStreamResponse& response) {
        HttpRequest request(server.URL(path));
        handler.OnResourceStreamRequest(&request, &response);
        for (int tries = 0; tries < 2000 && response.Finishes == 0; ++tries)
            std::this_thread::sleep_for(5ms);
    };
    RecordingStreamResponse whole;
    stream("/whole", whole);
    EXPECT_EQ(whole.Finished, 0);
    ASSERT_NE(whole.Reader, nullptr);
    EXPECT_EQ(whole.Reader->GetSize(), 13u);
    char bytes[8] = {};
    EXPECT_EQ(whole.Reader->Read(9, bytes, sizeof bytes), 4u);
    EXPECT_EQ(std::string(bytes, 4), "body");
    EXPECT_EQ(whole.Reader->Read(13, bytes, sizeof bytes), 0u);
    RecordingStreamResponse partial;
    stream("/partial", partial);
    EXPECT_EQ(partial.Finished, 1);
    EXPECT_EQ(partial.Reader, nullptr);
}

TEST(HTTPStreamResponseTest, BodiesOfFourGibibytesAreRefusedNotWrapped)
{
    {
        RecordingStreamResponse engine;
        auto* response = new velmor::http::HTTPStreamResponse(&engine);
        EXPECT_EQ(response->GetSpace(0), nullptr);
        EXPECT_EQ(response->GetSpace(size_t(1) << 32), nullptr);
        EXPECT_EQ(response->GetSpace((size_t(1) << 32) + 5), nullptr);
        std::memcpy(response->GetSpace(5), "bytes", 5);
        response->SetStatus(200);
        response->Finish(0); // deletes it
        EXPECT_EQ(engine.Finished, 0);
        ASSERT_NE(engine.Reader, nullptr);
        EXPECT_EQ(engine.Reader->GetSize(), 5u);
    }
    for (const auto& [status, finish] : {std::pair<uint16_t, int32_t>{200, 1}, {206, 0}, {304, 0}, {0, 0}}) {
        RecordingStreamResponse engine;
        auto* response = new velmor::http::HTTPStreamResponse(&engine);
        response->SetStatus(status);
        response->Finish(finish);
        EXPECT_EQ(engine.Finished, 1) << status;
        EXPECT_EQ(engine.Reader, nullptr);
    }
}

TEST_F(HTTPResourceHandlerTest, ShutdownFinishesRunningAndPendingRequests)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ScriptedServer server([&](const std::string&) {
        released.wait_for(10s);
        return Answer(200, "", "late");
    });
    std::vector<std::unique_ptr<HttpRequest>> requests;
    std::vector<std::unique_ptr<HttpResponse>> responses;
    {
        HTTPResouceHandler handler(&m_Files);
        for (int i = 0; i < 9; ++i) {
            requests.push_back(std::make_unique<HttpRequest>(server.URL("/" + std::to_string(i))));
            responses.push_back(std::make_unique<HttpResponse>());
            handler.OnResourceRequest(requests.back().get(), responses.back().get());
        }
        for (int tries = 0; tries < 500 && server.Requests().size() < 6; ++tries)
            std::this_thread::sleep_for(10ms);
        handler.Shutdown();
        for (const auto& response : responses) {
            EXPECT_EQ(response->Finishes, 1);
            EXPECT_EQ(response->Finished, 1);
        }
        HttpRequest after(server.URL("/after"));
        HttpResponse refused;
        handler.OnResourceRequest(&after, &refused);
        EXPECT_EQ(refused.Finishes, 1) << "at once";
        EXPECT_EQ(refused.Finished, 1);
    }
    release.set_value();
}

} // namespace

namespace {

#ifdef _WIN32
// Answers every request with the page "over TLS" and closes.
class TlsPageServer {
public:
    TlsPageServer(const std::string&, const std::string& certificate, const std::string& key)
        : m_Server(
              [](RawPeer& peer) {
                  if (peer.ReadHandshake())
                      peer.SendRaw("HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nover TLS");
              },
              certificate, key)
    {
    }
    uint16_t Port() const { return m_Server.Port(); }

private:
    RawWebSocketServer m_Server;
};
#else
using TlsPageServer = TlsTestServer;
#endif

// Peers are verified: against the authority a test passes in, and by name.
TEST_F(HTTPResourceHandlerTest, TlsPeersAreVerified)
{
    TempFolder folder;
    const std::string dir = folder.Path().string();
    if (!MakeTestCertificates(dir, "local", "IP:127.0.0.1") || !MakeTestCertificates(dir, "elsewhere", "DNS:elsewhere.test"))
        GTEST_SKIP() << "openssl could not make the test certificates";
    folder.Write("page.html", "over TLS");
    TlsPageServer local(dir, dir + "/local.pem", dir + "/local.key");
    TlsPageServer elsewhere(dir, dir + "/elsewhere.pem", dir + "/elsewhere.key");
    ASSERT_NE(local.Port(), 0);
    ASSERT_NE(elsewhere.Port(), 0);
    const auto url = [](uint16_t port) { return "https://127.0.0.1:" + std::to_string(port) + "/page.html"; };

    TransferPolicy trusting;
    trusting.CAFile = dir + "/ca.pem";
    HTTPResouceHandler verified(&m_Files, trusting);
    {
        HttpRequest request(url(local.Port()));
        HttpResponse response;
        Fetch(verified, request, response);
        EXPECT_EQ(response.Finished, 0);
        EXPECT_EQ(response.Status, 200);
        EXPECT_EQ(response.Body, "over TLS");
    }
    {
        HttpRequest request(url(elsewhere.Port()));
        HttpResponse response;
        Fetch(verified, request, response);
        EXPECT_EQ(response.Finished, 1) << "a certificate for another name";
        EXPECT_EQ(response.Status, 0);
    }
#ifdef _WIN32
    // Without an authority file Schannel checks the chain itself, which
    // wine's Schannel does not do.
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        return;
#endif
    HTTPResouceHandler system(&m_Files);
    {
        HttpRequest request(url(local.Port()));
        HttpResponse response;
        Fetch(system, request, response);
        EXPECT_EQ(response.Finished, 1) << "an authority the system does not know";
        EXPECT_EQ(response.Status, 0);
    }
}

} // namespace

namespace {

using velmor::standin::Operation;

class HttpStartPageTest : public PlayerTest { };

TEST_F(HttpStartPageTest, AnHttpStartURLReachesTheEngine)
{
    ScriptedServer server([](const std::string&) { return Answer(200, "", "<p>remote</p>"); });
    auto application = Start({"--url", server.URL("/start.html")});
    ASSERT_TRUE(m_Started);
    application->Update();
    for (int tries = 0; tries < 1000 && Calls(Operation::ViewResourceAnswered).empty(); ++tries)
        std::this_thread::sleep_for(10ms);
    application->Shutdown();
    const std::vector<velmor::standin::Call> answers = Calls(Operation::ViewResourceAnswered);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Value, 0);
    EXPECT_STREQ(answers[0].Text, "<p>remote</p>");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(RequestLine(server.Requests()[0]), "GET /start.html HTTP/1.1");
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    const auto logged = [&lines](const char* text) {
        return std::any_of(lines.begin(), lines.end(),
                           [text](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_FALSE(logged("The HTTP resource handler is not supported yet"));
#if PLAYER_TEST_HAS_AUDIO
    // Only a build without OpenAL says so.
    EXPECT_FALSE(logged("Audio is not supported yet"));
#endif
    EXPECT_TRUE(ProtocolErrors().empty());
}

} // namespace
