// What the HTTP resource handler makes of bodies: the announced length, the
// bytes that arrived, compressed bodies past the limit and stream bodies too
// large to hand on.
#include "support/HttpTesting.h"
#include "support/RecordingResponse.h"
#include "support/ScriptedServer.h"

#include "http/HTTPResouceHandler.h"
#include "http/HTTPStreamResponse.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using velmor::http::HTTPResouceHandler;
using velmor::http::TransferPolicy;
using namespace std::chrono_literals;

TEST_F(HTTPResourceHandlerTest, AnnouncedSizesAreCappedAndANullBufferFails)
{
    const std::string body(1000, 'b');
    ScriptedServer server([&](const std::string& request) {
        if (PathOf(request) == "/huge")
            return std::string("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nshort");
        return Answer(200, "", body);
    });
    TransferPolicy policy;
    // PresizeCap 100 bounds every space request, whatever length the server announces.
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
        // /huge announces 99999999999 bytes but sends five: the request fails, and no space
        // request goes above 100.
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
        // RefuseSpace makes the response hand back no buffer, which fails the request.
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
        // The 302 to /empty is followed, so the result is the target's status 200 and empty body,
        // not the redirect's page.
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
        // Waits up to 2000 tries of 5 ms, ten seconds in all, for the stream to finish.
        for (int tries = 0; tries < 2000 && stream.Finishes == 0; ++tries)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(stream.Finished, 0) << path;
        ASSERT_NE(stream.Reader, nullptr) << path;
        // strlen picks the case: /gzip has 5 characters and expects the 2 decoded bytes, while
        // /moved expects the 0 bytes of /empty.
        EXPECT_EQ(stream.Reader->GetSize(), std::strlen(path) == 5 ? 2u : 0u) << path;
    }
}

// `size` zero bytes gzipped, made a megabyte at a time.
std::string GzippedZeros(size_t size)
{
    z_stream stream{};
    // A window-bits value of 15 plus 16 asks zlib for a gzip wrapper; if setup fails, an empty
    // string is returned.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // One zero-filled megabyte is fed in again and again; a size of 0 still finishes with an empty
    // gzip stream.
    std::vector<unsigned char> zeros(1u << 20);
    std::string out;
    unsigned char chunk[1u << 16];
    for (size_t left = size;;) {
        const size_t take = std::min(left, zeros.size());
        left -= take;
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(take);
        // Only the last piece is deflated with Z_FINISH, which ends the stream.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            stream.next_out = chunk;
            stream.avail_out = sizeof chunk;
            result = deflate(&stream, flush);
            out.append(reinterpret_cast<char*>(chunk), sizeof chunk - stream.avail_out);
        } while (stream.avail_out == 0);
        // Stops after the last piece or on a stream error, returning whatever was produced so far.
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
    // 256 MiB of zeros compresses below 300 KiB, so the wire size says nothing about the decoded
    // size.
    ASSERT_LT(bomb.size(), 300u << 10);
    ScriptedServer server([&](const std::string&) { return Answer(200, "Content-Encoding: gzip\r\n", bomb); });
    HTTPResouceHandler handler(&m_Files);
    HttpRequest request(server.URL("/bomb"));
    HttpResponse response;
    Fetch(handler, request, response);
    EXPECT_EQ(response.Finished, 1);
    EXPECT_EQ(response.Status, 200);
    ASSERT_FALSE(response.SpaceSizes.empty());
    // No buffer request exceeds the default BodyBytesCap, so the decoded body is never held whole.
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
        // /small sends 2000 bytes, exactly the BodyBytesCap set below; every other plain path
        // sends 3000.
        return Answer(200, "", path == "/small" ? body.substr(0, 2000) : body);
    });
    TransferPolicy policy;
    policy.BodyBytesCap = 2000;
    HTTPResouceHandler handler(&m_Files, policy);
    struct Case {
        const char* Path;
        int32_t Finished;
    };
    // Exactly 2000 bytes passes. 3000 fails whether sent plain, gzipped or chunked; the chunk size
    // bb8 is 3000 in hex.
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
    // The same gzipped body requested as a stream is not held to the policy's 2000 and arrives
    // whole, 3000 bytes.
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
        // Only /same repeats 5. When the lengths agree, the body is the first 5 of the 6 bytes
        // sent, hello.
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

TEST(HTTPStreamResponseTest, BodiesOfFourGibibytesAreRefusedNotWrapped)
{
    {
        RecordingStreamResponse engine;
        // Created with new because Finish deletes it.
        auto* response = new velmor::http::HTTPStreamResponse(&engine);
        // Zero bytes, and sizes of 4 GiB or more, get no buffer rather than a size wrapped to 32
        // bits; 5 bytes are granted.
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
    // A response that never handed out space finishes as failed with no reader, whatever its
    // status and whatever value Finish was given.
    for (const auto& [status, finish] : {std::pair<uint16_t, int32_t>{200, 1}, {206, 0}, {304, 0}, {0, 0}}) {
        RecordingStreamResponse engine;
        auto* response = new velmor::http::HTTPStreamResponse(&engine);
        response->SetStatus(status);
        response->Finish(finish);
        EXPECT_EQ(engine.Finished, 1) << status;
        EXPECT_EQ(engine.Reader, nullptr);
    }
}

} // namespace
