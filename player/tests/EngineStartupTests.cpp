/*
 * Exercises engine start-up and shutdown through VelmorApplication: which debug allocator is
 * chosen and how it falls back, how a start fails, the parameter structs handed to the engine
 * library, font folders, tracing, leak reports and simulated worker tasks. Most tests drive a host
 * through Initialize, sometimes CreateViews and Update, then Uninitialize. They check three
 * things: the lines written to TestApp.log, the engine calls recorded by velmor::standin (Calls,
 * CountCalls, LibraryParamsAt), and the host's MemoryTracker counts. Two tests instead launch the
 * whole player with Start and command-line flags. The fixture turns off the platform debugger
 * check for every test and clears that hook again afterwards.
 */
#include "engine/EngineRecords.h"
#include "engine/VelmorApplication.h"
#include "memory/PlatformMemory.h"
#include "memory/VirtualMemory.h"
#include "resources/FileSystemReader.h"
#include "support/Files.h"
#include "support/PlayerTesting.h"
#include "support/RecordingLogHandler.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <typeinfo>

using namespace app;
using namespace engine;

namespace {

using velmor::standin::Failure;
using velmor::standin::Operation;

// Reads the whole log again on every call, so it sees every line written so far. A match needs a
// whole line to be equal, not just a substring.
bool LogHas(const std::string& line)
{
    const std::vector<std::string> lines = ReadLines("TestApp.log");
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class EngineStartupTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        // Makes allocator::Platform see no debugger for the whole test. TearDown clears the hook
        // before the base fixture's own teardown runs.
        allocator::Platform::SetDebuggerCheckForTesting([] { return false; });
    }
    void TearDown() override
    {
        allocator::Platform::SetDebuggerCheckForTesting(nullptr);
        PlayerTest::TearDown();
    }

    // Minimal settings that most tests share: one start URL, with every other field left at its
    // default.
    static ApplicationSettings Settings()
    {
        ApplicationSettings settings;
        settings.URLs = {"a.html"};
        return settings;
    }
};

// Compares exact dynamic types, so a subclass of MimallocAllocator would not count. A null pointer
// gives false instead of being dereferenced.
bool IsMimalloc(velmor::IAllocator* chosen)
{
    return chosen && typeid(*chosen) == typeid(allocator::MimallocAllocator);
}

// One row per DebugAllocator code, pairing the numeric setting with the allocator type the host
// should pick for it.
struct DebugAllocatorCase {
    const char* Name;
    int32_t DebugAllocator;
    const std::type_info& Chosen; // the C runtime's stands for mimalloc where there is none
};

class DebugAllocators : public EngineStartupTest, public ::testing::WithParamInterface<DebugAllocatorCase> {};

TEST_P(DebugAllocators, PickTheirAllocatorAndRunTheEngineOnIt)
{
    ApplicationSettings settings = Settings();
    settings.DebugAllocator = GetParam().DebugAllocator;
    settings.TrackAllocations = true;
    VelmorApplication host;
    // Gives the deterministic allocator 64 MiB (64 << 20 bytes) with a null base. It is set for
    // every row so that the Unique row, code 3, has a range to run in.
    host.SetDeterministicRange(nullptr, 64ull << 20);
    ASSERT_TRUE(host.Initialize(settings));
    ASSERT_TRUE(host.CreateViews(settings));
    // One 16 ms frame makes the engine allocate through the chosen allocator before the counts are
    // read.
    host.Update(16.0, nullptr);
    velmor::IAllocator* chosen = host.ChosenAllocator();
    ASSERT_NE(chosen, nullptr);
    // mimallocExpected is true only for the None row. When allocator::Mimalloc() reports no
    // mimalloc, the check uses MallocAllocator in place of the row's type.
    const bool mimallocExpected = GetParam().Chosen == typeid(allocator::MimallocAllocator);
    if (mimallocExpected && !allocator::Mimalloc())
        EXPECT_EQ(typeid(*chosen), typeid(allocator::MallocAllocator));
    else
        EXPECT_EQ(typeid(*chosen), GetParam().Chosen);
    // With TrackAllocations on, the tracker sees live engine blocks while the engine runs and none
    // after Uninitialize. The shutdown log line must report the same running total that the
    // tracker still returns afterwards.
    EXPECT_GT(host.MemoryTracker().LiveAllocationCount(), 0u);
    host.Uninitialize();
    EXPECT_EQ(host.MemoryTracker().LiveAllocationCount(), 0u);
    EXPECT_TRUE(LogHas("Info: Total allocations: " + std::to_string(host.MemoryTracker().TotalAllocationCount())));
}

