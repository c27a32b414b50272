// The engine host's start and stop: overrides plug-in, logging, allocator and
// memory tracker, MirzelCore, the engine library, workers and system; then
// the reverse, and the allocation report. Views and frames are in
// VelmorApplication.cpp.
#include "engine/EngineRecords.h"
#include "engine/VelmorApplication.h"
#include "fonts/FontAtlasReader.h"
#include "i18n/Internationalization.h"
#include "logging/Log.h"
#include "memory/PlatformMemory.h"
#include "memory/VirtualMemory.h"

#include <cstring>
#include <string>

namespace engine {
namespace {

// Held as numbers, so they are set before any constructor runs.
constinit uintptr_t s_DefaultDeterministicBase = allocator::DeterministicAllocator::DefaultBase;
// These two values are what DefaultDeterministicRange returns until
// SetDefaultDeterministicRangeForTesting replaces them.
constinit uint64_t s_DefaultDeterministicSize = allocator::DeterministicAllocator::DefaultSize;

} // namespace

void VelmorApplication::SetDefaultDeterministicRangeForTesting(DeterministicRange range)
{
    s_DefaultDeterministicBase = reinterpret_cast<uintptr_t>(range.Base);
    s_DefaultDeterministicSize = range.Size;
}

VelmorApplication::DeterministicRange VelmorApplication::DefaultDeterministicRange()
{
    return {reinterpret_cast<void*>(s_DefaultDeterministicBase), s_DefaultDeterministicSize};
}

// Start-up runs in this order: plug-in, logging, allocator and tracker, rendering library, engine
// library, workers, system, then fonts. It returns false at the first step that fails.
bool VelmorApplication::Initialize(const app::ApplicationSettings& settings)
{
    // The overrides plug-in may edit this copy. The caller's own settings are read only for
    // logging, the debug allocator choice, the tracking switches, the rendering-library switch and
    // profiling; the copy feeds everything else.
    app::ApplicationSettings copy = settings;
    m_Overrides.Load(m_OverridesFolder, this);
    m_Overrides.Get().OnSettings(copy);
    m_Overrides.Get().OnWindowRenderer(&copy.WindowRenderer);

    // Log handlers are installed only when no global handler exists yet, so an earlier handler is
    // kept.
    if (!GlobalLogHandler())
        InstallLogHandlers(settings, m_LogHandlers);

    if (!ChooseAllocator(settings.DebugAllocator, copy.CustomAllocator))
        return false;
    // The engine is given the tracker rather than the chosen allocator. The tracker wraps that
    // allocator, so engine allocations pass through it.
    m_MemoryTracker.SetWrapped(m_ChosenAllocator);
    m_MemoryTracker.SetSwitches(settings.TrackAllocations, settings.CollectCallstack);

    if (settings.UseRenderingLibrary &&
        !StartRenderingLibrary(m_MemoryTracker, GlobalLogHandler(), copy, m_RenderingLibrary)) {
        LogError("Unable to initialize Rendering Library!");
        return false;
    }

    m_UseDedicatedLayoutThread = copy.UseDedicatedLayoutThread;
    m_MultithreadedRendering = copy.MultithreadedRendering;
    m_SimulateTaskSystem = copy.SimulateTaskSystem;
    // The task callback is passed only in simulated task mode. Otherwise the pool runs the
    // engine's own loops and no notifications are wired.
    const velmor::LibraryParams params = BuildLibraryParams(
        copy, &m_MemoryTracker, &m_FileSystemWriter, m_SimulateTaskSystem ? OnEngineTaskNotification : nullptr, this);
    if (m_RenderingLibrary.Library) {
        velmor::LibraryParamsWithExternalRenderingLibrary external;
        // The plain parameters are copied into the base part of the extended record, which also
        // carries the rendering library.
        static_cast<velmor::LibraryParams&>(external) = params;
        m_Library = velmor::Library::InitializeWithRenderingLibrary(external, m_RenderingLibrary.Library);
    } else {
        m_Library = velmor::Library::Initialize(params);
    }
    if (!m_Library) {
        LogError("Unable to initialize VELMOR Library!");
        return false;
    }
    const char* version = m_Library->GetLibraryVersion();
    // A missing or different version string stops start-up, because the headers the player was
    // built against must match the loaded library.
    if (!version || std::strcmp(version, ExpectedLibraryVersion) != 0) {
        LogError("Using header files for different Velmor version than the version of the DLL!");
        return false;
    }

    // Any earlier pool is released first. The new pool is published only once it is fully built;
    // the release store pairs with the acquire load in OnEngineTaskNotification.
    ReleaseWorkers();
    m_Workers = std::make_unique<WorkerThreadPool>(m_SimulateTaskSystem ? WorkerThreadPool::Mode::SimulatedTaskSystem
                                                                        : WorkerThreadPool::Mode::EngineLoops,
                                                   m_Library, m_UseDedicatedLayoutThread);
    m_NotifiedWorkers.store(m_Workers.get(), std::memory_order_release);

    velmor::SystemSettings systemSettings = BuildSystemSettings(copy);
    m_FileResourceHandler = copy.FileResourceHandler;
    m_DataStorage = std::make_unique<velmor::datastorage::JSONDataStorage>();
    systemSettings.DataStorage = m_DataStorage.get();
    // The host starts its own internationalization only when the settings bring none. Tear-down
    // frees it near the end.
    if (!copy.InternationalizationManager) {
        m_Internationalization = i18n::StartInternationalization(&m_MemoryTracker);
        systemSettings.InternationalizationManager = m_Internationalization.get();
    }

    m_Overrides.Get().OnSystemSettings(systemSettings);
    m_System = m_Library->CreateSystem(systemSettings);
    if (!m_System) {
        LogError("Unable to initialize VELMOR System!");
        return false;
    }
    m_Overrides.Get().OnSystemCreated(m_System);
    // Fonts are searched in three folders, and atlases in two. Each atlas folder is tried for a
    // bitmap, a color bitmap and an MSDF atlas, e.g. fonts/msdf_atlas.png with
    // fonts/msdf_description.json.
    for (const char* folder : {"uiresources/fonts/", "Resources/fonts/", "fonts/"})
        m_System->AddFontFolder(folder);
    for (const char* folder : {"fonts/", "Resources/fonts/"}) {
        const std::string base = folder;
        ReadBitmapFontAtlas((base + "bitmap_atlas.png").c_str(), (base + "bitmap_description.json").c_str(),
                            copy.FileSystemReader, m_System, false);
        ReadBitmapFontAtlas((base + "color_bitmap_atlas.png").c_str(), (base + "color_bitmap_desc.json").c_str(),
                            copy.FileSystemReader, m_System, true);
        ReadMsdfFontAtlas((base + "msdf_atlas.png").c_str(), (base + "msdf_description.json").c_str(),
                          copy.FileSystemReader, m_System);
    }

    m_CallbackUserData = copy.CallbackUserData;
    m_Overrides.Get().OnInitialized();
    // Profiling at start also sets the tracing flag, so a later ToggleTracing turns this trace
    // off.
    if (settings.ProfilePerformance) {
        m_Tracing = true;
        m_Library->SetTracing(true, "trace.json", settings.ProfileLevel);
    }
    Log(velmor::Logging::Info, "Initialized application!");
    return true;
}

// Debug allocator values: 0 picks mimalloc, 1 the custom allocator or else malloc, 2 the stomp
// allocator, 3 the deterministic allocator. Any other value fails. A failed deterministic
// reservation falls back to mimalloc and still returns true.
bool VelmorApplication::ChooseAllocator(int32_t debugAllocator, velmor::IAllocator* customAllocator)
{
    switch (debugAllocator) {
    case 0: // none
        UseMimalloc();
        return true;
    case 1: // os
        m_ChosenAllocator = customAllocator ? customAllocator : &m_MallocAllocator;
        return true;
    case 2: // stomp
        m_ChosenAllocator = &m_StompAllocator;
        return true;
    case 3: // unique deterministic
        // A range that is already reserved is reused instead of being reserved again.
        if (m_DeterministicAllocator.IsReserved() ||
            m_DeterministicAllocator.Reserve(m_DeterministicBase, m_DeterministicSize)) {
            m_ChosenAllocator = &m_DeterministicAllocator;
            return true;
        }
        allocator::Platform::WriteDebuggerOutput(allocator::VirtualMemory::LastErrorText());
        LogError("Cannot initialize deterministic & unique allocator. Fallback to standard allocator");
        UseMimalloc();
        return true;
    default:
        LogError("No such debug allocator");
        return false;
    }
}

// The mimalloc allocator is built once and reused. Without mimalloc the C runtime heap is used:
// the switch is logged as info when the build leaves mimalloc out, and as a warning otherwise.
void VelmorApplication::UseMimalloc()
{
    if (const allocator::MimallocFunctions* functions = allocator::Mimalloc()) {
        if (!m_MimallocAllocator)
            m_MimallocAllocator = std::make_unique<allocator::MimallocAllocator>(*functions);
        m_ChosenAllocator = m_MimallocAllocator.get();
        return;
    }
    if (allocator::MimallocLeftOutOfBuild())
        Log(velmor::Logging::Info, "This build leaves the mimalloc allocator out; using the C runtime's heap");
    else
        LogWarning("The mimalloc allocator is not supported yet in this build; using the C runtime's heap");
    m_ChosenAllocator = &m_MallocAllocator;
}

// The engine calls this static trampoline with the host as user data. A null host, or no published
// pool, drops the notification.
void VelmorApplication::OnEngineTaskNotification(void* userData, int32_t kind, int32_t value)
{
    auto* host = static_cast<VelmorApplication*>(userData);
    if (!host)
        return;
    if (WorkerThreadPool* workers = host->m_NotifiedWorkers.load(std::memory_order_acquire))
        workers->OnNotification(kind, value);
}

void VelmorApplication::ReleaseWorkers()
{
    // Notifications after this point are dropped; those still under way come
    // from the pool's own threads, which Stop joins before the pool is freed.
    m_NotifiedWorkers.store(nullptr, std::memory_order_release);
    m_Workers.reset();
}

void VelmorApplication::Uninitialize()
{
    ReleaseEngine();
}

// Refused while the render side is still up with a system renderer. After that it runs once,
// guarded by m_Uninitialized. Tear-down reverses start-up: views, system, workers, library,
// rendering library, overrides, internationalization, then the allocation report when an allocator
// was chosen.
void VelmorApplication::ReleaseEngine()
{
    if (IsRenderSideReady() && m_SystemRenderer) {
        LogError("Render Thread has to be uninitialized first");
        return;
    }
    if (m_Uninitialized)
        return;
    m_Uninitialized = true;
    m_Overrides.Get().OnUninitializeBegin();
    ReleaseViews();
    if (m_System) {
        m_System->Destroy();
        m_System = nullptr;
    }
    // Workers are released after the system is destroyed but before the library they were built
    // with.
    ReleaseWorkers();
    if (m_Library) {
        m_Library->Uninitialize(true);
        m_Library = nullptr;
    }
    StopRenderingLibrary(m_MemoryTracker, m_RenderingLibrary);
    m_Overrides.Get().OnUninitializeEnd();
    m_Overrides.Unload();
    // Shuts ICU down, so its caches are gone from the report.
    m_Internationalization.reset();
    if (m_ChosenAllocator)
        memtrack::WriteAllocationReport(m_MemoryTracker);
}

} // namespace engine
