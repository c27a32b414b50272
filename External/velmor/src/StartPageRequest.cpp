/*
 * Plays an engine's page load against the host's resource handler. RequestStartPage makes one heap
 * object that is both the request, a GET with no headers or body, and the response, and hands both
 * roles to the handler. The host writes the body through GetSpace and calls Finish. Finish
 * journals the status and body under the view's id and deletes the object.
 */
#include "StartPageRequest.h"

#include "StandInState.h"

#include <string>
#include <vector>

namespace velmor::standin {
namespace {

// One request for a view's page and its response, alive until the host
// finishes it: on the calling thread for files, later on the host's network
// thread for http.
class StartPageExchange final : public IAsyncResourceRequest, public IAsyncResourceResponse {
public:
    StartPageExchange(uint32_t viewId, std::string url)
        : m_ViewId(viewId)
        , m_URL(std::move(url))
    {
    }

    uint32_t GetId() override { return 1; }
    const char* GetURL() override { return m_URL.c_str(); }
    const char* GetFullURL() override { return m_URL.c_str(); }
    const char* GetMethod() override { return "GET"; }
    uint32_t GetHeadersCount() override { return 0; }
    const char* GetHeaderName(uint32_t) override { return nullptr; }
    const char* GetHeaderValue(uint32_t) override { return nullptr; }
    const char* GetHeader(const char*) override { return nullptr; }
    const uint8_t* GetBody() override { return nullptr; }
    uint32_t GetBodySize() override { return 0; }

    // Each call resizes to exactly `size`, keeping earlier bytes up to that size. Only the bytes
    // present at Finish are journaled.
    void* GetSpace(size_t size) override
    {
        m_Body.resize(size);
        return m_Body.data();
    }
    void ReceiveUserImage(const UserImageDescription&) override {}
    void SetExtraInfo(const char*) override {}
    void Reserved0() override {}
    void SetStatus(uint16_t) override {}
    void SetFinalURL(const char*) override {}
    void SetResponseHeader(const char*, const char*) override {}
    void Finish(int32_t status) override
    {
        State::Get().Record(Operation::ViewResourceAnswered, m_ViewId, 0, 0.0, status,
                            std::string(m_Body.begin(), m_Body.end()));
        // The last use of the object, so the host must not touch the request or response after
        // Finish. The private destructor leaves Finish as the only way to end it.
        delete this;
    }

private:
    ~StartPageExchange() override = default;

    const uint32_t m_ViewId;
    const std::string m_URL;
    std::vector<char> m_Body;
};

} // namespace

void RequestStartPage(IAsyncResourceHandler& handler, uint32_t viewId, const std::string& url)
{
    auto* exchange = new StartPageExchange(viewId, url);
    handler.OnResourceRequest(exchange, exchange);
}

} // namespace velmor::standin