// Row names become the test-name suffix, e.g.
// EngineHost/DebugAllocators.PickTheirAllocatorAndRunTheEngineOnIt/Stomp.
INSTANTIATE_TEST_SUITE_P(EngineHost, DebugAllocators,
                         ::testing::Values(DebugAllocatorCase{"None", 0, typeid(allocator::MimallocAllocator)},
                                           DebugAllocatorCase{"OS", 1, typeid(allocator::MallocAllocator)},
                                           DebugAllocatorCase{"Stomp", 2, typeid(allocator::StompAllocator)},
                                           DebugAllocatorCase{"Unique", 3, typeid(allocator::DeterministicAllocator)}),
                         [](const ::testing::TestParamInfo<DebugAllocatorCase>& testInfo) {
                             return testInfo.param.Name;
                         });

// Skipped when this build has mimalloc. The expected line depends on
// allocator::MimallocLeftOutOfBuild: an Info line when it is true, a Warning line otherwise.
TEST_F(EngineStartupTest, WithoutMimallocTheDefaultSaysSoAndUsesTheCRuntime)
{
    if (allocator::Mimalloc())
        GTEST_SKIP() << "this build has mimalloc";
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(Settings()));
    EXPECT_TRUE(allocator::MimallocLeftOutOfBuild()
                    ? LogHas("Info: This build leaves the mimalloc allocator out; using the C runtime's heap")
                    : LogHas("Warning: The mimalloc allocator is not supported yet in this build; using the C "
                             "runtime's heap"));
}

TEST_F(EngineStartupTest, ATakenDeterministicRangeFallsBackAfterSayingSo)
{
    // 16 MiB (16 << 20). It is reserved here first, so the host's attempt to place the
    // deterministic allocator on the same range fails.
    constexpr uint64_t Size = 16ull << 20;
    void* taken = allocator::VirtualMemory::Allocate(nullptr, Size, allocator::VirtualMemory::ReadWrite,
                                                     allocator::VirtualMemory::Reserve);
    ASSERT_NE(taken, nullptr);
    {
        ApplicationSettings settings = Settings();
        settings.DebugAllocator = 3;
        VelmorApplication host;
        host.SetDeterministicRange(taken, Size);
        ASSERT_TRUE(host.Initialize(settings));
        EXPECT_TRUE(
            LogHas("Error: Cannot initialize deterministic & unique allocator. Fallback to standard allocator"));
        // The fallback is the standard allocator, and the test expects mimalloc only in builds
        // that have it.
        if (allocator::Mimalloc()) {
            EXPECT_TRUE(IsMimalloc(host.ChosenAllocator()));
        }
    }
    // Freed only after the inner scope has destroyed the host, so the host is gone before the
    // range it was given is released.
    EXPECT_TRUE(allocator::VirtualMemory::Free(taken, 0, allocator::VirtualMemory::Release));
}

