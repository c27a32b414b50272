// The HTTP resource handler against servers the tests start on 127.0.0.1:
// scripted byte servers, and a TLS server: python3's http.server on Linux,
// the raw test server over mbed TLS on Windows (wine has no python3).
#include "support/Files.h"
#include "support/HttpTesting.h"
#include "support/PlayerTesting.h"
#include "support/RecordingResponse.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"
#include "support/TlsTestServer.h"
#ifdef _WIN32
#include "support/RawWebSocketServer.h"
#endif

#include "http/HTTPHeaderLine.h"
#include "http/HTTPResouceHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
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

// WithoutLineEnd drops a trailing CRLF, LF or lone CR and nothing more, so blanks before the line
// end survive and an input made only of a line end becomes empty.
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
    // Each row gives a line, whether SplitHeaderLine should accept it, and the expected name and
    // value. A status line, an empty line and a line whose name is empty or only blanks are
    // refused. Blanks around the name and before the value are dropped while trailing ones in the
    // value stay, and only the first colon splits, so "A:b:c" gives name "A" and value "b:c".
    const Case cases[] = {
        {"HTTP/1.1 200 OK", false, "", ""}, {"", false, "", ""},     {": x", false, "", ""},
        {"  : x", false, "", ""},           {"A: b", true, "A", "b"}, {"A \t:\t  b c ", true, "A", "b c "},
        {"A:", true, "A", ""},              {"A:b:c", true, "A", "b:c"},
    };
    for (const Case& c : cases) {
        const auto field = velmor::http::SplitHeaderLine(c.Line);
        // ASSERT leaves the test at the first wrong case, so field is never dereferenced when it
        // has no value.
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
    // Only decimal digits with optional surrounding blanks are accepted, up to UINT64_MAX. One
    // past it, signs, hex, inner blanks, blanks alone and the empty string all give no value
    // instead of wrapping around.
    for (const char* bad : {"", " ", "-1", "+5", "12a", "0x10", "1 2", "18446744073709551616", "99999999999999999999"})
        EXPECT_FALSE(ParseContentLength(bad).has_value()) << bad;
    // The whole name is compared ignoring case, so a longer name sharing the prefix does not
    // match.
    EXPECT_TRUE(velmor::http::HeaderNameIs("Content-LENGTH", "content-length"));
    EXPECT_FALSE(velmor::http::HeaderNameIs("Content-Length2", "content-length"));
}

TEST_F(HTTPResourceHandlerTest, ServesStatusHeadersAndBody)
{
    // The answer mixes CRLF and bare LF line ends, so the header parser must take both.
    // Content-Length 5 with Connection: close bounds the body to "hello".
    ScriptedServer server([](const std::string&) {
        // An LF-only header line keeps its last character.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Crlf: value \r\nX-Lf: abc\nConnection: close\r\n\r\n"
                           "hello");
    });
    HTTPResouceHandler handler(&m_Files);
    HttpRequest request(server.URL("/page.html"));
    HttpResponse response;
    Fetch(handler, request, response);
    // In these tests Finished is the status passed to Finish: 0 for success, 1 for failure, as the
    // error cases below show.
    EXPECT_EQ(response.Finished, 0);
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Body, "hello");
    EXPECT_EQ(response.Header("X-Lf"), "abc");
    EXPECT_EQ(response.Header("X-Crlf"), "value ");
    EXPECT_EQ(response.Header("Content-Length"), "5");
    // No redirect happened, so no final URL is set. An http URL never reaches the wrapped handler,
    // whose recorded URL list stays empty.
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
    // CancelRequest passes the id straight to the wrapped handler, even an id no request used.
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
    // HEAD and OPTIONS go out as GET while the other methods keep their name; only the POST, PUT
    // and PATCH rows carry a body.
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
        // The server records each raw request, so back() is the one this iteration sent.
        const std::string sent = server.Requests().back();
        EXPECT_EQ(RequestLine(sent).substr(0, RequestLine(sent).find(' ')), c.Sent);
        const std::vector<std::string> lines = RequestHeaderLines(sent);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "X-Engine:1"), lines.end()) << c.Method;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Accept:text/html"), lines.end()) << c.Method;
        if (!c.Body.empty()) {
            // A body brings a Content-Length equal to its size, 10 for the POST row, and it is the
            // last bytes the server received.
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
    // A 404 still delivers its status, headers and body to the engine before the request finishes
    // as a failure.
    EXPECT_EQ(response.Status, 404);
    EXPECT_EQ(response.Body, "not here");
    EXPECT_EQ(response.Header("X-Why"), "gone");
    EXPECT_EQ(response.Finished, 1);
}

