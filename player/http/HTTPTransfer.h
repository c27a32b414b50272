#pragma once

#include <velmor/ResourceHandler.h>

#include <cstdint>
#include <optional>
#include <string>

typedef void CURL;
struct curl_slist;

namespace velmor::http {

// What every transfer is set up with.
struct TransferPolicy {
    // Certificate authorities that verify TLS peers (a PEM file); empty: the
    // system's.
    std::string CAFile;
    // Bodies announced larger than this are not sized up front: the buffer
    // grows as bytes arrive instead.
    uint64_t PresizeCap = 64ull << 20;
    // Header bytes one request may receive over all its answers; more fail
    // it (each line reaches the engine, which keeps them).
    uint64_t HeaderBytesCap = 1ull << 20;
    // Decoded body bytes a request that is not a stream may receive; more
    // fail it. A small compressed answer can decode to any size, and each
    // byte lands in the engine's memory. Streams keep their own bound.
    uint64_t BodyBytesCap = 64ull << 20;
    // A server that takes the connection and then answers nothing, or stops
    // half-way, must not hold a pool slot for ever: a connect that takes
    // longer, or a transfer slower than LowSpeedBytes per second for
    // LowSpeedSeconds, fails. Shortened by tests.
    int32_t ConnectTimeoutSeconds = 30;
    int32_t LowSpeedBytes = 1;
    int32_t LowSpeedSeconds = 60;
    // Pool handles that can be made; the rest stay as when curl_easy_init
    // fails (a test seam: 6 normally).
    int32_t UsableSlots = 6;
};

// One request on one easy handle of the pool, from its first answer to the
// last of its redirects. HTTP thread only.
class HTTPTransfer {
public:
    // Redirects followed for one request; one more fails it.
    static constexpr uint32_t MaxRedirects = 20;

    // A new request: progress, redirects and the URL override start afresh.
    // A stream's body is bounded by its response, not by the policy's cap.
    void Begin(IAsyncResourceRequest* request, IAsyncResourceResponse* response, bool stream);
    // The next answer of the same request (a redirect): progress starts
    // afresh; request, response, override and redirect count stay.
    void Restart();
    // Sets the easy handle up for the current URL. False when the URL is
    // refused (a scheme other than http or https).
    bool Setup(CURL* handle, const TransferPolicy& policy);
    // Status, final URL, Finish; the record is empty afterwards.
    void Complete(CURL* handle, bool success);
    // Finish(1) when a response is still held (shutdown).
    void Abandon();

    bool IsActive() const { return m_Response != nullptr; }
    // Takes the redirect target; false when the redirect limit is reached.
    bool FollowRedirect(const char* target);
    const std::string& URLOverride() const { return m_URLOverride; }
    // The transfer failed inside a callback (no buffer from the engine).
    bool Failed() const { return m_Failed; }
    // The last answer's header block ended with its empty line (a server
    // that closes mid-headers leaves it open).
    bool HeadersComplete() const { return m_HeadersComplete; }

    // libcurl's callbacks; `record` is the HTTPTransfer.
    static size_t OnBodyData(char* data, size_t size, size_t count, void* record);
    static size_t OnUploadData(char* destination, size_t size, size_t count, void* record);
    static size_t OnHeaderLine(char* line, size_t size, size_t count, void* record);

    ~HTTPTransfer();

private:
    size_t ReceiveBody(const char* data, size_t size);
    void ReceiveHeaderLine(const char* line, size_t size);
    void SetUploadBody(CURL* handle);
    void SetRequestHeaders(CURL* handle);
    void FreeHeaderList();

    IAsyncResourceRequest* m_Request = nullptr;
    IAsyncResourceResponse* m_Response = nullptr;
    uint8_t* m_Body = nullptr;
    uint64_t m_Received = 0;
    uint64_t m_Reserved = 0; // the buffer's size as last asked of the engine
    // The engine's buffer size across a redirect chain: an earlier answer's
    // body or an announced size the bytes fell short of (a compressed
    // length, a 304) must not stay in it.
    uint64_t m_EngineSize = 0;
    uint64_t m_UploadOffset = 0;
    uint32_t m_UploadSize = 0;
    uint64_t m_PresizeCap = 0;
    uint64_t m_HeaderBytesCap = 0;
    uint64_t m_HeaderBytes = 0; // over the whole redirect chain
    uint64_t m_BodyBytesCap = 0;
    bool m_Stream = false;
    // The current answer's Content-Length: a second, different one makes the
    // body's end ambiguous.
    std::optional<uint64_t> m_ContentLength;
    std::string m_HeaderLine;
    curl_slist* m_HeaderList = nullptr;
    std::string m_URLOverride;
    uint32_t m_Redirects = 0;
    // Set once a redirect leaves the request's origin: the engine's
    // credentials go no further.
    bool m_CrossedOrigin = false;
    bool m_Failed = false;
    bool m_HeadersComplete = false;
};

} // namespace velmor::http