TEST_F(EngineStartupTest, ARandomizedStartThatDrawsTheUniqueAllocatorRunsOnTheTestRange)
{
    // Guards the precondition that this build's default deterministic range is
    // TestDeterministicRangeSize, the range the drawn allocator then runs on.
    ASSERT_EQ(VelmorApplication::DefaultDeterministicRange().Size, TestDeterministicRangeSize);
    // Seed 2 draws the unique deterministic allocator.
    auto application = Start({"--randomize-options-seed", "2", "--no-mtrender"});
    ASSERT_TRUE(m_Started);
    application->Update();
    // The randomized start prints the allocator it drew. The fallback error must be absent, which
    // shows the unique allocator really started.
    EXPECT_TRUE(LogHas("Info: AppSettings.DebugAllocator: DAT_UniqueDeterministic"));
    EXPECT_FALSE(LogHas("Error: Cannot initialize deterministic & unique allocator. Fallback to standard allocator"));
    const velmor::IAllocator* chosen = application->EngineHost()->ChosenAllocator();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(typeid(*chosen), typeid(allocator::DeterministicAllocator));
    application->Shutdown();
}

// Code 7 matches none of the codes 0 to 3 in the table above. Initialize fails before the engine
// library is initialized at all, so no LibraryInitialize call is recorded.
TEST_F(EngineStartupTest, AnUnknownDebugAllocatorStopsTheStart)
{
    ApplicationSettings settings = Settings();
    settings.DebugAllocator = 7;
    VelmorApplication host;
    EXPECT_FALSE(host.Initialize(settings));
    EXPECT_TRUE(LogHas("Error: No such debug allocator"));
    EXPECT_EQ(CountCalls(Operation::LibraryInitialize), 0u);
}

// One way to make Initialize fail: an injected engine failure, the version the engine reports, and
// an allocator code, together with the log line each should produce.
struct StartFailureCase {
    const char* Name;
    Failure Injected;
    const char* Version;
    int32_t DebugAllocator;
    const char* LogLine;
};

class EngineStartFailures : public EngineStartupTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(EngineStartFailures, LeaveNoEngineObjectOrTrackedBlock)
{
    velmor::standin::InjectFailure(GetParam().Injected);
    velmor::standin::SetVersion(GetParam().Version);
    ApplicationSettings settings = Settings();
    settings.TrackAllocations = true;
    settings.DebugAllocator = GetParam().DebugAllocator;
    settings.SimulateTaskSystem = true;
    VelmorApplication host;
    EXPECT_FALSE(host.Initialize(settings));
    // Uninitialize after a failed Initialize must release whatever the partial start created, so
    // the tracker ends with no live block.
    host.Uninitialize();
    EXPECT_EQ(host.MemoryTracker().LiveAllocationCount(), 0u);
    EXPECT_TRUE(LogHas(GetParam().LogLine)) << GetParam().LogLine;
    // ProtocolErrors must stay empty. The streamed front() is evaluated only when the check fails,
    // so it never runs on an empty list.
    EXPECT_TRUE(ProtocolErrors().empty()) << ProtocolErrors().front();
}

INSTANTIATE_TEST_SUITE_P(
    EngineHost, EngineStartFailures,
    ::testing::Values(
        StartFailureCase{"Allocator", Failure::None, "1.65.2.1", 9, "Error: No such debug allocator"},
        StartFailureCase{"Library", Failure::LibraryInitialize, "1.65.2.1", 2,
                         "Error: Unable to initialize VELMOR Library!"},
        StartFailureCase{"Version", Failure::None, "1.65.3.1", 2,
                         "Error: Using header files for different Velmor version than the version of the DLL!"},
        StartFailureCase{"System", Failure::CreateSystem, "1.65.2.1", 2, "Error: Unable to initialize VELMOR System!"}),
    [](const ::testing::TestParamInfo<StartFailureCase>& testInfo) { return testInfo.param.Name; });

