#include "support/FuzzSupport.h"

#include <mirzel/Allocator.h>
#include <mirzel/CommandBuffersReplay.h>
#include <mirzel/EngineRenderingLibrary.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>
#include <mirzel/testing/RecordingBackend.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Replays each input as a capture on a scene over a recording back end; the
// version byte picks the upgrade its streams go through. A replay that
// succeeds is released again, which frees every buffer it rebuilt.
namespace {

using namespace mirzel;
using fuzzing::HeapAllocator;
using fuzzing::SilentLog;

Scene* StartScene()
{
    static HeapAllocator allocator;
    static SilentLog log;
    static testing::RecordingBackend backend;
    RenderingLibraryParams params;
    params.Allocator = &allocator;
    params.LogHandler = &log;
    params.LogLevel = Logging::Error;
    auto* library = static_cast<IEngineRenderingLibrary*>(IRenderingLibrary::Initialize(params));
    if (!library)
        std::abort();
    library->AttachBackend(&backend);
    Scene* scene = library->CreateScene(nullptr);
    if (!scene)
        std::abort();
    return scene;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scene* const scene = StartScene();
    if (auto* replay = static_cast<CommandBuffersReplay*>(scene->ReplayCommandBuffers(data, size)))
        replay->Release();
    return 0;
}
