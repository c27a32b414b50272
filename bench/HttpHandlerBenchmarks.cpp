/*
 * Measures the HTTP resource handler against loopback servers. Request is a fixed GET with no
 * headers or body, and Response keeps the body in a string and, on Finish, bumps a shared Batch
 * count under its mutex and wakes waiters. BM_HandlerSmallGets and BM_BareMultiSmallGets each
 * fetch 100 paths from a scripted server per iteration, one through the handler and one through a
 * hand-driven libcurl multi loop. BM_QueuedRequestStartsWhileFiveStream keeps five endless streams
 * open on StreamingServer and times each queued sixth request up to the moment the server has read
 * its head.
 */
#include "http/CurlGlobal.h"
#include "http/HTTPResouceHandler.h"
#include "support/ScriptedServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    // Each call resizes the one body string to size and returns its start, so a pointer from an
    // earlier call may not be valid after a later one.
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
        // Taking the lock pairs with the waiter's predicate check, so an increment between its
        // check and its sleep cannot be lost.
        std::lock_guard lock(m_Batch.Mutex);
        ++m_Batch.Finished;
        m_Batch.Done.notify_all();
    }

private:
    Batch& m_Batch;
    std::string m_Body;
};

struct Fixture {
    // The server member is built before the body runs, and it answers every path with the same
    // 512-byte body.
    Fixture()
        : Server([](const std::string&) { return Answer(200, "", std::string(512, 'x')); })
    {
        velmor::http::StartCurl();
    }
    // StopCurl runs before Server is destroyed, because member destructors run after the
    // destructor body.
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
    // A new Batch and new responses each iteration make Finished count only this iteration's 100
    // completions, while the requests are reused.
    for (auto _ : state) {
        Batch batch;
        std::vector<std::unique_ptr<Response>> responses;
        for (int i = 0; i < Gets; ++i) {
            responses.push_back(std::make_unique<Response>(batch));
            handler.OnResourceRequest(requests[i].get(), responses.back().get());
        }
        std::unique_lock lock(batch.Mutex);
        // The wait is bounded at 60 seconds and its result is not looked at, so a stalled batch
        // shows only as a slow iteration.
        batch.Done.wait_for(lock, std::chrono::seconds(60), [&] { return batch.Finished == Gets; });
    }
}
BENCHMARK(BM_HandlerSmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes every byte and drops it; returning size * count tells libcurl that all of the data was
// handled.
size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The same hundred GETs on a bare multi handle, six at a time.
void BM_BareMultiSmallGets(benchmark::State& state)
{
    Fixture fixture;
    CURLM* multi = curl_multi_init();
    // Six easy handles bound concurrency: a URL is started only when a handle is free.
    std::vector<CURL*> handles(6);
    for (CURL*& handle : handles)
        handle = curl_easy_init();
    std::vector<std::string> urls;
    for (int i = 0; i < Gets; ++i)
        urls.push_back(fixture.Server.URL("/" + std::to_string(i)));
    for (auto _ : state) {
        int next = 0;
        int done = 0;
        // Each iteration starts with all six handles free, and handles move to the multi handle
        // and back as transfers finish.
        std::vector<CURL*> free(handles);
        while (done < Gets) {
            while (!free.empty() && next < Gets) {
                CURL* handle = free.back();
                free.pop_back();
                // curl_easy_reset clears the options left from the previous transfer, which is why
                // the URL and write callback are set again each time.
                curl_easy_reset(handle);
                curl_easy_setopt(handle, CURLOPT_URL, urls[next++].c_str());
                curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Discard);
                curl_multi_add_handle(multi, handle);
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                // Any transfer reported as CURLMSG_DONE counts as done, failed or not, since its
                // result code is not examined.
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL* handle = message->easy_handle;
                curl_multi_remove_handle(multi, handle);
                free.push_back(handle);
                ++done;
            }
            // Sleeps up to 100 ms for socket activity, and is skipped after the last transfer so
            // that the iteration ends at once.
            if (done < Gets)
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }
    for (CURL* handle : handles)
        curl_easy_cleanup(handle);
    curl_multi_cleanup(multi);
}
BENCHMARK(BM_BareMultiSmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();

// A server on 127.0.0.1 whose "/stream" answers send 4 KiB every millisecond
// until it stops, and which notes when the request line of anything else has
// arrived (then answers it at once).
class StreamingServer {
public:
    StreamingServer()
    {
        m_Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address has port 0, so the kernel picks a free loopback port, and getsockname reads
        // that port back into address.
        if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_Listener, 64) != 0 ||
            ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_Port = ntohs(address.sin_port);
        m_Acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~StreamingServer()
    {
        // The acceptor is joined first so m_Connections stops growing, and each connection thread
        // then sees m_Stopping at its next 20 ms poll or 1 ms send pause.
        m_Stopping = true;
        m_Acceptor.join();
        ::close(m_Listener);
        for (std::thread& connection : m_Connections)
            connection.join();
    }

    std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }

    // Waits (bounded) until `count` answers stream.
    bool WaitForStreams(int count)
    {
        std::unique_lock lock(m_Mutex);
        // Returns false if fewer than count stream requests arrived within 10 seconds.
        return m_Arrived.wait_for(lock, std::chrono::seconds(10), [&] { return m_Streaming >= count; });
    }
    Clock::time_point LastArrival()
    {
        std::lock_guard lock(m_Mutex);
        return m_LastArrival;
    }

private:
    void AcceptLoop()
    {
        // A 20 ms poll instead of a blocking accept lets the loop notice m_Stopping.
        while (!m_Stopping) {
            pollfd waiting{m_Listener, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int connection = ::accept(m_Listener, nullptr, nullptr);
            if (connection >= 0)
                m_Connections.emplace_back([this, connection] { Serve(connection); });
        }
    }

    void Serve(int connection)
    {
        std::string head;
        char buffer[4096];
        // Reads until the blank line that ends the headers, so an arrival is noted only once the
        // whole request head is in; a closed or failed socket ends the read early.
        while (head.find("\r\n\r\n") == std::string::npos && !m_Stopping) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 20) <= 0)
                continue;
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            head.append(buffer, static_cast<size_t>(count));
        }
        // rfind at position 0 is a prefix test, so any path that starts with "/stream", such as
        // "/stream3", is streamed.
        const bool stream = head.rfind("GET /stream", 0) == 0;
        {
            // The arrival is stamped before any answer is sent, so for the quick path it always
            // precedes the client's Finish.
            std::lock_guard lock(m_Mutex);
            if (stream)
                ++m_Streaming;
            else
                m_LastArrival = Clock::now();
            m_Arrived.notify_all();
        }
        if (stream) {
            // The declared 1 GiB length keeps the client reading, and the loop ends only on
            // stopping or on a failed send, such as after the client closes.
            Send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n");
            const std::string piece(4096, 's');
            while (!m_Stopping && Send(connection, piece))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            Send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
        }
        ::close(connection);
    }

    static bool Send(int connection, const std::string& bytes)
    {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE, and
        // a partial send also counts as a failure.
        return ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    std::thread m_Acceptor;
    std::vector<std::thread> m_Connections; // the acceptor's
    std::mutex m_Mutex;
    std::condition_variable m_Arrived;
    int m_Streaming = 0;             // m_Mutex
    Clock::time_point m_LastArrival; // m_Mutex
};