TEST_F(EngineStartupTest, UninitializeIsRefusedWhileTheRenderSideIsUp)
{
    VelmorApplication host;
    ApplicationSettings settings = Settings();
    ASSERT_TRUE(host.Initialize(settings));
    ASSERT_TRUE(host.CreateViews(settings));
    ASSERT_TRUE(host.CreateSystemRenderer({}));
    // Refused while the system renderer exists: no view is destroyed and the library stays
    // initialized.
    host.Uninitialize();
    EXPECT_TRUE(LogHas("Error: Render Thread has to be uninitialized first"));
    EXPECT_EQ(CountCalls(Operation::ViewDestroy), 0u);
    // Once the render resources are released, the same call completes and uninitializes the
    // library exactly once.
    host.ReleaseRenderResources();
    host.Uninitialize();
    EXPECT_EQ(CountCalls(Operation::LibraryUninitialize), 1u);
}

TEST_F(EngineStartupTest, TheLibraryParamsCarryTheSettingsFieldByField)
{
    ApplicationSettings settings = Settings();
    // Each setting gets a distinct non-default value, so a field copied from the wrong source
    // shows up. LibraryExtra points at the settings only to give a recognisable address.
    settings.LibraryExtra = &settings;
    settings.LogLevel = 1;
    settings.UseDedicatedLayoutThread = false;
    settings.EnableInternalAllocator = false;
    settings.ResourceThreadsCountHint = 1;
    settings.LibraryValue = 77;
    settings.DefaultFont = "Serif Sans";
    settings.AllowMultithreadedCommandProcessing = true;
    settings.AtlasTessellation = false;
    settings.MinPathAtlasSize = 128;
    settings.MaxPathAtlasSize = 2048;
    settings.ExtraEngineArguments = "--one --two";
    settings.SimulateTaskSystem = true;
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(settings));
    // One Initialize makes exactly one LibraryParams record.
    ASSERT_EQ(velmor::standin::LibraryParamsCount(), 1u);
    const velmor::LibraryParams& params = *velmor::standin::LibraryParamsAt(0);
    // The engine gets the host's tracker as its allocator, not the chosen allocator directly.
    EXPECT_EQ(params.Allocator, &host.MemoryTracker());
    EXPECT_EQ(params.Extra, &settings);
    EXPECT_EQ(params.LogLevel, 1);
    EXPECT_EQ(params.LogHandler, GlobalLogHandler());
    EXPECT_NE(params.LogHandler, nullptr);
    EXPECT_EQ(params.PerformanceHandler, GlobalPerformanceHandler());
    EXPECT_EQ(params.Reserved0, nullptr);
    EXPECT_NE(params.FileSystemWriter, nullptr);
    EXPECT_STREQ(params.LibraryPath, "./");
    EXPECT_FALSE(params.UseDedicatedLayoutThread);
    EXPECT_FALSE(params.EnableInternalAllocator);
    EXPECT_FALSE(params.Reserved1);
    EXPECT_EQ(params.Reserved2, nullptr);
    EXPECT_EQ(params.ResourceThreadsCountHint, 1u);
    EXPECT_EQ(params.LibraryValue, 77u);
    EXPECT_EQ(params.OnTaskNotification, &VelmorApplication::OnEngineTaskNotification);
    EXPECT_EQ(params.TaskNotificationUserData, &host);
    EXPECT_STREQ(params.DefaultFont, "Serif Sans");
    EXPECT_EQ(params.Reserved4, 0);
    EXPECT_TRUE(params.AllowMultithreadedCommandProcessing);
    // 2.5 is not set in these settings, so it comes from the host itself.
    EXPECT_FLOAT_EQ(params.LibraryFactor, 2.5f);
    EXPECT_EQ(params.Reserved5, nullptr);
    EXPECT_FALSE(params.Reserved6);
    EXPECT_FALSE(params.AtlasTessellation);
    EXPECT_EQ(params.MinPathAtlasSize, 128u);
    EXPECT_EQ(params.MaxPathAtlasSize, 2048u);
    EXPECT_STREQ(params.ExtraArguments, "--one --two");
    // With no FileSystemReader in the settings, the reader pointer is null.
    EXPECT_EQ(params.FileSystemReader, nullptr);
    // With SimulateTaskSystem on, the host runs its own pool of 2 threads and registers
    // OnEngineTaskNotification with itself as the user data.
    ASSERT_NE(host.Workers(), nullptr);
    EXPECT_EQ(host.Workers()->ThreadCount(), 2u);
}

