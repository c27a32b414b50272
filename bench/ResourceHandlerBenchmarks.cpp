/*
 * Serves one cached file through the resource handler and through a direct read loop, and reports
 * bytes per second for each. CachedFile is built once on first use: it writes the file into a
 * per-process temporary folder, warms it with one full read and owns the single buffer that every
 * path reads into. Request and Response stand in for the host's request objects, and Handler roots
 * one shared handler at that folder. Each benchmark checks status and size after every request or
 * read and marks the run as failed on a mismatch.
 */
#include "resources/ResourceHandler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// A 256 MiB file in the page cache served by the file resource handler, whole
// and as open-ended ranges, into one reused buffer, against a plain read()
// loop over the same file in the same run.
namespace {

// 256 << 20 is 268,435,456 bytes, written as 256 chunks of one MiB.
constexpr size_t FileSize = size_t{256} << 20;

struct CachedFile {
    CachedFile()
    {
        // The process id keeps concurrent runs out of each other's folders.
        Folder = std::filesystem::temp_directory_path() / ("player-serve-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(Folder / "data");
        Path = (Folder / "data" / "big.bin").string();
        std::vector<char> chunk(size_t{1} << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 31);
        FILE* file = std::fopen(Path.c_str(), "wb");
        // If the file cannot be opened nothing is written, and the later reads fall short of
        // FileSize, so the benchmarks report errors.
        for (size_t written = 0; file && written < FileSize; written += chunk.size())
            std::fwrite(chunk.data(), 1, chunk.size(), file);
        if (file)
            std::fclose(file);
        // The buffer is sized before the first read, since ReadAll writes up to FileSize bytes
        // into it.
        Buffer.resize(FileSize);
        ReadAll(); // into the page cache
    }
    ~CachedFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    size_t ReadAll()
    {
        const int fd = ::open(Path.c_str(), O_RDONLY);
        size_t total = 0;
        // Reads until read returns 0 or an error; once total reaches FileSize the request is for 0
        // bytes and the loop ends.
        for (ssize_t got; fd >= 0 && (got = ::read(fd, Buffer.data() + total, FileSize - total)) > 0;)
            total += static_cast<size_t>(got);
        if (fd >= 0)
            ::close(fd);
        return total;
    }

    std::filesystem::path Folder;
    std::string Path;
    std::vector<char> Buffer;
};

CachedFile& File()
{
    static CachedFile file;
    return file;
}

class Request final : public velmor::IAsyncResourceRequest {
public:
    uint32_t GetId() override { return 1; }
    // Names data/big.bin, where CachedFile writes the file under the folder given to the handler
    // as its root.
    const char* GetURL() override { return "tolq://data/big.bin"; }
    const char* GetFullURL() override { return GetURL(); }
    const char* GetMethod() override { return "GET"; }
    // The Range header exists only while Range is set; since there is at most one header, the
    // index arguments are ignored.
    uint32_t GetHeadersCount() override { return Range.empty() ? 0 : 1; }
    const char* GetHeaderName(uint32_t) override { return "Range"; }
    const char* GetHeaderValue(uint32_t) override { return Range.c_str(); }
    const char* GetHeader(const char* name) override
    {
        return !Range.empty() && std::string_view(name) == "Range" ? Range.c_str() : nullptr;
    }
    const uint8_t* GetBody() override { return nullptr; }
    uint32_t GetBodySize() override { return 0; }

    std::string Range;
};

// Hands out the one buffer; remembers how much was asked and the outcome.
class Response final : public velmor::IAsyncResourceResponse {
public:
    void* GetSpace(size_t size) override
    {
        // Size is recorded even when the request is refused, and the benchmarks read it as the
        // bytes served.
        Size = size;
        // Every response lands at the start of the same buffer, overwriting the previous one.
        return size <= File().Buffer.size() ? File().Buffer.data() : nullptr;
    }
    void ReceiveUserImage(const velmor::UserImageDescription&) override {}
    void SetExtraInfo(const char*) override {}
    void Reserved0() override {}
    void SetStatus(uint16_t) override {}
    void SetFinalURL(const char*) override {}
    void SetResponseHeader(const char*, const char*) override {}
    void Finish(int32_t status) override { Status = status; }

    size_t Size = 0;
    // Stays -1 unless Finish is called; only 0 counts as success.
    int32_t Status = -1;
};

resources::ResourceHandler& Handler()
{
    static resources::ResourceHandler handler;
    // The root is set again on every call; File() runs first, so the folder exists.
    handler.SetRootPath(File().Folder.string().c_str());
    return handler;
}

void ServeWholeFile(benchmark::State& state)
{
    resources::ResourceHandler& handler = Handler();
    Request request;
    for (auto _ : state) {
        Response response;
        handler.OnResourceRequest(&request, &response);
        if (response.Status != 0 || response.Size != FileSize)
            state.SkipWithError("not served whole");
        benchmark::DoNotOptimize(File().Buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
}
BENCHMARK(ServeWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void ServeOpenEndedRanges(benchmark::State& state)
{
    resources::ResourceHandler& handler = Handler();
    Request request;
    for (auto _ : state) {
        size_t served = 0;
        for (int pieces = 0; served < FileSize && pieces < 1000; ++pieces) {
            // Each piece asks for everything from the bytes served so far. With 64 MiB pieces, the
            // requests would start at 0, 67108864, 134217728 and 201326592.
            request.Range = "bytes=" + std::to_string(served) + "-";
            Response response;
            handler.OnResourceRequest(&request, &response);
            // A zero-size piece would never advance served, so it ends the frame as a failure.
            if (response.Status != 0 || response.Size == 0) {
                state.SkipWithError("a piece failed");
                break;
            }
            served += response.Size;
        }
        benchmark::DoNotOptimize(File().Buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
}
BENCHMARK(ServeOpenEndedRanges)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainReadLoop(benchmark::State& state)
{
    for (auto _ : state) {
        // The baseline: the same file read straight into the same buffer.
        if (File().ReadAll() != FileSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(File().Buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
}
BENCHMARK(PlainReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
