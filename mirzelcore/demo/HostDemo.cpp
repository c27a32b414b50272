// Starts MirzelCore the way a host does, attaches a back end that needs no
// GPU, releases the GPU resources and stops. The library's messages go to
// "mirzel_default.log" and the standard error stream.
#include <mirzel/RenderingLibrary.h>
#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingBackend.h>

#include <cstdio>

int main(int argc, char** argv)
{
    mirzel::testing::CountingAllocator allocator;
    mirzel::testing::RecordingBackend backend;

    mirzel::RenderingLibraryParams params;
    params.Allocator = &allocator;
    params.LogLevel = mirzel::Logging::Trace;
    params.Options = argc > 1 ? argv[1] : "--enableAAClipping --sdfCharacterSize=64";

    mirzel::IRenderingLibrary* library = mirzel::IRenderingLibrary::Initialize(params);
    if (!library) {
        std::fputs("The library failed to start.\n", stderr);
        return 1;
    }
    library->AttachBackend(&backend);
    library->DestroyRenderingResources();
    library->Uninitialize();

    std::printf("Back-end calls: %zu; allocations: %llu; still allocated: %zu\n", backend.Calls.size(),
                static_cast<unsigned long long>(allocator.TotalAllocations()), allocator.Outstanding());
    return allocator.Outstanding() == 0 ? 0 : 1;
}
