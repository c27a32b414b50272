/*
 * Carries one request over one libcurl easy handle. Begin binds a request and response, and Setup
 * sets the method, URL, callbacks, TLS checks, limits and headers. libcurl's write, read and
 * header callbacks then feed body bytes into the engine's buffer, stream the upload and forward
 * headers. Complete and Abandon clear m_Response before finishing it, so later calls and callbacks
 * find nothing to finish. Restart clears per-answer state so the handle can be set up again for a
 * redirect, while Begin also clears what a redirect chain carries.
 */
#include "http/HTTPTransfer.h"

#include "http/HTTPHeaderLine.h"
#include "http/HTTPOrigin.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace velmor::http {
namespace {

// Headers that carry the engine's credentials: they go to the request's own
// origin only.
bool IsCredentialHeader(std::string_view name)
{
    // Names are matched without regard to case, so "Cookie" and "COOKIE" both count.
    return HeaderNameIs(name, "authorization") || HeaderNameIs(name, "proxy-authorization") ||
           HeaderNameIs(name, "cookie");
}

// A line end inside a header would let a page write headers of its own.
bool HasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

HTTPTransfer::~HTTPTransfer()
{
    // A response still held is failed before the header list is freed.
    Abandon();
    FreeHeaderList();
}

void HTTPTransfer::Begin(IAsyncResourceRequest* request, IAsyncResourceResponse* response, bool stream)
{
    m_Request = request;
    m_Response = response;
    m_Stream = stream;
    // Clears what Restart leaves alone across a redirect chain: the override URL, the redirect
    // count, the crossed-origin flag, the engine's buffer size and the header byte total.
    m_URLOverride.clear();
    m_Redirects = 0;
    m_CrossedOrigin = false;
    m_EngineSize = 0;
    m_HeaderBytes = 0;
    Restart();
}

void HTTPTransfer::Restart()
{
    m_Body = nullptr;
    m_Received = 0;
    m_Reserved = 0;
    m_UploadOffset = 0;
    m_UploadSize = 0;
    m_Failed = false;
    m_HeadersComplete = false;
    m_ContentLength.reset();
    FreeHeaderList();
}

bool HTTPTransfer::FollowRedirect(const char* target)
{
    // With MaxRedirects at 20, the 21st call returns false and the caller fails the transfer.
    if (m_Redirects >= MaxRedirects)
        return false;
    ++m_Redirects;
    const char* current = m_URLOverride.empty() ? m_Request->GetFullURL() : m_URLOverride.c_str();
    // Compared with the URL the redirect came from; once set, the flag stays for the rest of the
    // chain, so credentials stay off even if a later hop returns to the first origin.
    if (!SameOrigin(current, target))
        m_CrossedOrigin = true;
    m_URLOverride = target;
    return true;
}

bool HTTPTransfer::Setup(CURL* handle, const TransferPolicy& policy)
{
    m_PresizeCap = policy.PresizeCap;
    m_HeaderBytesCap = policy.HeaderBytesCap;
    // Stream bodies get no cap here; HTTPStreamResponse refuses buffers of 4 GiB or more instead.
    m_BodyBytesCap = m_Stream ? UINT64_MAX : policy.BodyBytesCap;
    const char* method = m_Request->GetMethod();
    const char first = method ? method[0] : '\0';
    // method[1] is read only when method[0] is not NUL, so an empty method stays in bounds.
    const char second = first ? method[1] : '\0';
    // DELETE and PATCH go out as POSTs renamed: a renamed GET would not send
    // the body its Content-Length line announces.
    if (first == 'D') {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
        SetUploadBody(handle);
    } else if (first == 'G') {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (first == 'P' && second == 'A') {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PATCH");
        SetUploadBody(handle);
    } else if (first == 'P' && second == 'O') {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        SetUploadBody(handle);
    } else if (first == 'P' && second == 'U') {
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        SetUploadBody(handle);
    }
    // Methods that match no branch, such as "HEAD", keep the reset handle's default GET. After a
    // redirect, the target replaces the request's own URL.
    const char* url = m_URLOverride.empty() ? m_Request->GetFullURL() : m_URLOverride.c_str();
    curl_easy_setopt(handle, CURLOPT_URL, url ? url : "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HTTPTransfer::OnBodyData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HTTPTransfer::OnHeaderLine);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    // Pages reach anyone's servers: peers are verified.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!policy.CAFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, policy.CAFile.c_str());
    // Only this option decides Setup's result: if libcurl refuses it, the transfer fails instead
    // of running without the protocol limit.
    const bool allowed = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // libcurl decodes gzip itself, so the body callback sees decoded bytes.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(policy.ConnectTimeoutSeconds));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(policy.LowSpeedBytes));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(policy.LowSpeedSeconds));
    // Runs after SetUploadBody, so the engine's headers join the Content-Length line already in
    // m_HeaderList.
    SetRequestHeaders(handle);
    return allowed;
}

void HTTPTransfer::SetUploadBody(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &HTTPTransfer::OnUploadData);
    curl_easy_setopt(handle, CURLOPT_READDATA, this);
    m_UploadSize = m_Request->GetBodySize();
    // The _LARGE form: long is 32 bits on Windows.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_UploadSize));
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m_UploadSize));
    char line[64];
    std::snprintf(line, sizeof line, "Content-Length:%u", m_UploadSize);
    if (curl_slist* appended = curl_slist_append(m_HeaderList, line))
        m_HeaderList = appended;
}

