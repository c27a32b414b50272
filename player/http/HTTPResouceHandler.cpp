/*
 * Routes the engine's resource requests: http-prefixed URLs are queued under a mutex and served by
 * one worker thread driving a libcurl multi handle, and everything else goes to the wrapped
 * handler. The worker moves pending requests into a fixed pool of easy handles, each paired by
 * index with an HTTPTransfer. It then polls and performs the multi handle and reads finished
 * transfers, following redirects by re-adding the same handle. m_Running and m_Pending are shared
 * with callers under m_Mutex; after construction the pool, the transfers and m_ActiveCount are
 * touched by the worker, and by Shutdown once it has joined.
 */
#include "http/HTTPResouceHandler.h"

#include "http/HTTPStreamResponse.h"
#include "logging/Log.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace velmor::http {
namespace {

// Waits of the HTTP thread: short while transfers run, longer when idle (a
// queued request or shutdown wakes it at once either way).
constexpr int BusyWaitMs = 100;
constexpr int IdleWaitMs = 1000;

bool IsHttpURL(const char* url)
{
    return url && std::strncmp(url, "http", 4) == 0;
}

} // namespace

HTTPResouceHandler::HTTPResouceHandler(IAsyncResourceHandler* wrapped, TransferPolicy policy)
    : m_Wrapped(wrapped)
    , m_Policy(std::move(policy))
    , m_Multi(curl_multi_init())
{
    // Only the first UsableSlots entries get an easy handle, so a value of 2 caps concurrency at
    // two; the rest stay null and are skipped by every slot search, as is a slot whose
    // curl_easy_init failed.
    for (int32_t i = 0; i < PoolSize; ++i)
        m_Pool[i].Handle = i < m_Policy.UsableSlots ? curl_easy_init() : nullptr;
    if (!m_Multi) {
        LogError("Unable to start libcurl's multi interface; http and https requests fail");
        // No thread is started: with m_Running false, Queue fails every later request at once, and
        // Shutdown finds nothing to join.
        m_Running = false;
        return;
    }
    // Started last, because the loop reads m_Pool and m_Multi at once.
    m_Thread = std::thread([this] { ThreadLoop(); });
}

HTTPResouceHandler::~HTTPResouceHandler()
{
    Shutdown();
}

void HTTPResouceHandler::OnResourceRequest(IAsyncResourceRequest* request, IAsyncResourceResponse* response)
{
    // Null arguments are dropped without any Finish, since there is no response to finish.
    if (!request || !response)
        return;
    if (!IsHttpURL(request->GetFullURL())) {
        if (m_Wrapped)
            m_Wrapped->OnResourceRequest(request, response);
        else
            response->Finish(1);
        return;
    }
    Queue({request, response, false});
}

void HTTPResouceHandler::Queue(const PendingRequest& pending)
{
    std::unique_lock lock(m_Mutex);
    // Fails at once after Shutdown or when the multi handle could not be made; the lock is
    // released first, so a Finish that queues again does not block on m_Mutex.
    if (!m_Running) {
        lock.unlock();
        pending.Response->Finish(1);
        return;
    }
    m_Pending.push_back(pending);
    // Under the lock: the multi handle lives until Shutdown has taken it.
    curl_multi_wakeup(m_Multi);
}

void HTTPResouceHandler::OnResourceStreamRequest(IAsyncResourceRequest* request,
                                                 IAsyncResourceStreamResponse* response)
{
    if (!request || !response)
        return;
    if (!IsHttpURL(request->GetFullURL())) {
        if (m_Wrapped)
            m_Wrapped->OnResourceStreamRequest(request, response);
        else
            response->Finish(1);
        return;
    }
    // Deletes itself when finished.
    Queue({request, new HTTPStreamResponse(response), true});
}

void HTTPResouceHandler::CancelRequest(uint32_t requestId)
{
    if (m_Wrapped)
        m_Wrapped->CancelRequest(requestId);
}

void HTTPResouceHandler::Shutdown()
{
    {
        std::lock_guard lock(m_Mutex);
        // Set under the lock so that no Queue can push after the worker's final drain; the wakeup
        // breaks curl_multi_poll out of its wait.
        m_Running = false;
        if (m_Multi)
            curl_multi_wakeup(m_Multi);
    }
    // Joining first means the worker is out of libcurl and the transfers before the multi handle
    // is cleaned up; Abandon then fails any transfer whose response is still held.
    if (m_Thread.joinable())
        m_Thread.join();
    for (HTTPTransfer& transfer : m_Transfers)
        transfer.Abandon();
    if (m_Multi) {
        curl_multi_cleanup(m_Multi);
        m_Multi = nullptr;
    }
    for (PoolSlot& slot : m_Pool) {
        if (slot.Handle)
            curl_easy_cleanup(slot.Handle);
        // Emptied slots make the destructor's second Shutdown leave the pool alone, just as the
        // null m_Multi skips cleanup.
        slot = PoolSlot{};
    }
}