TEST_F(EngineStartupTest, WithoutSimulatedTasksNoNotificationCallbackIsGiven)
{
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(Settings()));
    const velmor::LibraryParams& params = *velmor::standin::LibraryParamsAt(0);
    // With default settings there is no notification callback, and the pool runs in EngineLoops
    // mode with 6 threads. An empty ExtraEngineArguments becomes a null pointer, not an empty
    // string.
    EXPECT_EQ(params.OnTaskNotification, nullptr);
    EXPECT_EQ(params.TaskNotificationUserData, nullptr);
    EXPECT_EQ(host.Workers()->GetMode(), WorkerThreadPool::Mode::EngineLoops);
    EXPECT_EQ(host.Workers()->ThreadCount(), 6u);
    EXPECT_EQ(params.ExtraArguments, nullptr);
}

TEST_F(EngineStartupTest, TheSystemSettingsCarryCacheLimitsOrZeros)
{
    for (const bool disabled : {false, true}) {
        // Reset clears the previous iteration's records, so SystemSettingsAt(0) below is this
        // iteration's.
        velmor::standin::Reset();
        ApplicationSettings settings = Settings();
        settings.DisableImageCache = disabled;
        settings.DisableSVGCache = disabled;
        settings.DebuggerPort = 9444;
        settings.EnableDebugger = false;
        settings.AsynchronousResourceRequestCalls = false;
        VelmorApplication host;
        ASSERT_TRUE(host.Initialize(settings));
        const velmor::SystemSettings& system = *velmor::standin::SystemSettingsAt(0);
        // Disabling a cache zeroes all four of its limits. When enabled, the image cache allows
        // 1024 images or 32 MiB (33554432), with soft limits of 256 and 8 MiB. The SVG cache
        // allows 40 entries or 2 MiB, with soft limits of 10 and 512 KiB.
        const auto limit = [disabled](uint32_t value) { return disabled ? 0u : value; };
        EXPECT_EQ(system.Reserved0, 0u);
        EXPECT_EQ(system.Reserved1, 0u);
        EXPECT_EQ(system.ImageCacheMaxCount, limit(1024));
        EXPECT_EQ(system.ImageCacheMaxBytes, limit(33554432));
        EXPECT_EQ(system.ImageCacheSoftCount, limit(256));
        EXPECT_EQ(system.ImageCacheSoftBytes, limit(8388608));
        EXPECT_EQ(system.SVGCacheMaxCount, limit(40));
        EXPECT_EQ(system.SVGCacheMaxBytes, limit(2097152));
        EXPECT_EQ(system.SVGCacheSoftCount, limit(10));
        EXPECT_EQ(system.SVGCacheSoftBytes, limit(524288));
        EXPECT_EQ(system.Reserved2, 0u);
        EXPECT_EQ(system.Reserved3, 0u);
        // DebuggerPort is passed through even though EnableDebugger is false.
        EXPECT_EQ(system.DebuggerPort, 9444);
        EXPECT_FALSE(system.EnableDebugger);
        EXPECT_FALSE(system.AsynchronousResourceRequestCalls);
        EXPECT_EQ(system.Reserved4, 0u);
        EXPECT_EQ(system.Reserved5, 2u);
    }
}

