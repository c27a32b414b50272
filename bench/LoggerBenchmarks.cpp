/*
 * Times the library logger, installed with a counting allocator and a handler that discards the
 * text. It measures a message below the minimum severity, a formatted warning that reaches the
 * handler, and an assert message from four threads at once. InstalledLogger pairs setup with
 * teardown: the allocator is set before Install and cleared only after Uninstall.
 */
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/testing/CountingAllocator.h>

#include <benchmark/benchmark.h>

namespace mirzel {
namespace {

class NullHandler final : public Logging::ILogHandler {
public:
    void WriteLog(int, const char* text, size_t length) override
    {
        // DoNotOptimize keeps the handler's inputs live, so the write is not elided.
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(length);
    }
};

struct InstalledLogger {
    explicit InstalledLogger(int minimumSeverity)
    {
        SetLibraryAllocator(&Allocator);
        Logging::LibraryLogger::Install(minimumSeverity, &Handler, false);
    }
    ~InstalledLogger()
    {
        Logging::LibraryLogger::Uninstall();
        SetLibraryAllocator(nullptr);
    }
    testing::CountingAllocator Allocator;
    NullHandler Handler;
};

void DroppedMessage(benchmark::State& state)
{
    // The minimum is Warning and the message is Debug.
    InstalledLogger logger(Logging::Warning);
    for (auto _ : state)
        benchmark::DoNotOptimize(Logging::LibraryLogger::LogUInt(Logging::Debug, "frame ", 42u));
}
BENCHMARK(DroppedMessage);

void FormattedMessageToNullHandler(benchmark::State& state)
{
    InstalledLogger logger(Logging::Trace);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Logging::LibraryLogger::LogParts(Logging::Warning, "Requsted maximum blur size ", 95u, " is invalid."));
}
BENCHMARK(FormattedMessageToNullHandler);

void FormattedMessageFromFourThreads(benchmark::State& state)
{
    // Thread 0 builds the shared logger before the loop and deletes it after. The state loop
    // synchronizes the threads at its start and end, so no thread logs while the logger is
    // missing.
    static InstalledLogger* logger = nullptr;
    if (state.thread_index() == 0)
        logger = new InstalledLogger(Logging::Trace);
    for (auto _ : state)
        benchmark::DoNotOptimize(Logging::LibraryLogger::LogAssert("State handler is not valid!"));
    if (state.thread_index() == 0) {
        delete logger;
        logger = nullptr;
    }
}
BENCHMARK(FormattedMessageFromFourThreads)->Threads(4);

} // namespace
} // namespace mirzel
