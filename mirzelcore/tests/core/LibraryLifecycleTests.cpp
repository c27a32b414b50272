/*
 * Drives LibraryImpl through IRenderingLibrary::Initialize and Uninitialize with a counting
 * allocator and a recording log handler. The fixture resets the global settings before each test.
 * After each test it checks that no allocation is outstanding, that the library allocator is
 * cleared and that the logger is uninstalled, so every test must shut down completely. The tests
 * cover start-up under failed allocations, option parsing, backend attach and its warnings,
 * phase-two resource destruction, logger exclusivity, render-thread checks, typeface unloading and
 * the default log file.
 */
#include "base/LibrarySettings.h"
#include "core/LibraryImpl.h"
#include "logging/DefaultFileLogHandler.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "stream/BackendCommandHeader.h"
#include "stream/BackendCommandTypes.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"
#include "text/TextAtlasManager.h"
#include "text/Typeface.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingBackend.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace mirzel {
namespace {

using ::testing::Contains;
using testing::CountingAllocator;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::RecordingBackend;
using testing::RecordingLogHandler;

// The first warning expected when DestroyRenderingResources runs on a thread other than the one
// that attached the backend.
const std::string RenderThreadAssertion =
    "Assert failure: This method has to be called on the render thread! mirzel::LibraryImpl::DestroyRenderingResources";

class LibraryLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are process-wide and tests change them through options, so resetting keeps one
        // test's options from reaching the next.
        GetLibrarySettings() = LibrarySettings{};
        m_Params.Allocator = &m_Allocator;
        m_Params.LogHandler = &m_Handler;
        m_Params.LogLevel = Logging::Trace;
    }

    void TearDown() override
    {
        // Stop sets m_Library to null, so tests that already stopped are not uninitialized twice.
        if (m_Library)
            m_Library->Uninitialize();
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
        EXPECT_EQ(GetLibraryAllocator(), nullptr);
        EXPECT_FALSE(Logging::LibraryLogger::IsInstalled());
    }

    LibraryImpl* Start()
    {
        // The result is null when start-up fails, and tests compare it against nullptr before
        // using it.
        m_Library = static_cast<LibraryImpl*>(IRenderingLibrary::Initialize(m_Params));
        return m_Library;
    }

    void Stop()
    {
        m_Library->Uninitialize();
        m_Library = nullptr;
    }

    // Keeps, in log order, only the texts of messages at Warning severity or above.
    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> texts;
        for (const auto& message : m_Handler.Messages())
            if (message.Severity >= Logging::Warning)
                texts.push_back(message.Text);
        return texts;
    }

    CountingAllocator m_Allocator;
    RecordingLogHandler m_Handler;
    RenderingLibraryParams m_Params;
    LibraryImpl* m_Library = nullptr;
};

TEST_F(LibraryLifecycleTest, StartAndStopLeaveNothingAllocated)
{
    ASSERT_NE(Start(), nullptr);
    EXPECT_GT(m_Allocator.Outstanding(), 0u);
    Stop();
    // A clean start and stop log exactly these two messages and nothing else.
    EXPECT_THAT(m_Handler.Texts(),
                ElementsAre("Halvane Mirzel library initialized!", "Uninitializing Mirzel library!"));
}

// First counts the allocations of one full start, then restarts once for each count with
// FailAfter(successes), so every allocation of start-up fails in turn. For example, if a full
// start makes 10 allocations, the runs let 0 through 9 succeed and fail the next one.
TEST_F(LibraryLifecycleTest, EveryFailedAllocationDuringStartUpLeavesNothingBehind)
{
    ASSERT_NE(Start(), nullptr);
    Stop();
    const auto allocationsOfAFullStart = static_cast<int64_t>(m_Allocator.TotalAllocations());

    bool sawFontSubsystemFailure = false;
    for (int64_t successes = 0; successes < allocationsOfAFullStart; ++successes) {
        m_Handler.Clear();
        m_Allocator.FailAfter(successes);
        // Either outcome is accepted, but a start that returns a library must still shut down
        // cleanly.
        if (IRenderingLibrary* library = IRenderingLibrary::Initialize(m_Params)) {
            library->Uninitialize();
        } else {
            EXPECT_FALSE(Logging::LibraryLogger::IsInstalled());
            EXPECT_EQ(GetLibraryAllocator(), nullptr);
            // Once the logger exists, the only failure start-up reports is the font subsystem's.
            const auto texts = m_Handler.Texts();
            // Empty texts mean the failure came before the logger was installed, so nothing could
            // be reported.
            if (!texts.empty()) {
                EXPECT_EQ(texts.front(), "Unable to initialize font subsystem!");
                sawFontSubsystemFailure = true;
            }
        }
        ASSERT_EQ(m_Allocator.Outstanding(), 0u) << "after " << successes << " successful allocations";
    }
    // Restores normal allocation so TearDown and the loop's last state do not leave the allocator
    // failing.
    m_Allocator.NeverFail();
    // At least one failure point must fall inside the font subsystem and be reported as such.
    EXPECT_TRUE(sawFontSubsystemFailure);
}

