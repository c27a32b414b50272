#include "http/HTTPHeaderLine.h"
#include "http/HTTPTransfer.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// The input is a server's header block and body: lines up to the first empty
// one go through the header callback, the rest through the body callback in
// pieces. Aborts when a header reaches the engine with its line end or a
// colon in its name, when an announced length sizes the buffer past the cap,
// or when the body the engine holds differs from the bytes sent.
namespace {

constexpr uint64_t PresizeCap = 4096;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

class Request final : public velmor::IAsyncResourceRequest {
public:
    uint32_t GetId() override { return 1; }
    const char* GetURL() override { return "http://127.0.0.1/"; }
    const char* GetFullURL() override { return "http://127.0.0.1/"; }
    const char* GetMethod() override { return "GET"; }
    uint32_t GetHeadersCount() override { return 0; }
    const char* GetHeaderName(uint32_t) override { return ""; }
    const char* GetHeaderValue(uint32_t) override { return ""; }
    const char* GetHeader(const char*) override { return nullptr; }
    const uint8_t* GetBody() override { return nullptr; }
    uint32_t GetBodySize() override { return 0; }
};

class Response final : public velmor::IAsyncResourceResponse {
public:
    void* GetSpace(size_t size) override
    {
        Body.resize(size);
        LargestAsked = size > LargestAsked ? size : LargestAsked;
        return Body.data();
    }
    void ReceiveUserImage(const velmor::UserImageDescription&) override { }
    void SetExtraInfo(const char*) override { }
    void Reserved0() override { }
    void SetStatus(uint16_t) override { }
    void SetFinalURL(const char*) override { }
    void SetResponseHeader(const char* name, const char* value) override
    {
        const std::string_view n(name);
        const std::string_view v(value);
        Require(!n.empty() && n.find(':') == std::string_view::npos);
        Require(n.back() != ' ' && n.back() != '\t');
        Require(v.empty() || (v.front() != ' ' && v.front() != '\t'));
        Require(v.empty() || v.back() != '\n');
    }
    void Finish(int32_t) override { }
    std::string Body;
    size_t LargestAsked = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CURL* handle = curl_easy_init();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Request request;
    Response response;
    velmor::http::HTTPTransfer transfer;
    transfer.Begin(&request, &response, false);
    velmor::http::TransferPolicy policy;
    policy.PresizeCap = PresizeCap;
    curl_easy_reset(handle);
    transfer.Setup(handle, policy);

    size_t at = 0;
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        end = end == std::string_view::npos ? input.size() : end + 1;
        std::string line(input.substr(at, end - at));
        at = end;
        Require(velmor::http::HTTPTransfer::OnHeaderLine(line.data(), 1, line.size(), &transfer) == line.size());
        if (velmor::http::WithoutLineEnd(line).empty())
            break;
    }
    Require(response.LargestAsked <= PresizeCap);

    const std::string body(input.substr(at));
    size_t sent = 0;
    while (sent < body.size()) {
        const size_t piece = std::min<size_t>(body.size() - sent, 1 + (static_cast<uint8_t>(body[sent]) % 97));
        std::string chunk = body.substr(sent, piece);
        Require(velmor::http::HTTPTransfer::OnBodyData(chunk.data(), 1, chunk.size(), &transfer) == piece);
        sent += piece;
    }
    Require(response.Body.size() >= body.size());
    Require(response.Body.compare(0, body.size(), body) == 0);
    transfer.Abandon();
    return 0;
}