// Broken answers: each fails once with what status there was, and the next
// request is served.
TEST_F(HTTPResourceHandlerTest, BrokenAnswersFailAndTheNextRequestIsServed)
{
    // Status is what the response is left at: 200 when a status line was read before the breakage,
    // 0 when none was.
    struct Case {
        const char* Name;
        std::string Answer;
        uint16_t Status;
    };
    // One header line of 110 KiB, 112640 bytes of 'a', is over the 100 KiB limit the case name
    // refers to.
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
             // 150000 lines of 8 bytes each, 1.2 MB in all, where each line alone is small.
             std::string lines;
             for (int i = 0; i < 150000; ++i)
                 lines += "X-A: 1\r\n";
             return lines;
         }() + "Content-Length: 1\r\n\r\nx", 200},
    };
    for (const Case& c : cases) {
        // broken is true only for the first request of each case, so only that request gets the
        // broken answer and every later one gets "fine".
        std::atomic<bool> broken{true};
        ScriptedServer server([&](const std::string&) {
            // exchange reads and clears the flag in one step, so two server threads cannot both
            // see true.
            return broken.exchange(false) ? c.Answer : Answer(200, "", "fine");
        });
        // A new server and handler per case keep one case's state out of the next.
        HTTPResouceHandler handler(&m_Files);
        HttpRequest request(server.URL("/broken"));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 1) << c.Name;
        EXPECT_EQ(response.Status, c.Status) << c.Name;
        // The follow-up on the same handler shows that whatever the broken transfer used can serve
        // again.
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
        // Only two slots get a working handle. The third request must wait for one of them to free
        // up, and the test requires that it is then served rather than dropped.
        policy.UsableSlots = 2;
        HTTPResouceHandler handler(&m_Files, policy);
        std::vector<std::unique_ptr<HttpRequest>> requests;
        std::vector<std::unique_ptr<HttpResponse>> responses;
        // All three are started before any is waited on, so the third has to queue behind the
        // first two.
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
    // With no usable slot, each request fails right away instead of waiting for a slot that never
    // comes.
    policy.UsableSlots = 0;
    HTTPResouceHandler handler(&m_Files, policy);
    for (int i = 0; i < 2; ++i) {
        HttpRequest request(server.URL("/none"));
        HttpResponse response;
        Fetch(handler, request, response);
        EXPECT_EQ(response.Finished, 1);
    }
    // Shutdown is reached with nothing running and must still return.
    handler.Shutdown();
}

// Asks for the next request from inside Finish, as an engine may.
class ChainingResponse final : public velmor::IAsyncResourceResponse {
public:
    // Only Finish does anything. The other callbacks ignore their input, and GetSpace offers no
    // buffer.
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
        // Re-entering OnResourceRequest from Finish would deadlock if Finish were called while the
        // handler held its lock; the test below depends on it not being held.
        Handler->OnResourceRequest(Next, NextResponse);
    }
    HTTPResouceHandler* Handler = nullptr;
    velmor::IAsyncResourceRequest* Next = nullptr;
    velmor::IAsyncResourceResponse* NextResponse = nullptr;
    // -1 means Finish has not been called yet.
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
    // The refused request fails during set-up. Its Finish starts next, which must still be served.
    handler.OnResourceRequest(&refused, &chaining);
    ASSERT_TRUE(served.WaitFinished());
    // 1 is the failed finish of the refused request.
    EXPECT_EQ(chaining.Status, 1);
    EXPECT_EQ(served.Finished, 0);
    EXPECT_EQ(served.Body, "ok");
}