void HTTPResouceHandler::ThreadLoop()
{
    for (;;) {
        std::deque<PendingRequest> starting;
        {
            std::lock_guard lock(m_Mutex);
            if (!m_Running)
                break;
            // Only as many as there are free handles: a slot without a handle
            // (curl_easy_init failed) never frees up.
            const size_t free = FreeSlotCount();
            // With three free handles and five pending requests, three start this round. If no
            // slot has a handle at all, every pending request is taken, so StartTransfer fails
            // each one at once instead of leaving it queued.
            while (!m_Pending.empty() && (starting.size() < free || !HasAnyHandle())) {
                starting.push_back(m_Pending.front());
                m_Pending.pop_front();
            }
        }
        // Outside the lock: a failing start finishes the response, and the
        // engine may ask for more from inside Finish.
        for (const PendingRequest& pending : starting)
            StartTransfer(pending);
        // New requests reach the loop only after this wait returns, which is why Queue and
        // Shutdown call curl_multi_wakeup.
        curl_multi_poll(m_Multi, nullptr, 0, m_ActiveCount > 0 ? BusyWaitMs : IdleWaitMs, nullptr);
        int running = 0;
        CURLMcode code = CURLM_OK;
        // CURLM_CALL_MULTI_PERFORM asks to be called again at once, so the loop repeats until
        // libcurl reports another code.
        do
            code = curl_multi_perform(m_Multi, &running);
        while (code == CURLM_CALL_MULTI_PERFORM);
        if (code != CURLM_OK)
            Log(velmor::Logging::Warning, "Multiperform failed. Error code: ", static_cast<int>(code));
        ReadFinishedTransfers();
    }
    // Reached only after m_Running went false under the lock, so nothing new can be queued while
    // this drains.
    FailEverything();
}

size_t HTTPResouceHandler::FreeSlotCount() const
{
    // Counts slots that have a handle and no transfer; handle-less slots never count as free.
    return static_cast<size_t>(
        std::count_if(m_Pool.begin(), m_Pool.end(), [](const PoolSlot& slot) { return slot.Handle && !slot.Active; }));
}

bool HTTPResouceHandler::HasAnyHandle() const
{
    return std::any_of(m_Pool.begin(), m_Pool.end(), [](const PoolSlot& slot) { return slot.Handle != nullptr; });
}

void HTTPResouceHandler::StartTransfer(const PendingRequest& pending)
{
    // Searches round-robin from m_NextSlot: with m_NextSlot at 4 and slots 4 and 5 busy, it tries
    // 4, 5, then 0, and takes 0 if free; the next search then begins at 1.
    int32_t index = -1;
    for (int32_t tried = 0; tried < PoolSize; ++tried) {
        const int32_t candidate = (m_NextSlot + tried) % PoolSize;
        if (!m_Pool[candidate].Active && m_Pool[candidate].Handle) {
            index = candidate;
            break;
        }
    }
    if (index < 0) {
        // No handle could be made at all: the request cannot be served.
        Log(velmor::Logging::Error, "Could not find free socket");
        pending.Response->Finish(1);
        return;
    }
    m_NextSlot = (index + 1) % PoolSize;
    PoolSlot& slot = m_Pool[index];
    HTTPTransfer& transfer = m_Transfers[index];
    // Clears the options left by the slot's previous transfer; libcurl keeps the handle's live
    // connections and caches for reuse.
    curl_easy_reset(slot.Handle);
    transfer.Begin(pending.Request, pending.Response, pending.Stream);
    // Setup returns false when libcurl refuses the protocol limit; the transfer never joins the
    // multi handle, so Complete gets no handle and reports status 0.
    if (!transfer.Setup(slot.Handle, m_Policy)) {
        transfer.Complete(nullptr, false);
        return;
    }
    const CURLMcode added = curl_multi_add_handle(m_Multi, slot.Handle);
    if (added != CURLM_OK) {
        // A refused handle would hold its slot for ever: the request fails.
        Log(velmor::Logging::Error, "Could not add handle to multihandle. Error code: ", static_cast<int>(added));
        transfer.Complete(nullptr, false);
        return;
    }
    // The slot is marked busy only once libcurl has accepted the handle, so a failed start leaves
    // it free for the next request.
    slot.Active = &transfer;
    ++m_ActiveCount;
}