void HTTPTransfer::SetRequestHeaders(CURL* handle)
{
    const uint32_t count = m_Request->GetHeadersCount();
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = m_Request->GetHeaderName(i);
        const char* value = m_Request->GetHeaderValue(i);
        const std::string_view nameText = name ? name : "";
        const std::string_view valueText = value ? value : "";
        // A header with CR or LF in its name or value is skipped rather than sent.
        if (HasLineBreak(nameText) || HasLineBreak(valueText))
            continue;
        if (m_CrossedOrigin && IsCredentialHeader(nameText))
            continue;
        // Sent as "name:value" without a space; m_HeaderLine is reused as scratch, since
        // curl_slist_append keeps its own copy.
        m_HeaderLine.assign(nameText);
        m_HeaderLine += ':';
        m_HeaderLine += valueText;
        if (curl_slist* appended = curl_slist_append(m_HeaderList, m_HeaderLine.c_str()))
            m_HeaderList = appended;
    }
    // The list stays owned here until FreeHeaderList, because libcurl uses the pointer for the
    // whole transfer.
    if (m_HeaderList)
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_HeaderList);
}

void HTTPTransfer::Complete(CURL* handle, bool success)
{
    long code = 0;
    // No handle, as for a transfer that never joined the multi handle, reports status 0.
    if (!handle || curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK)
        code = 0;
    IAsyncResourceResponse* response = m_Response;
    m_Response = nullptr;
    m_Request = nullptr;
    if (response) {
        // If the engine's buffer was sized for more than arrived, a presized 1000 with 600 bytes
        // decoded for example, GetSpace(600) gives it the true size.
        if (success && m_EngineSize != m_Received)
            response->GetSpace(static_cast<size_t>(m_Received));
        response->SetStatus(static_cast<uint16_t>(code));
        if (!m_URLOverride.empty())
            response->SetFinalURL(m_URLOverride.c_str());
        response->Finish(success ? 0 : 1);
    }
    // Cleared here and not in Restart, because both values must survive a redirect.
    m_EngineSize = 0;
    m_HeaderBytes = 0;
    Restart();
}

void HTTPTransfer::Abandon()
{
    if (IAsyncResourceResponse* response = m_Response) {
        m_Response = nullptr;
        m_Request = nullptr;
        response->Finish(1);
    }
}

void HTTPTransfer::FreeHeaderList()
{
    curl_slist_free_all(m_HeaderList);
    m_HeaderList = nullptr;
}

size_t HTTPTransfer::OnBodyData(char* data, size_t size, size_t count, void* record)
{
    return static_cast<HTTPTransfer*>(record)->ReceiveBody(data, size * count);
}

size_t HTTPTransfer::ReceiveBody(const char* data, size_t size)
{
    // After Complete or Abandon there is no response to write into, so the bytes are refused.
    if (!m_Response || size == 0)
        return 0;
    const uint64_t total = m_Received + size;
    // Counted as decoded: the wire size says nothing of a compressed body's.
    if (total > m_BodyBytesCap) {
        m_Failed = true;
        return 0;
    }
    // With 1000 bytes presized, writes of 600 and 400 need no call; 10 bytes more call
    // GetSpace(1010), which may move the buffer, so m_Body is read again.
    if (total > m_Reserved || !m_Body) {
        // Past what was asked for: the engine's buffer grows with the bytes.
        void* space = m_Response->GetSpace(static_cast<size_t>(total));
        if (!space) {
            m_Failed = true;
            return 0; // libcurl ends the transfer with a write error
        }
        m_Body = static_cast<uint8_t*>(space);
        m_Reserved = total;
        m_EngineSize = total;
    }
    std::memcpy(m_Body + m_Received, data, size);
    m_Received = total;
    return size;
}

