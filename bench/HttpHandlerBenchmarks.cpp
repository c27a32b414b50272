#include "http/CurlGlobal.h"
#include "http/HTTPResouceHandler.h"
#include "support/ScriptedServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The HTTP resource handler against a local server: 100 small GETs through
// the handler and through a bare libcurl multi loop with the same six-way
// concurrency, in the same run; and how soon a request queued while five
// transfers stream reaches the server.
namespace {

using Clock = std::chrono::steady_clock;

class Request final : public velmor::IAsyncResourceRequest {
public:
    explicit Request(std::string url)
        : m_URL(std::move(url))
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
    std::string m_URL;
};

// Counts finished responses for the whole batch.
struct Batch {
    std::mutex Mutex;
    std::condition_variable Done;
    int Finished = 0;
};

class Response final : public velmor::IAsyncResourceResponse {
public:
    explicit Response(Batch& batch)
        : m_Batch(batch)
    {
    }
    void* GetSpace(size_t size) override
    {
        m_Body.resize(size);
        return m_Body.data();
    }
    void ReceiveUserImage(const velmor::UserImageDescription&) override { }
    void SetExtraInfo(const char*) override { }
    void Reserved0() override { }
    void SetStatus(uint16_t) override { }
    void SetFinalURL(const char*) override { }
    void SetResponseHeader(const char*, const char*) override { }
    void Finish(int32_t) override
    {
        std::lock_guard lock(m_Batch.Mutex);
        ++m_Batch.Finished;
        m_Batch.Done.notify_all();
    }

private:
    Batch& m_Batch;
    std::string m_Body;
};

struct Fixture {
    Fixture()
        : Server([](const std::string&) { return Answer(200, "", std::string(512, 'x')); })
    {
        velmor::http::StartCurl();
    }
    ~Fixture() { velmor::http::StopCurl(); }
    ScriptedServer Server;
};

constexpr int Gets = 100;

void BM_HandlerSmallGets(benchmark::State& state)
{
    Fixture fixture;
    velmor::http::HTTPResouceHandler handler(nullptr);
    std::vector<std::unique_ptr<Request>> requests;
    for (int i = 0; i < Gets; ++i)
        requests.push_back(std::make_unique<Request>(fixture.Server.URL("/" + std::to_string(i))));
    for (auto _ : state) {
        Batch batch;
        std::vector<std::unique_ptr<Response>> responses;
        for (int i = 0; i < Gets; ++i) {
            responses.push_back(std::make_unique<Response>(batch));
            handler.OnResourceRequest(requests[i].get(), responses.back().get());
        }
        std::unique_lock lock(batch.Mutex);
        batch.Done.wait_for(lock, std::chrono::seconds(60), [&] { return batch.Finished == Gets; });
    }
}
BENCHMARK(BM_HandlerSmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The same hundred GETs on a bare multi handle, six at a time.
void BM_BareMultiSmallGets(benchmark::State& state)
{
    Fixture fixture;
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles(6);
    for (CURL*& handle : handles)
        handle = curl_easy_init();
    std::vector<std::string> urls;
    for (int i = 0; i < Gets; ++i)
        urls.push_back(fixture.Server.URL("/" + std::to_string(i)));
    for (auto _ : state) {
        int next = 0;
        int done = 0;
        std::vector<CURL*> free(handles);
        while (done < Gets) {
            while (!free.empty() && next < Gets) {
                CURL* handle = free.back();
                free.pop_back();
                curl_easy_reset(handle);
                curl_easy_setopt(handle, CURLOPT_URL, urls[next++].c_str());
                curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Discard);
                curl_multi_add_handle(multi, handle);
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL* handle = message->easy_handle;
                curl_multi_remove_handle(multi, handle);
                free.push_back(handle);
                ++done;
            }
            if (done < Gets)
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }
    for (CURL* handle : handles)
        curl_easy_cleanup(handle);
    curl_multi_cleanup(multi);
}
BENCHMARK(BM_BareMultiSmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();

// Five transfers held open by the server; a sixth request is queued and the
// time until the server has read it is measured.
void BM_QueuedRequestStartsWhileFiveStream(benchmark::State& state)
{
    velmor::http::StartCurl();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::condition_variable arrived;
    int streaming = 0;
    Clock::time_point lastArrival;
    {
        ScriptedServer server([&](const std::string& request) {
            const bool held = request.find("GET /hold") == 0;
            {
                std::lock_guard lock(mutex);
                lastArrival = Clock::now();
                streaming += held ? 1 : 0;
                arrived.notify_all();
            }
            if (held)
                released.wait_for(std::chrono::seconds(120));
            return Answer(200, "", "x");
        });
        velmor::http::HTTPResouceHandler handler(nullptr);
        Batch batch;
        std::vector<std::unique_ptr<Request>> requests;
        std::vector<std::unique_ptr<Response>> responses;
        for (int i = 0; i < 5; ++i) {
            requests.push_back(std::make_unique<Request>(server.URL("/hold" + std::to_string(i))));
            responses.push_back(std::make_unique<Response>(batch));
            handler.OnResourceRequest(requests.back().get(), responses.back().get());
        }
        {
            std::unique_lock lock(mutex);
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return streaming == 5; });
        }
        Request quick(server.URL("/quick"));
        for (auto _ : state) {
            Batch one;
            Response response(one);
            const Clock::time_point queued = Clock::now();
            handler.OnResourceRequest(&quick, &response);
            std::unique_lock lock(one.Mutex);
            one.Done.wait_for(lock, std::chrono::seconds(10), [&] { return one.Finished == 1; });
            std::lock_guard arrival(mutex);
            state.SetIterationTime(std::chrono::duration<double>(lastArrival - queued).count());
        }
        release.set_value();
        handler.Shutdown();
    }
    velmor::http::StopCurl();
}
BENCHMARK(BM_QueuedRequestStartsWhileFiveStream)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

} // namespace