TEST_F(EngineStartupTest, TheRenderingLibraryParamsTakeTheAdaptedPairAndTheAtlasSwitches)
{
    ApplicationSettings settings = Settings();
    settings.LogLevel = 3;
    settings.AtlasTessellation = true;
    // Arbitrary addresses. The test only compares them with the fields they are copied into.
    auto* allocator = reinterpret_cast<mirzel::IAllocator*>(uintptr_t{0x10});
    auto* handler = reinterpret_cast<mirzel::Logging::ILogHandler*>(uintptr_t{0x20});
    const mirzel::RenderingLibraryParams params = BuildRenderingLibraryParams(settings, allocator, handler);
    EXPECT_EQ(params.SkipRenderThreadChecks, 0);
    EXPECT_EQ(params.DebugNames, 0);
    EXPECT_EQ(params.ThreadSafeBufferPools, 0);
    EXPECT_FLOAT_EQ(params.PathsFactor, 2.5f);
    EXPECT_EQ(params.TextAtlasWidth, 0u);
    EXPECT_EQ(params.TextAtlasHeight, 0u);
    EXPECT_EQ(params.GlyphFeatureSwitch, 0);
    // AtlasTessellation true turns on the path atlas. Min and Max path atlas sizes are left at
    // their defaults here, which give 1024 and 256.
    EXPECT_EQ(params.UsePathAtlas, 1);
    EXPECT_EQ(params.PathAtlasSize, 1024u) << "the atlas side: the maximum";
    EXPECT_EQ(params.PathAtlasCellSize, 256u) << "the cell edge: the minimum";
    EXPECT_EQ(params.Allocator, allocator);
    EXPECT_EQ(params.Tracer, nullptr);
    EXPECT_EQ(params.LogLevel, 3);
    EXPECT_EQ(params.LogHandler, handler);
    EXPECT_EQ(params.ProfileMarkersTracer, nullptr);
    EXPECT_EQ(params.FileManipulator, nullptr);
    EXPECT_EQ(params.Options, nullptr);

    // Once a FileSystemReader is set, it is handed over through its IFileManipulator base.
    resources::FileSystemReader reader;
    settings.FileSystemReader = &reader;
    EXPECT_EQ(BuildRenderingLibraryParams(settings, allocator, handler).FileManipulator,
              static_cast<mirzel::IFileManipulator*>(&reader));
}

TEST_F(EngineStartupTest, MirzelCoreStartsAndStopsUnderTheAdaptersTag)
{
    ApplicationSettings settings = Settings();
    settings.UseRenderingLibrary = true;
    settings.TrackAllocations = true;
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(settings));
    EXPECT_NE(host.RenderingLibrary(), nullptr);
    EXPECT_EQ(CountCalls(Operation::LibraryInitializeWithRenderingLibrary), 1u);
    // Counted before Uninitialize, while the rendering library still holds its blocks.
    const uint64_t adapterBlocks = host.MemoryTracker().LiveByTag(velmor::Memory::MT_Display).Count;
    EXPECT_GT(adapterBlocks, 2u) << "MirzelCore's blocks, beside the two adapters";
    host.Uninitialize();
    EXPECT_EQ(host.MemoryTracker().LiveAllocationCount(), 0u);
    EXPECT_TRUE(LogHas("Info: Halvane Mirzel library initialized!"));
    // With every block freed, no leak report with a count of 0 may be written.
    EXPECT_FALSE(LogHas("Error: Memory leaks detected: 0!"));
}

TEST_F(EngineStartupTest, ProfilePerformanceTracesFromTheStart)
{
    ApplicationSettings settings = Settings();
    settings.ProfilePerformance = true;
    settings.ProfileLevel = 3;
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(settings));
    // ProfilePerformance starts tracing inside Initialize itself: one SetTracing call carrying
    // ProfileLevel 3 and the output file trace.json.
    const std::vector<velmor::standin::Call> tracing = Calls(Operation::SetTracing);
    ASSERT_EQ(tracing.size(), 1u);
    EXPECT_EQ(tracing[0].Value, 3);
    EXPECT_STREQ(tracing[0].Text, "trace.json");
    EXPECT_TRUE(host.IsTracing());
}

TEST_F(EngineStartupTest, TheStartAddsTheFontFoldersInOrder)
{
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(Settings()));
    std::vector<std::string> folders;
    for (const velmor::standin::Call& call : Calls(Operation::SystemAddFontFolder))
        folders.emplace_back(call.Text);
    // Vector equality checks the order of the three folders as well as their names.
    EXPECT_EQ(folders, (std::vector<std::string>{"uiresources/fonts/", "Resources/fonts/", "fonts/"}));
}

