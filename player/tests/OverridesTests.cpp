/*
 * Tests loading of the PlayerOverrides plug-in from a folder: no file, a file that is not a
 * library, a library without CreateOverrides, one giving a null object, and a full plug-in that
 * journals its hooks. Each case points a VelmorApplication at a folder beside the test program and
 * checks HasModule and HasPluginObject, the default hooks and the errors logged. PluginHandle
 * loads the same library separately so its counters and journal can still be read after the player
 * unloads its own copy. PluginApplication makes the desktop application's engine host look in a
 * chosen folder.
 */
#include "engine/VelmorApplication.h"
#include "overrides/PluginModule.h"
#include "plugins/TestPluginExports.h"
#include "support/PlayerTesting.h"
#include "support/RecordingLogHandler.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace app;
using namespace engine;

namespace {

using velmor::standin::Operation;

// The folder of one test plug-in, beside the test program.
std::string PluginFolder(const char* name)
{
    // Resolves to <program folder>/overrides/<name>.
    return plugin::JoinPath(plugin::JoinPath(plugin::ProgramFolder(), "overrides"), name);
}

// Splits on newlines; a last line without a newline is kept and empty text gives no lines.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Holds the test plug-in loaded on the test's own behalf, so that its exports
// stay readable after the player unloads it.
class PluginHandle {
public:
    explicit PluginHandle(const char* name)
    {
        std::string error;
        // A failed load is a non-fatal expectation: m_Module stays null, Find then returns null
        // and the test's ASSERT on the export stops it.
        m_Module = plugin::LoadModule(plugin::JoinPath(PluginFolder(name), plugin::OverridesFileName), error);
        EXPECT_NE(m_Module, nullptr) << error;
    }
    ~PluginHandle() { plugin::UnloadModule(m_Module); }
    // Not copyable, so each loaded module is unloaded by exactly one handle.
    PluginHandle(const PluginHandle&) = delete;
    PluginHandle& operator=(const PluginHandle&) = delete;