TEST_F(HTTPResourceHandlerTest, ARefusedConnectionFailsWithStatusZero)
{
    uint16_t port = 0;
    {
        // The server closes when the block ends, so its port was bound and is now shut, and
        // connecting to it is refused.
        ScriptedServer closed([](const std::string&) { return std::string(); });
        port = closed.Port();
    }
    HTTPResouceHandler handler(&m_Files);
    HttpRequest request("http://127.0.0.1:" + std::to_string(port) + "/x");
    HttpResponse response;
    Fetch(handler, request, response);
    EXPECT_EQ(response.Finished, 1);
    // No connection means no status line was read, so the status stays 0.
    EXPECT_EQ(response.Status, 0);
}

TEST_F(HTTPResourceHandlerTest, ASeventhRequestWaitsForAFreeSlot)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Every request except /7 blocks in the server until release, holding its slot; /7 is answered
    // at once.
    ScriptedServer server([&](const std::string& request) {
        if (PathOf(request) != "/7")
            released.wait_for(30s);
        return Answer(200, "", PathOf(request));
    });
    HTTPResouceHandler handler(&m_Files);
    std::vector<std::unique_ptr<HttpRequest>> requests;
    // Sized up front so that index i - 1 holds the response for path /i.
    std::vector<std::unique_ptr<HttpResponse>> responses(7);
    for (int i = 1; i <= 7; ++i) {
        requests.push_back(std::make_unique<HttpRequest>(server.URL("/" + std::to_string(i))));
        responses[i - 1] = std::make_unique<HttpResponse>();
        handler.OnResourceRequest(requests.back().get(), responses[i - 1].get());
    }
    // Polls up to 20 s for six requests to reach the server. The extra 200 ms gives a seventh time
    // to arrive if it had been sent early.
    for (int tries = 0; tries < 2000 && server.Requests().size() < 6; ++tries)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.Requests().size(), 6u) << "six at a time";
    // The seventh has not been answered while the six running transfers hold their slots.
    EXPECT_EQ(responses[6]->Finishes, 0);
    release.set_value();
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(responses[i]->WaitFinished());
        EXPECT_EQ(responses[i]->Body, "/" + std::to_string(i + 1));
    }
    // /7 reaches the server last, only after a slot was freed.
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
    // The relative Location "/new" is resolved against the request URL, giving an absolute final
    // URL on the same server.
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
        // Every other path, /loop included, redirects to /loop, so following never ends on its
        // own.
        return Answer(302, "Location: /loop\r\n", "");
    });
    HTTPResouceHandler handler(&m_Files);
    {
        HttpRequest request(server.URL("/loop"));
        HttpResponse response;
        Fetch(handler, request, response);
        // The handler stops after twenty hops and fails, keeping the last 302 status.
        EXPECT_EQ(response.Finished, 1);
        EXPECT_EQ(response.Status, 302);
        // 21 is the first request plus twenty followed redirects.
        EXPECT_EQ(server.Requests().size(), 21u) << "the request and twenty redirects";
    }
    // Targets outside http are not followed: only the first request reaches the server, and the
    // request fails.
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
    // Authorization, cookie and Proxy-Authorization are credentials, and cookie is spelled in
    // lower case, so the stripping has to catch that spelling. X-Keep is an ordinary header for
    // contrast.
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
        // A same-origin redirect keeps the credentials.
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
        // A cross-origin redirect drops all three credential headers but keeps ordinary ones.
        EXPECT_FALSE(has(landed, "Authorization:Bearer secret"));
        EXPECT_FALSE(has(landed, "cookie:id=1"));
        EXPECT_FALSE(has(landed, "Proxy-Authorization:Basic x"));
        EXPECT_TRUE(has(server.Requests().back(), "Authorization:Bearer secret")) << "the first hop still has them";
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
    // Both servers keep the connection open for 30 s after sending, so only the handler's own
    // timeouts can end these transfers.
    silent.HoldAfterAnswer(30000);
    halfway.HoldAfterAnswer(30000);
    ScriptedServer healthy([](const std::string&) { return Answer(200, "", "served"); });
    TransferPolicy policy;
    // One-second connect and low-speed limits bring the stall detection within the test's time.
    policy.ConnectTimeoutSeconds = 1;
    policy.LowSpeedSeconds = 1;
    HTTPResouceHandler handler(&m_Files, policy);
    std::vector<std::unique_ptr<HttpRequest>> requests;
    std::vector<std::unique_ptr<HttpResponse>> stalled;
    // Fills every slot with stalled transfers, alternating silent and halfway servers so both
    // kinds occur.
    for (int i = 0; i < HTTPResouceHandler::PoolSize; ++i) {
        requests.push_back(std::make_unique<HttpRequest>((i % 2 ? halfway : silent).URL("/stall")));
        stalled.push_back(std::make_unique<HttpResponse>());
        handler.OnResourceRequest(requests.back().get(), stalled.back().get());
    }
    HttpRequest request(healthy.URL("/next"));
    HttpResponse response;
    // This fetch can only be served after a stalled transfer times out and gives its slot back.
    Fetch(handler, request, response);
    EXPECT_EQ(response.Finished, 0);
    EXPECT_EQ(response.Body, "served");
    for (int i = 0; i < HTTPResouceHandler::PoolSize; ++i) {
        ASSERT_TRUE(stalled[i]->WaitFinished());
        EXPECT_EQ(stalled[i]->Finishes, 1);
        EXPECT_EQ(stalled[i]->Finished, 1);
        // A silent server sent no status, so it fails with 0. A halfway server sent a 200 line
        // before stalling, so it fails with 200 kept.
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
        // A stream request finishes with a reader over the body instead of pushing bytes, and the
        // loop polls up to 10 s for that finish.
        handler.OnResourceStreamRequest(&request, &response);
        for (int tries = 0; tries < 2000 && response.Finishes == 0; ++tries)
            std::this_thread::sleep_for(5ms);
    };
    RecordingStreamResponse whole;
    stream("/whole", whole);
    EXPECT_EQ(whole.Finished, 0);
    ASSERT_NE(whole.Reader, nullptr);
    // "streamed body" is 13 bytes.
    EXPECT_EQ(whole.Reader->GetSize(), 13u);
    char bytes[8] = {};
    // From offset 9 an 8-byte buffer gets only the 4 bytes left, "body".
    EXPECT_EQ(whole.Reader->Read(9, bytes, sizeof bytes), 4u);
    EXPECT_EQ(std::string(bytes, 4), "body");
    // Offset 13 is the end, so nothing is read.
    EXPECT_EQ(whole.Reader->Read(13, bytes, sizeof bytes), 0u);
    RecordingStreamResponse partial;
    stream("/partial", partial);
    // A 206 partial answer fails the stream and gives no reader; only 200 succeeds.
    EXPECT_EQ(partial.Finished, 1);
    EXPECT_EQ(partial.Reader, nullptr);
}