TEST_F(LibraryLifecycleTest, WithoutAnAllocatorStartUpIsRefused)
{
    // With no allocator, Initialize returns null. The message goes to stderr because no logger is
    // installed.
    m_Params.Allocator = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Start(), nullptr);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("not initialized"));
}

TEST_F(LibraryLifecycleTest, OptionsReachTheLibraryWideSettingsOnSuccess)
{
    // Mixes the "--name=value" and "--name value" forms. The expectations below map
    // --forceLinearColors to ColorMode 1 and --trace to TraceLevel 2.
    m_Params.Options =
        "--sdfCharacterSize=64 --trace --forceLinearColors --maxBlurRadiusSize 30 --scratchAtlasSize=512";
    m_Params.DebugNames = 1;
    m_Params.PathsFactor = 3.0f;
    ASSERT_NE(Start(), nullptr);
    const LibrarySettings& settings = GetLibrarySettings();
    EXPECT_EQ(settings.SdfCharacterSize, 64u);
    EXPECT_EQ(settings.ColorMode, 1u);
    EXPECT_EQ(settings.MaxBlurRadiusSize, 30);
    EXPECT_EQ(settings.ScratchAtlasSize, 512u);
    EXPECT_EQ(settings.PathsFactor, 3.0f);
    EXPECT_EQ(m_Library->TraceLevel(), 2);
    EXPECT_TRUE(DebugNamesEnabled().load());
    Stop();
    // DebugNamesEnabled lives outside LibrarySettings, so SetUp's reset does not clear it and it
    // is cleared by hand.
    DebugNamesEnabled() = false;
}

TEST_F(LibraryLifecycleTest, AttachWarnsAboutMissingCapabilities)
{
    // One row gives the options, the three backend capabilities, the warnings expected in order
    // and the expected DisableSDFonGPU value.
    struct Case {
        const char* Options;
        bool DepthOutput;
        bool TwoSidedStencil;
        bool A8Targets;
        std::vector<std::string> Warnings;
        bool SdfOnGpuDisabled;
    };
    const std::string noDepth = "Font generation on GPU has been requested, but it won't be enabled! Reason: The "
                                "backend provided does not support depth output in the pixel shader!";
    const std::string noStencil = "Font generation on GPU has been requested, but it won't be enabled! Reason: The "
                                  "backend provided does not support two sided stencil operations!";
    const std::string noA8 = "AA clipping has been requested, but the backend does not support rendering to A8 "
                             "targets RGBA8 textures wills be used for clipping masks which may result in a high GPU "
                             "memory usage.";
    // Missing depth output or two-sided stencil each add a warning and turn GPU SDF off. With
    // --disableSDFonGPU the flag is already set, so nothing is warned. Missing A8 targets only
    // warn when --enableAAClipping is given.
    const Case cases[] = {
        {"", true, true, true, {}, false},
        {"", false, true, true, {noDepth}, true},
        {"", true, false, true, {noStencil}, true},
        {"", false, false, true, {noDepth, noStencil}, true},
        {"--disableSDFonGPU", false, false, true, {}, true},
        {"", true, true, false, {}, false},
        {"--enableAAClipping", true, true, false, {noA8}, false},
    };
    for (const Case& c : cases) {
        // Reset inside the loop because an earlier case's options, such as --disableSDFonGPU,
        // would otherwise carry over.
        GetLibrarySettings() = LibrarySettings{};
        m_Params.Options = c.Options;
        ASSERT_NE(Start(), nullptr);
        // Drops start-up messages so only the warnings from attaching are compared.
        m_Handler.Clear();
        RecordingBackend backend;
        backend.Caps.SupportsDepthOutput = c.DepthOutput;
        backend.Caps.SupportsTwoSidedStencil = c.TwoSidedStencil;
        backend.Caps.SupportsA8RenderTargets = c.A8Targets;
        m_Library->AttachBackend(&backend);
        EXPECT_EQ(Warnings(), c.Warnings) << c.Options << c.DepthOutput << c.TwoSidedStencil << c.A8Targets;
        EXPECT_EQ(GetLibrarySettings().DisableSDFonGPU, c.SdfOnGpuDisabled);
        // Attaching calls FillCaps on the backend and nothing else.
        EXPECT_EQ(backend.Calls, std::vector<std::string>{"FillCaps"});
        Stop();
    }
}