// Five transfers stream from the server; a sixth request is queued and the
// time until the server has read it is measured.
void BM_QueuedRequestStartsWhileFiveStream(benchmark::State& state)
{
    // The inner block makes the server and handler be destroyed before StopCurl runs.
    velmor::http::StartCurl();
    {
        StreamingServer server;
        velmor::http::HTTPResouceHandler handler(nullptr);
        Batch batch;
        std::vector<std::unique_ptr<Request>> requests;
        std::vector<std::unique_ptr<Response>> responses;
        for (int i = 0; i < 5; ++i) {
            requests.push_back(std::make_unique<Request>(server.URL("/stream" + std::to_string(i))));
            responses.push_back(std::make_unique<Response>(batch));
            handler.OnResourceRequest(requests.back().get(), responses.back().get());
        }
        if (!server.WaitForStreams(5))
            state.SkipWithError("the five transfers did not start");
        // The same Request object is queued on every iteration; only the Batch and Response are
        // new.
        Request quick(server.URL("/quick"));
        for (auto _ : state) {
            Batch one;
            Response response(one);
            const Clock::time_point queued = Clock::now();
            handler.OnResourceRequest(&quick, &response);
            std::unique_lock lock(one.Mutex);
            one.Done.wait_for(lock, std::chrono::seconds(10), [&] { return one.Finished == 1; });
            // The measured span ends at the server's arrival stamp, not at Finish; waiting for
            // Finish first makes sure the stamp belongs to this iteration's request.
            state.SetIterationTime(std::chrono::duration<double>(server.LastArrival() - queued).count());
        }
        // Shutdown is called while the five streams are still open; the server's destructor stops
        // them afterwards.
        handler.Shutdown();
    }
    velmor::http::StopCurl();
}
// With UseManualTime, the times passed to SetIterationTime are what gets reported, and the run is
// fixed at 50 iterations.
BENCHMARK(BM_QueuedRequestStartsWhileFiveStream)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

} // namespace