TEST_F(HTTPResourceHandlerTest, ShutdownFinishesRunningAndPendingRequests)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ScriptedServer server([&](const std::string&) {
        // Every request blocks in the server, and release comes only after the handler is
        // destroyed.
        released.wait_for(30s);
        return Answer(200, "", "late");
    });
    std::vector<std::unique_ptr<HttpRequest>> requests;
    std::vector<std::unique_ptr<HttpResponse>> responses;
    {
        HTTPResouceHandler handler(&m_Files);
        // Nine is more than the six that run at once, so Shutdown finds both running and queued
        // requests.
        for (int i = 0; i < 9; ++i) {
            requests.push_back(std::make_unique<HttpRequest>(server.URL("/" + std::to_string(i))));
            responses.push_back(std::make_unique<HttpResponse>());
            handler.OnResourceRequest(requests.back().get(), responses.back().get());
        }
        // Waits until six are in the server, so the running ones are truly mid-transfer.
        for (int tries = 0; tries < 2000 && server.Requests().size() < 6; ++tries)
            std::this_thread::sleep_for(10ms);
        // Shutdown must finish all nine, each once and as a failure, before it returns; the checks
        // right after it do not wait.
        handler.Shutdown();
        for (const auto& response : responses) {
            EXPECT_EQ(response->Finishes, 1);
            EXPECT_EQ(response->Finished, 1);
        }
        HttpRequest after(server.URL("/after"));
        HttpResponse refused;
        // After Shutdown a new request is refused and finished during the call.
        handler.OnResourceRequest(&after, &refused);
        EXPECT_EQ(refused.Finishes, 1) << "at once";
        EXPECT_EQ(refused.Finished, 1);
    }
    // The release comes after the handler's scope, so the server's blocked threads can return and
    // the server can be destroyed.
    release.set_value();
}

} // namespace