size_t HTTPTransfer::OnUploadData(char* destination, size_t size, size_t count, void* record)
{
    auto& transfer = *static_cast<HTTPTransfer*>(record);
    if (!transfer.m_Request)
        return 0;
    // The bytes still unsent; the min keeps the subtraction from wrapping if the offset ever
    // passes the size.
    const uint64_t left = transfer.m_UploadSize - std::min<uint64_t>(transfer.m_UploadOffset, transfer.m_UploadSize);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, uint64_t(size) * count));
    if (n > 0) {
        const uint8_t* body = transfer.m_Request->GetBody();
        // Aborts when bytes remain to be sent but the request gives no body pointer.
        if (!body)
            return CURL_READFUNC_ABORT;
        std::memcpy(destination, body + transfer.m_UploadOffset, n);
    }
    transfer.m_UploadOffset += n;
    // A return of 0 once every byte is sent ends the upload for libcurl.
    return n;
}

size_t HTTPTransfer::OnHeaderLine(char* line, size_t size, size_t count, void* record)
{
    auto& transfer = *static_cast<HTTPTransfer*>(record);
    const size_t total = size * count;
    transfer.ReceiveHeaderLine(line, total);
    // Returning less than the line's size makes libcurl stop, so a cap or length conflict found in
    // this line ends the transfer.
    return transfer.m_Failed ? 0 : total;
}

void HTTPTransfer::ReceiveHeaderLine(const char* line, size_t size)
{
    if (!m_Response)
        return;
    // Counted across every answer of the transfer: 1xx answers, and redirect hops too, since
    // Restart keeps the total.
    m_HeaderBytes += size;
    if (m_HeaderBytes > m_HeaderBytesCap) {
        m_Failed = true;
        return;
    }
    m_HeaderLine.assign(WithoutLineEnd(std::string_view(line, size)));
    if (m_HeaderLine.empty()) {
        m_HeadersComplete = true;
        return;
    }
    if (m_HeaderLine.compare(0, 5, "HTTP/") == 0) {
        m_HeadersComplete = false; // the next answer (after a 1xx) begins
        m_ContentLength.reset();
    }
    // The engine takes zero-terminated texts: a NUL would cut them short.
    if (m_HeaderLine.find('\0') != std::string::npos)
        return;
    const std::optional<HeaderField> field = SplitHeaderLine(m_HeaderLine);
    if (!field)
        return;
    // Zero-terminated copies for the engine.
    const std::string name(field->Name);
    const std::string value(field->Value);
    m_Response->SetResponseHeader(name.c_str(), value.c_str());
    if (!HeaderNameIs(field->Name, "content-length"))
        return;
    const std::optional<uint64_t> announced = ParseContentLength(field->Value);
    // Two lengths that disagree: either could frame the body, so neither is
    // trusted (a value that is not a number is curl's to refuse).
    if (announced && m_ContentLength && *m_ContentLength != *announced) {
        m_Failed = true;
        return;
    }
    if (announced)
        m_ContentLength = announced;
    // Sized up front only before the body, never smaller than asked already
    // (a trailer must not cut what arrived), never past the body limit (a
    // 304 may announce any length: only bytes that come fail).
    if (!announced || *announced > std::min(m_PresizeCap, m_BodyBytesCap) || *announced <= m_Reserved ||
        m_Received > 0)
        return;
    // If PresizeCap were 4096, a Content-Length of 3000 seen before any body byte asks for 3000
    // bytes at once; 5000, or a 3000 after bytes have arrived, asks for nothing, and the buffer
    // grows with each write instead.
    void* space = m_Response->GetSpace(static_cast<size_t>(*announced));
    if (!space) {
        m_Failed = true;
        return;
    }
    m_Body = static_cast<uint8_t*>(space);
    m_Reserved = *announced;
    m_EngineSize = *announced;
}

} // namespace velmor::http