TEST_F(EngineStartupTest, BlocksTheEngineLeavesAliveAreReported)
{
    // The engine keeps 2 blocks alive at shutdown, 200 bytes in all, and the report files them
    // under DOM.
    velmor::standin::LeaveBlocksAlive(2);
    ApplicationSettings settings = Settings();
    settings.TrackAllocations = true;
    settings.DebugAllocator = 2; // mapped pages: no heap leak for the sanitizer to report
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(settings));
    host.Uninitialize();
    // The report gives the count, then one line per type, including types with nothing alive, such
    // as System.
    EXPECT_TRUE(LogHas("Error: Memory leaks detected: 2!"));
    EXPECT_TRUE(LogHas("Error: Alive allocations by type:"));
    EXPECT_TRUE(LogHas("Error: DOM Allocations: 2 Bytes: 200"));
    EXPECT_TRUE(LogHas("Error: System Allocations: 0 Bytes: 0"));
}

TEST_F(EngineStartupTest, SimulatedTasksRunTheEnginesWorkOnTheRightWorkers)
{
    ApplicationSettings settings = Settings();
    settings.SimulateTaskSystem = true;
    settings.TrackAllocations = true;
    VelmorApplication host;
    ASSERT_TRUE(host.Initialize(settings));
    ASSERT_TRUE(host.CreateViews(settings));
    // 20 frames with times 0, 16, ..., 304 ms.
    for (int frame = 0; frame < 20; ++frame)
        host.Update(frame * 16.0, nullptr);
    // Work items may still be under way: wait for all forty.
    for (int i = 0; i < 4000 && velmor::standin::WorkItemCount() < 40; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait loop above gives up after 4000 polls of 5 ms, about 20 s, and then this assertion
    // fails.
    ASSERT_EQ(velmor::standin::WorkItemCount(), 40u);
    // Thread ids are compared within the engine's records only: on Windows
    // each module numbers threads with its own copy of the thread library.
    std::set<std::thread::id> background;
    std::set<std::thread::id> layout;
    // WT_Background items go into one set and every other type into the layout set.
    for (size_t i = 0; i < velmor::standin::WorkItemCount(); ++i) {
        const velmor::standin::WorkItem item = velmor::standin::WorkItemAt(i);
        (item.Type == velmor::WT_Background ? background : layout).insert(item.Thread);
    }
    // At most 2 background threads and 4 layout threads, and no thread may appear in both sets.
    EXPECT_LE(background.size(), 2u);
    EXPECT_LE(layout.size(), 4u);
    for (const std::thread::id& thread : background)
        EXPECT_EQ(layout.count(thread), 0u) << "a type-0 worker ran type-1 work";
    // Shutdown must free every tracked block, including those made by work that ran on the pool.
    host.Uninitialize();
    EXPECT_EQ(host.MemoryTracker().LiveAllocationCount(), 0u);
}

} // namespace

namespace {

TEST_F(EngineStartupTest, TheWindowTitleShowsTheTrackersLiveBlocks)
{
    // A full player start with allocation tracking and the stomp allocator. After one frame, the
    // main window's latest title must show the tracker's live count with a space on each side, and
    // must not show 0.0000MB as memory used.
    auto application = Start({"--track-alloc", "--no-mtrender", "--debug-alloc", "stomp"});
    ASSERT_TRUE(m_Started);
    application->Update();
    const uint64_t live = application->EngineHost()->MemoryTracker().LiveAllocationCount();
    ASSERT_GT(live, 0u);
    const std::string& title = m_Desktop.MainWindow()->Titles.back();
    EXPECT_NE(title.find(" Alloc. count: " + std::to_string(live) + " "), std::string::npos) << title;
    EXPECT_EQ(title.find("Memory used: 0.0000MB"), std::string::npos) << title;
    application->Shutdown();
}

} // namespace