    // Casts the named export to the caller's function type; the lookup error text is dropped and
    // null is returned when the module failed to load.
    template <typename Function> Function Find(const char* name)
    {
        std::string error;
        return m_Module ? reinterpret_cast<Function>(plugin::FindExport(m_Module, name, error)) : nullptr;
    }

private:
    void* m_Module = nullptr;
};

class OverridesTest : public PlayerTest {
protected:
    // One URL is given; the tests only need initialisation to succeed with it.
    static ApplicationSettings Settings()
    {
        ApplicationSettings settings;
        settings.URLs = {"a.html"};
        return settings;
    }
};

TEST_F(OverridesTest, NoPluginFileIsSilentAndUsesTheDefaultHooks)
{
    RecordingLogHandler recorder;
    VelmorApplication host;
    host.SetOverridesFolder(PluginFolder("none"));
    ASSERT_TRUE(host.Initialize(Settings()));
    EXPECT_FALSE(host.OverridesModule().HasModule());
    EXPECT_TRUE(host.Overrides().DrawViewTexture());
    EXPECT_EQ(host.Overrides().GetApplication(), &host);
    // No log line may mention PlayerOverrides, so a missing plug-in is not treated as an error.
    for (const RecordingLogHandler::Line& line : recorder.Lines())
        EXPECT_EQ(line.Text.find("PlayerOverrides"), std::string::npos) << line.Text;
}

TEST_F(OverridesTest, AFileThatIsNoLibraryIsReportedWithTheSystemsError)
{
    std::filesystem::create_directories("not-a-library");
    // Writes plain text under the plug-in's file name in a relative folder; the absolute path is
    // passed to the host.
    std::ofstream(plugin::JoinPath("not-a-library", plugin::OverridesFileName)) << "not a library";
    RecordingLogHandler recorder;
    VelmorApplication host;
    host.SetOverridesFolder(std::filesystem::absolute("not-a-library").string());
    ASSERT_TRUE(host.Initialize(Settings()));
    EXPECT_FALSE(host.OverridesModule().HasModule());
    bool reported = false;
    const std::string message = "Unable to load the PlayerOverrides.dll error code: ";
    for (const RecordingLogHandler::Line& line : recorder.Lines())
        reported = reported || (line.Level == 4 && line.Text.compare(0, message.size(), message) == 0 &&
                                line.Text.size() > message.size());
    EXPECT_TRUE(reported);
}

TEST_F(OverridesTest, APluginWithoutCreateOverridesIsKeptAndItsDestroyCalledAtTheEnd)
{
    // Loaded before the host so the destroy counter can still be read after the host unloads its
    // copy.
    PluginHandle handle("no-create");
    auto destroyCalls = handle.Find<PlayerOverridesCountFunction>("PlayerOverridesDestroyCalls");
    ASSERT_NE(destroyCalls, nullptr);
    RecordingLogHandler recorder;
    {
        VelmorApplication host;
        host.SetOverridesFolder(PluginFolder("no-create"));
        ASSERT_TRUE(host.Initialize(Settings()));
        EXPECT_TRUE(host.OverridesModule().HasModule());
        EXPECT_FALSE(host.OverridesModule().HasPluginObject());
        EXPECT_EQ(destroyCalls(), 0);
        // Uninitialize unloads the module; the destroy export is expected to have run once after
        // the host is gone.
        host.Uninitialize();
        EXPECT_FALSE(host.OverridesModule().HasModule());
    }
    EXPECT_EQ(destroyCalls(), 1);
    bool reported = false;
    const std::string message = "Unable to find load function 'CreateOverrides' in PlayerOverrides.dll. Error code: ";
    for (const RecordingLogHandler::Line& line : recorder.Lines())
        reported = reported || (line.Level == 4 && line.Text.compare(0, message.size(), message) == 0);
    EXPECT_TRUE(reported);
}

TEST_F(OverridesTest, ANullObjectKeepsTheDefault)
{
    VelmorApplication host;
    host.SetOverridesFolder(PluginFolder("null"));
    ASSERT_TRUE(host.Initialize(Settings()));
    EXPECT_TRUE(host.OverridesModule().HasModule());
    EXPECT_FALSE(host.OverridesModule().HasPluginObject());
    // With no plug-in object the default hooks apply, so UseNativeRenderTargets answers true.
    EXPECT_TRUE(host.Overrides().UseNativeRenderTargets());
}

// The desktop application with its engine host looking for the plug-in in
// one folder.
class PluginApplication : public WinDesktopApplication {
public:
    PluginApplication(desktop::Desktop& desktop, const CommandLineOptions& options, std::string folder)
        : WinDesktopApplication(desktop, options)
        , m_Folder(std::move(folder))
    {
    }
    // Every engine host this application creates is pointed at the chosen folder before it is
    // handed back.
    std::unique_ptr<VelmorApplication> CreateEngineApplication() override
    {
        std::unique_ptr<VelmorApplication> host = WinDesktopApplication::CreateEngineApplication();
        host->SetOverridesFolder(m_Folder);
        return host;
    }

private:
    std::string m_Folder;
};

TEST_F(OverridesTest, AFullPluginSeesItsHooksInOrderAndItsChangesReachTheRecords)
{
    PluginHandle handle("full");
    auto journal = handle.Find<PlayerOverridesJournalFunction>("PlayerOverridesJournal");
    ASSERT_NE(journal, nullptr);
    // The journal lives in the shared loaded module and grows across tests, so entries already
    // there are counted and cut off below.
    const std::vector<std::string> before = Split(journal()); // other tests may have loaded it already
    {
        const CommandLineOptions options = PlayerOptions({"--frames-to-run", "2", "--no-mtrender"});
        PluginApplication application(m_Desktop, options, PluginFolder("full"));
        ASSERT_TRUE(application.Initialize(desktop::ShowCommand::Normal, PlayerWindowClassName, PlayerWindowTitle,
                                           options.Width, options.Height, options));
        application.Run();

        // The plug-in's changes to library, system and view settings and to font fallbacks must
        // appear in the records at index 0.
        const velmor::LibraryParams& params = *velmor::standin::LibraryParamsAt(0);
        EXPECT_STREQ(params.DefaultFont, "Plugin Sans");
        EXPECT_EQ(params.Extra, reinterpret_cast<void*>(uintptr_t{0x1234}));
        EXPECT_EQ(velmor::standin::SystemSettingsAt(0)->DebuggerPort, 4242);
        EXPECT_TRUE(velmor::standin::ViewSettingsAt(0)->GlobalSimpleOpacity);
        EXPECT_STREQ(Calls(Operation::ViewSetFontFallbacks).at(0).Text, "Plugin Fallback");
        // Read from the settings handed over, not from the plug-in's copy.
        VelmorApplication& host = *application.EngineHost();
        EXPECT_FALSE(host.MemoryTracker().TracksAllocations());
        EXPECT_FALSE(dynamic_cast<allocator::StompAllocator*>(host.ChosenAllocator()));
        EXPECT_EQ(CountCalls(Operation::SetTracing), 0u);
    }
    std::vector<std::string> hooks = Split(journal());
    // Drops the entries counted before this run, leaving only the hooks it triggered, in order.
    hooks.erase(hooks.begin(), hooks.begin() + static_cast<std::ptrdiff_t>(before.size()));
    const std::vector<std::string> expected = {
        "CreateOverrides",     "OnSettings",        "OnWindowRenderer", "OnSystemSettings", "OnSystemCreated",
        "OnInitialized",       "OnSettings",        "OnViewSettings",   "OnViewCreated",    "OnViewsCreated",
        "OnCommandLine",       "DrawViewTexture",   "OnUpdate",         "OnUpdate",         "OnUpdate",
        "OnUninitializeBegin", "OnUninitializeEnd", "DestroyOverrides"};
    EXPECT_EQ(hooks, expected);
}

TEST_F(OverridesTest, WithDebugAllocOsThePluginsAllocatorServesTheEngine)
{
    PluginHandle handle("full");
    auto allocations = handle.Find<PlayerOverridesCountFunction>("PlayerOverridesAllocations");
    ASSERT_NE(allocations, nullptr);
    const int before = allocations();
    ApplicationSettings settings = Settings();
    // DebugAllocator 1 is expected to make the tracker wrap the plug-in's allocator, whose
    // allocation counter must then grow.
    settings.DebugAllocator = 1;
    VelmorApplication host;
    host.SetOverridesFolder(PluginFolder("full"));
    ASSERT_TRUE(host.Initialize(settings));
    EXPECT_EQ(host.MemoryTracker().Wrapped(), host.ChosenAllocator());
    EXPECT_GT(allocations(), before);
    host.Uninitialize();
}

} // namespace