TEST_F(LibraryLifecycleTest, AttachCopiesCapsAndShaderMapping)
{
    ASSERT_NE(Start(), nullptr);
    // Before attach these are the library's own defaults. After attach they come from the
    // recording backend, as the 8192 width shows.
    EXPECT_EQ(m_Library->Caps().MaxTextureWidth, 4096u);
    EXPECT_EQ(m_Library->Caps().ConstantBufferRingLength, 4u);
    RecordingBackend backend;
    backend.Caps.ShaderMapping[5] = 29;
    m_Library->AttachBackend(&backend);
    EXPECT_EQ(m_Library->GetBackend(), &backend);
    EXPECT_EQ(m_Library->Caps().MaxTextureWidth, 8192u);
    // A single mapping value feeds both the vertex and the pixel stage. Entry 83, left at the
    // backend's value, keeps 83.
    EXPECT_EQ(m_Library->ShaderMapping()[5].VertexShaderType, 29u);
    EXPECT_EQ(m_Library->ShaderMapping()[5].PixelShaderType, 29u);
    EXPECT_EQ(m_Library->ShaderMapping()[83].PixelShaderType, 83u);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(LibraryLifecycleTest, ShaderMappingAbove83IsReportedForBothStages)
{
    ASSERT_NE(Start(), nullptr);
    RecordingBackend backend;
    // 84 is one past the largest entry that stays valid above, and the check fires once per stage.
    backend.Caps.ShaderMapping[7] = 84;
    m_Library->AttachBackend(&backend);
    EXPECT_THAT(Warnings(),
                ElementsAre("Assert failure: Invalid shader mapping! ", "Assert failure: Invalid shader mapping! "));
}

TEST_F(LibraryLifecycleTest, NullBackendIsReported)
{
    ASSERT_NE(Start(), nullptr);
    m_Library->AttachBackend(nullptr);
    EXPECT_THAT(Warnings(), ElementsAre("Assert failure: Missing backend object! Undefined behaviour expected! "));
    m_Library->DestroyRenderingResources();
}

TEST_F(LibraryLifecycleTest, DestroyRenderingResourcesHandsPhaseTwoToTheBackend)
{
    ASSERT_NE(Start(), nullptr);
    RecordingBackend backend;
    m_Library->AttachBackend(&backend);
    m_Library->DestroyRenderingResources();
    // Destruction hands one resource submission to the backend, in phase 2 and with one stream
    // view. It causes no warnings because it runs on the thread that attached.
    EXPECT_EQ(backend.Calls, (std::vector<std::string>{"FillCaps", "ExecuteResourceCommands 2"}));
    ASSERT_EQ(backend.ResourceSubmissions.size(), 1u);
    EXPECT_EQ(backend.ResourceSubmissions[0].Phase, 2u);
    EXPECT_EQ(backend.ResourceSubmissions[0].Views.size(), 1u);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(LibraryLifecycleTest, DestroyRenderingResourcesBeforeAttachDoesNothing)
{
    // With checks skipped and no backend, the call must produce no log output at all and leave the
    // backend unset.
    m_Params.SkipRenderThreadChecks = 1;
    ASSERT_NE(Start(), nullptr);
    m_Handler.Clear();
    m_Library->DestroyRenderingResources();
    EXPECT_EQ(m_Library->GetBackend(), nullptr);
    EXPECT_THAT(m_Handler.Texts(), IsEmpty());
}

TEST_F(LibraryLifecycleTest, ASecondLibraryCannotTakeOverTheLogger)
{
    ASSERT_NE(Start(), nullptr);
    // A second scope opened on top of the library's fails with a stderr message. Closing that
    // failed scope must not remove the first logger, which the LogError below shows still reaches
    // the first handler.
    LoggingScope second;
    ::testing::internal::CaptureStderr();
    second.Open(Logging::Trace, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "There's already an active logging scope!\n");
    second.Close();
    m_Handler.Clear();
    Logging::LibraryLogger::LogError("still the first library's handler");
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("still the first library's handler"));
}

TEST_F(LibraryLifecycleTest, RenderThreadViolationsAreLoggedUnlessChecksAreSkipped)
{
    for (const bool skip : {false, true}) {
        m_Params.SkipRenderThreadChecks = skip;
        ASSERT_NE(Start(), nullptr);
        RecordingBackend backend;
        // Attaching on a short-lived thread makes the later call on the test thread count as off
        // the render thread.
        std::thread([&] { m_Library->AttachBackend(&backend); }).join();
        m_Handler.Clear();
        // With checks on, the library object and the managers it calls may each report, so only
        // the first warning is pinned exactly.
        m_Library->DestroyRenderingResources();
        if (skip) {
            EXPECT_THAT(Warnings(), IsEmpty());
        } else {
            // The managers it calls check too; the library object reports first.
            const std::vector<std::string> warnings = Warnings();
            ASSERT_FALSE(warnings.empty());
            EXPECT_EQ(warnings.front(), RenderThreadAssertion);
            EXPECT_THAT(warnings, ::testing::Each(HasSubstr("has to be called on the render")));
        }
        // The method carries on after reporting.
        EXPECT_EQ(backend.ResourceSubmissions.size(), 1u);
        Stop();
    }
}

TEST_F(LibraryLifecycleTest, UnknownTypefacesAreReportedOneByOneInBothPasses)
{
    ASSERT_NE(Start(), nullptr);
    m_Handler.Clear();
    // Neither id was ever loaded.
    const uint32_t ids[] = {3, 7};
    m_Library->UnloadTypefaces(ids, 2);
    // Once while atlas space is gathered, once while typefaces are removed.
    EXPECT_THAT(m_Handler.Texts(), ElementsAre("Unable to unload typeface with id 3. The typeface does not exist.",
                                               "Unable to unload typeface with id 7. The typeface does not exist.",
                                               "Unable to unload typeface with id 3. The typeface does not exist.",
                                               "Unable to unload typeface with id 7. The typeface does not exist."));
}

TEST_F(LibraryLifecycleTest, UnloadingTheOnlyTypefaceOfAnAtlasDestroysItAtOnce)
{
    ASSERT_NE(Start(), nullptr);
    testing::RecordingBackend backend;
    m_Library->AttachBackend(&backend);
    // Relies on this system font path. The empty check stops the test if the file is absent.
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    ASSERT_FALSE(bytes.empty());
    IStreamReader* reader = MemoryStreamReader::Create(bytes.data(), uint32_t(bytes.size()));
    FontManager* fonts = m_Library->GetFontManager();
    const int32_t id = fonts->CreateTypeface(reader, {0, 0});
    // A negative id means the typeface could not be created.
    ASSERT_GE(id, 0);
    Typeface* typeface = fonts->FindTypeface(uint32_t(id));
    uint32_t glyph = 0;
    const uint32_t a = 'A';
    typeface->GetGlyphIndicesUtf32(&a, 1, &glyph);
    GlyphRecord record{};
    // Loads glyph 'A' at size 16, which must place it in an atlas texture with a valid colour id.
    typeface->LoadGlyphs(&glyph, 1, 16, false, &record, sizeof(record), 1, 0);
    ASSERT_NE(record.Target.ColorId, InvalidBackendId);

    // Clears earlier submissions so only those made by the unload remain.
    backend.ResourceSubmissions.clear();
    const uint32_t ids[] = {uint32_t(id)};
    // The typeface is the atlas's only user, so unloading must at once send one DestroyTexture
    // command naming the glyph's texture and leave no plain atlas texture.
    m_Library->UnloadTypefaces(ids, 1);
    EXPECT_EQ(fonts->FindTypeface(uint32_t(id)), nullptr);
    ASSERT_EQ(backend.ResourceSubmissions.size(), 1u);
    const testing::RecordingBackend::StreamCopy& stream = backend.ResourceSubmissions[0].Views.at(0);
    ASSERT_EQ(stream.Headers.size(), 1u);
    EXPECT_EQ(CommandHeaderType(stream.Headers[0]), uint32_t(BRC_DestroyTexture));
    uint32_t destroyed = 0;
    // The texture id sits in the payload at the header's offset and is copied out with memcpy
    // rather than read through a cast pointer.
    std::memcpy(&destroyed, stream.Payload.data() + CommandHeaderOffset(stream.Headers[0]), sizeof(destroyed));
    EXPECT_EQ(destroyed, record.Target.ColorId);
    EXPECT_EQ(m_Library->GetTextAtlasManager()->TextureCount(AtlasKindPlain), 0u);
    Stop();
}

TEST_F(LibraryLifecycleTest, WithoutAHostHandlerTheDefaultLogFileIsWritten)
{
    // Deletes any earlier log so only this run's two lines are read back.
    std::remove(Logging::DefaultFileLogHandler::FileName);
    // With no host handler, the library falls back to DefaultFileLogHandler.
    m_Params.LogHandler = nullptr;
    ::testing::internal::CaptureStderr();
    ASSERT_NE(Start(), nullptr);
    Stop();
    const std::string echoed = ::testing::internal::GetCapturedStderr();

    std::ifstream file(Logging::DefaultFileLogHandler::FileName);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr(" I | Halvane Mirzel library initialized!"));
    EXPECT_THAT(lines[1], HasSubstr(" I | Uninitializing Mirzel library!"));
    // Each line is echoed to stderr exactly as written to the file.
    EXPECT_EQ(echoed, lines[0] + "\n" + lines[1] + "\n");
}

} // namespace
} // namespace mirzel