namespace {

#ifdef _WIN32
// Answers every request with the page "over TLS" and closes.
class TlsPageServer {
public:
    // The folder argument is unused here. It is taken so both platforms build the server with the
    // same arguments as TlsTestServer.
    TlsPageServer(const std::string&, const std::string& certificate, const std::string& key)
        : m_Server(
              [](RawPeer& peer) {
                  // The fixed page is sent only when ReadHandshake succeeds; otherwise the peer
                  // gets no answer.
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
    // Gives a folder-serving server the same 8-byte body the Windows server sends.
    folder.Write("page.html", "over TLS");
    TlsPageServer local(dir, dir + "/local.pem", dir + "/local.key");
    TlsPageServer elsewhere(dir, dir + "/elsewhere.pem", dir + "/elsewhere.key");
    ASSERT_NE(local.Port(), 0);
    ASSERT_NE(elsewhere.Port(), 0);
    const auto url = [](uint16_t port) { return "https://127.0.0.1:" + std::to_string(port) + "/page.html"; };

    TransferPolicy trusting;
    // Trusting the test authority leaves only the name check to fail the second request.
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
    // Without CAFile only the system's authorities apply, and the test authority is not among
    // them.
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
    // Starts the player with --url pointing at the scripted server's page.
    auto application = Start({"--url", server.URL("/start.html")});
    ASSERT_TRUE(m_Started);
    // One Update lets the start request go out. The loop then polls up to 10 s for the engine's
    // answer.
    application->Update();
    for (int tries = 0; tries < 1000 && Calls(Operation::ViewResourceAnswered).empty(); ++tries)
        std::this_thread::sleep_for(10ms);
    application->Shutdown();
    const std::vector<velmor::standin::Call> answers = Calls(Operation::ViewResourceAnswered);
    ASSERT_EQ(answers.size(), 1u);
    // Value 0 is a successful finish.
    EXPECT_EQ(answers[0].Value, 0);
    EXPECT_STREQ(answers[0].Text, "<p>remote</p>");
    ASSERT_EQ(server.Requests().size(), 1u);
    // The start URL is fetched with a plain GET of its path.
    EXPECT_EQ(RequestLine(server.Requests()[0]), "GET /start.html HTTP/1.1");
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    const auto logged = [&lines](const char* text) {
        return std::any_of(lines.begin(), lines.end(),
                           [text](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // Neither the log line for an unsupported HTTP handler nor the one for unsupported audio may
    // appear.
    EXPECT_FALSE(logged("The HTTP resource handler is not supported yet"));
#if PLAYER_TEST_HAS_AUDIO
    // Only a build without OpenAL says so.
    EXPECT_FALSE(logged("Audio is not supported yet"));
#endif
    EXPECT_TRUE(ProtocolErrors().empty());
}

} // namespace
