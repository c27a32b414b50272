// The inspector server plug-in: loopback echo through the engine's Update,
// and front-end file lookups.
#include <FileTable.h>
#include <TCPServerImplBSDAPI.h>
#include <support/TestSocket.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using velmor::server::TCPServerData;

class OwnedBytes final : public TCPServerData {
public:
    explicit OwnedBytes(std::string bytes)
        : m_Bytes(std::move(bytes))
    {
    }
    void Release() override { delete this; }
    const char* GetData() const override { return m_Bytes.data(); }
    int GetSize() const override { return static_cast<int>(m_Bytes.size()); }

private:
    std::string m_Bytes;
};

// The engine: echoes what it gets, and sends a large block to the first
// client to connect when asked. Update runs on a thread of its own, as the
// engine's main loop would.
class EchoEngine final : public velmor::server::IServerHandler {
public:
    explicit EchoEngine(std::size_t stalledBlock)
        : m_StalledBlock(stalledBlock)
    {
        harbex::ServerOptions options;
        options.onListening = [this](int port) { m_Port.store(port); };
        options.debugOutput = [](const char*) {};
        m_Server = harbex::TCPServerImplBSDAPI::Create(this, 0, options);
        while (m_Port.load() < 0)
            std::this_thread::yield();
        m_Thread = std::thread([this] {
            while (!m_Stop.load()) {
                m_Server->Update();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    ~EchoEngine()
    {
        m_Stop.store(true);
        m_Thread.join();
        m_Server->Destroy();
    }

    int Port() const { return m_Port.load(); }

    void OnConnect(int clientId) override
    {
        if (m_StalledBlock > 0 && !m_SentStalledBlock) {
            m_SentStalledBlock = true;
            m_Server->Send(clientId, new OwnedBytes(std::string(m_StalledBlock, 's')));
        }
    }
    void OnDisconnect(int) override { }
    void OnData(int clientId, const char* data, int size) override
    {
        m_Server->Send(clientId, new OwnedBytes(std::string(data, static_cast<std::size_t>(size))));
    }

private:
    std::size_t m_StalledBlock;
    bool m_SentStalledBlock = false;
    harbex::TCPServerImplBSDAPI* m_Server = nullptr;
    std::atomic<int> m_Port{ -1 };
    std::atomic<bool> m_Stop{ false };
    std::thread m_Thread;
};

void RunEcho(benchmark::State& state, std::size_t stalledBlock)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    EchoEngine engine(stalledBlock);
    TestSocket stalled;
    if (stalledBlock > 0) {
        // Connects first, so the 8 MB go to it; it never reads.
        stalled = TestSocket::Connect(engine.Port());
        stalled.SetReceiveBufferSize(4096);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    TestSocket client = TestSocket::Connect(engine.Port());
    const std::string message(size, 'm');
    std::string echoed(size, '\0');
    for (auto _ : state) {
        if (!client.SendAll(message) || !client.ReceiveExactly(echoed.data(), size, 5000)) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
}

// Round trip and throughput of one client.
void EchoAlone(benchmark::State& state)
{
    RunEcho(state, 0);
}
// The same while an 8 MB send waits on a client that never reads: the goal
// is a round trip within the server's 10 ms wait plus one Update.
void EchoWhileSlowReaderWaits(benchmark::State& state)
{
    RunEcho(state, 8u << 20);
}

BENCHMARK(EchoAlone)->Arg(64)->Arg(4096)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EchoWhileSlowReaderWaits)->Arg(64)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// A table the size of the front end (436 entries), with names like its own.
struct FrontEndLikeTable {
    FrontEndLikeTable()
    {
        const char* folders[] = { "Images", "core", "emulated_devices", "entrypoints", "models", "panels", "ui" };
        for (int i = 0; i < 436; ++i)
            names.push_back(std::string("/devtools/") + folders[i % 7] + "/file" + std::to_string(i) + ".js");
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            entries.push_back({ name.c_str(), name.data(), name.size() });
    }
    std::vector<std::string> names;
    std::vector<harbex::FileTableEntry> entries;
};

void FileLookup(benchmark::State& state)
{
    static const FrontEndLikeTable table;
    const bool hit = state.range(0) != 0;
    std::vector<std::string> wanted = table.names;
    if (!hit) {
        for (std::string& name : wanted)
            name.back() = 'X';
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const void* data = nullptr;
        std::size_t size = 0;
        benchmark::DoNotOptimize(
            harbex::FindFile(table.entries.data(), table.entries.size(), wanted[next].c_str(), &data, &size));
        benchmark::DoNotOptimize(data);
        next = next + 1 == wanted.size() ? 0 : next + 1;
    }
}
BENCHMARK(FileLookup)->ArgName("hit")->Arg(1)->Arg(0);

} // namespace