HTTPResouceHandler::PoolSlot* HTTPResouceHandler::SlotOf(CURL* handle)
{
    for (PoolSlot& slot : m_Pool) {
        if (slot.Handle == handle)
            return &slot;
    }
    return nullptr;
}

void HTTPResouceHandler::ReadFinishedTransfers()
{
    int left = 0;
    // Drains every queued message; left counts the messages still waiting.
    while (CURLMsg* message = curl_multi_info_read(m_Multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        PoolSlot* slot = SlotOf(message->easy_handle);
        // Messages for handles not tracked as active are ignored.
        if (!slot || !slot->Active)
            continue;
        const CURLcode result = message->data.result;
        HTTPTransfer& transfer = *slot->Active;
        long code = 0;
        const bool haveCode = curl_easy_getinfo(slot->Handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK;
        // Success needs no libcurl error, no failure flagged by a callback, and the blank line
        // that ends the final answer's headers.
        const bool ok = result == CURLE_OK && !transfer.Failed() && transfer.HeadersComplete();
        char* target = nullptr;
        // A target is read only for successful 3xx answers; libcurl reports the Location URL
        // without following it, because it is not asked to follow.
        if (haveCode && code / 100 == 3 && ok)
            curl_easy_getinfo(slot->Handle, CURLINFO_REDIRECT_URL, &target);
        // Not a redirect, or a 3xx without a target (304) that is final.
        if (!target) {
            // 4xx and 5xx answers finish as failures with their status still reported: a 404 with
            // CURLE_OK gives Finish(1).
            FinishTransfer(*slot, ok && !(code >= 400 && code < 600));
            continue;
        }
        if (!transfer.FollowRedirect(target)) {
            FinishTransfer(*slot, false); // too many redirects
            continue;
        }
        // The handle must leave the multi handle before the reset and the re-add; the slot stays
        // Active across the hop, so m_ActiveCount is unchanged.
        const CURLMcode removed = curl_multi_remove_handle(m_Multi, slot->Handle);
        if (removed != CURLM_OK)
            Log(velmor::Logging::Error, "Could not remove handle from multihandle: ", static_cast<int>(removed));
        curl_easy_reset(slot->Handle);
        // Keeps the redirect count, the crossed-origin flag, the override URL, the engine's buffer
        // size and the header byte total; drops the old answer's bytes and header list.
        transfer.Restart();
        const bool setUp = transfer.Setup(slot->Handle, m_Policy);
        const CURLMcode added = setUp ? curl_multi_add_handle(m_Multi, slot->Handle) : CURLM_OK;
        if (setUp && added == CURLM_OK)
            continue;
        if (added != CURLM_OK)
            Log(velmor::Logging::Error, "Could not add handle to multihandle. Error code: ", static_cast<int>(added));
        // The handle is outside the multi handle here, either removed above or never re-added, so
        // the slot is freed directly instead of through FinishTransfer.
        transfer.Complete(slot->Handle, false);
        slot->Active = nullptr;
        --m_ActiveCount;
    }
}

void HTTPResouceHandler::FinishTransfer(PoolSlot& slot, bool success)
{
    HTTPTransfer* transfer = slot.Active;
    slot.Active = nullptr;
    transfer->Complete(slot.Handle, success);
    // Complete has already read the response code and finished the engine's response; removal here
    // leaves the handle ready for the next curl_easy_reset.
    const CURLMcode removed = curl_multi_remove_handle(m_Multi, slot.Handle);
    if (removed != CURLM_OK)
        Log(velmor::Logging::Error, "Could not remove handle from multihandle: ", static_cast<int>(removed));
    --m_ActiveCount;
}

void HTTPResouceHandler::FailEverything()
{
    std::deque<PendingRequest> pending;
    {
        std::lock_guard lock(m_Mutex);
        // Swapped out under the lock and failed outside it, so a Finish that calls back into Queue
        // takes the lock freely and is refused by m_Running.
        pending.swap(m_Pending);
    }
    for (const PendingRequest& request : pending)
        request.Response->Finish(1);
    // FinishTransfer also takes each active handle out of the multi handle before Shutdown cleans
    // them up.
    for (PoolSlot& slot : m_Pool) {
        if (slot.Active)
            FinishTransfer(slot, false);
    }
}

} // namespace velmor::http
