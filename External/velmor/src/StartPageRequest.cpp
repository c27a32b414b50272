#include "StartPageRequest.h"

#include "StandInState.h"

#include <vector>

namespace velmor::standin {
namespace {

class StartPageRequest final : public IAsyncResourceRequest {
public:
    explicit StartPageRequest(const std::string& url)
        : m_URL(url)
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

private:
    const std::string& m_URL;
};

class StartPageResponse final : public IAsyncResourceResponse {
public:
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
        if (m_Finished)
            State::Get().ProtocolError("IAsyncResourceResponse::Finish called twice");
        m_Finished = true;
        m_Status = status;
    }

    bool Finished() const { return m_Finished; }
    int32_t Status() const { return m_Status; }
    std::string Body() const { return std::string(m_Body.begin(), m_Body.end()); }

private:
    std::vector<char> m_Body;
    bool m_Finished = false;
    int32_t m_Status = -1;
};

} // namespace

void RequestStartPage(IAsyncResourceHandler& handler, uint32_t viewId, const std::string& url)
{
    StartPageRequest request(url);
    StartPageResponse response;
    handler.OnResourceRequest(&request, &response);
    if (!response.Finished())
        State::Get().ProtocolError("The resource request for " + url + " returned unfinished");
    State::Get().Record(Operation::ViewResourceAnswered, viewId, 0, 0.0, response.Status(), response.Body());
}

} // namespace velmor::standin
