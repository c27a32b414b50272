#pragma once

#include "http/HTTPTransfer.h"

#include <velmor/ResourceHandler.h>

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

typedef void CURLM;

namespace velmor::http {

// The resource handler the engine is given. Requests whose URL does not begin
// with "http" (case-sensitive) go to the wrapped handler on the calling
// thread; http and https requests are queued and carried out on one HTTP
// thread with libcurl, at most six at a time in arrival order. Redirects are
// followed here: at most 20, http and https only, the engine's credential
// headers dropped once a redirect leaves the request's origin. TLS peers are
// verified.
//
// libcurl must be set up (CurlGlobal) before construction and cleaned up
// after destruction. Requests may arrive on any thread; the engine's
// responses are called on the HTTP thread only.
class HTTPResouceHandler final : public IAsyncResourceHandler {
public:
    static constexpr int32_t PoolSize = 6;

    // `wrapped` (not owned) outlives this handler.
    explicit HTTPResouceHandler(IAsyncResourceHandler* wrapped, TransferPolicy policy = {});
    ~HTTPResouceHandler() override;
    HTTPResouceHandler(const HTTPResouceHandler&) = delete;
    HTTPResouceHandler& operator=(const HTTPResouceHandler&) = delete;

    void OnResourceRequest(IAsyncResourceRequest* request, IAsyncResourceResponse* response) override;
    void OnResourceStreamRequest(IAsyncResourceRequest* request, IAsyncResourceStreamResponse* response) override;
    // Passed on: HTTP transfers are never cancelled.
    void CancelRequest(uint32_t requestId) override;

    // Stops the HTTP thread: every pending and running request is finished
    // with failure first. Later requests fail at once. Not from the HTTP thread.
    void Shutdown();

private:
    struct PendingRequest {
        IAsyncResourceRequest* Request;
        IAsyncResourceResponse* Response;
        bool Stream;
    };
    struct PoolSlot {
        CURL* Handle = nullptr;
        HTTPTransfer* Active = nullptr;
    };

    void Queue(const PendingRequest& pending);
    void ThreadLoop();
    size_t FreeSlotCount() const;
    bool HasAnyHandle() const;
    void StartTransfer(const PendingRequest& pending);
    void ReadFinishedTransfers();
    void FinishTransfer(PoolSlot& slot, bool success);
    void FailEverything();
    PoolSlot* SlotOf(CURL* handle);

    IAsyncResourceHandler* m_Wrapped;
    const TransferPolicy m_Policy;
    CURLM* m_Multi = nullptr;
    std::array<PoolSlot, PoolSize> m_Pool;
    std::array<HTTPTransfer, PoolSize> m_Transfers;
    int32_t m_NextSlot = 0;
    int32_t m_ActiveCount = 0;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::deque<PendingRequest> m_Pending; // m_Mutex
    bool m_Running = true;                // m_Mutex
};

} // namespace velmor::http
