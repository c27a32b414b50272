#include "capture/BackendCapturePlayback.h"
#include "capture/BackendCaptureReader.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include "support/FuzzSupport.h"

#include <mirzel/BackendCapture.h>
#include <mirzel/testing/RecordingBackend.h>

#include <cstddef>
#include <cstdint>

// Each input is a whole ".buff" file. What the reader accepts is uploaded to
// and executed on a recording back end, which keeps what it creates and
// copies every stream it is handed, so that a command passing its block or a
// buffer content larger than its buffer shows up under the sanitizers.
namespace {

using namespace mirzel;
using fuzzing::HeapAllocator;
using fuzzing::SilentLog;

void Start()
{
    static HeapAllocator allocator;
    static SilentLog log;
    static const bool started = [] {
        SetLibraryAllocator(&allocator);
        return Logging::LibraryLogger::Install(Logging::Error, &log, false);
    }();
    (void)started;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Start();
    LoadedBackendCapture* capture = ParseBackendCapture(data, size);
    if (!capture)
        return 0;
    testing::RecordingBackend backend;
    // Maps hand out exactly what the capture's creations asked for.
    backend.MappedBytes = 0;
    UploadBackendCapture(capture, backend, CapturePlaybackTarget{});
    ExecuteBackendCapture(capture, backend);
    capture->Release();
    return 0;
}
