/*
 * Tests the startup option parser and the blur size limit. Parse starts from the options
 * FromCurrentSettings derives from default LibrarySettings, then lets ParseStartupOptions
 * overwrite what the text names, so every case is judged against known defaults. The table shows
 * how values are read, after = or as the next token, in decimal, 0x hex or leading-zero octal, and
 * how switches, missing values and unknown words are handled. BlurLimitTest installs a counting
 * allocator and the library logger, so the warnings from LimitMaxBlurRadiusSize are captured.
 */
#include "core/StartupOptions.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mirzel {
namespace {

StartupOptions Parse(const char* text)
{
    StartupOptions options = StartupOptions::FromCurrentSettings(LibrarySettings{});
    ParseStartupOptions(text, options);
    return options;
}

TEST(StartupOptions, NullOrBlankStringsLeaveEveryDefault)
{
    const StartupOptions defaults = StartupOptions::FromCurrentSettings(LibrarySettings{});
    // Null, empty, whitespace-only and unrecognized text all leave every field at its default.
    for (const char* text : {static_cast<const char*>(nullptr), "", "   ", "unknown --nothing-here"}) {
        const StartupOptions parsed = Parse(text);
        EXPECT_TRUE(parsed == defaults) << (text ? text : "null");
    }
    // These are the defaults each parse starts from.
    EXPECT_EQ(defaults.SdfCharacterSize, 52u);
    EXPECT_EQ(defaults.SdfSpread, 9u);
    EXPECT_EQ(defaults.SdfTextSizeThreshold, 10u);
    EXPECT_EQ(defaults.MaxBlurRadiusSize, 94);
    EXPECT_EQ(defaults.ScratchAtlasSize, 768u);
    EXPECT_EQ(defaults.CommandBufferDuplicateCheck, 1);
    EXPECT_EQ(defaults.PathBuffersCacheCapacity, 32768u);
    EXPECT_EQ(defaults.PathBuffersCacheRingBufferSize, 4u);
    // A value-initialized record compares equal to one derived from fresh settings.
    EXPECT_TRUE(StartupOptions{} == defaults) << "a default record holds the load-time values";
}

TEST(StartupOptions, ValuesAndSwitchesAreReadAsSpecified)
{
    struct Case {
        const char* Text;
        std::function<bool(const StartupOptions&)> Holds;
    };
    // 0x40 and 0100 both read as 64, so numbers take base prefixes. A non-number such as abc sets
    // 0 rather than keeping the default. With both color switches given ColorMode reads 2, and
    // with --forceLinearColors alone it reads 1.
    const Case cases[] = {
        {"--sdfCharacterSize=64", [](auto& o) { return o.SdfCharacterSize == 64; }},
        {"--sdfCharacterSize 64", [](auto& o) { return o.SdfCharacterSize == 64; }},
        {"--sdfCharacterSize=0x40", [](auto& o) { return o.SdfCharacterSize == 64; }},
        {"--sdfCharacterSize 0x40", [](auto& o) { return o.SdfCharacterSize == 64; }},
        {"--sdfCharacterSize 0100", [](auto& o) { return o.SdfCharacterSize == 64; }},
        {"--sdfCharacterSize=abc", [](auto& o) { return o.SdfCharacterSize == 0; }},
        {"  --sdfSpread   12  ", [](auto& o) { return o.SdfSpread == 12; }},
        {"--sdfTextSizeThreshold=20", [](auto& o) { return o.SdfTextSizeThreshold == 20; }},
        {"--maxBlurRadiusSize -1", [](auto& o) { return o.MaxBlurRadiusSize == -1; }},
        {"--maxBlurRadiusSize=50", [](auto& o) { return o.MaxBlurRadiusSize == 50; }},
        // The bare form takes the next token, which is consumed.
        {"--scratchAtlasSize --trace", [](auto& o) { return o.ScratchAtlasSize == 0 && o.Trace == 0; }},
        // The "=" form keeps the next token.
        {"--scratchAtlasSize=512 --trace", [](auto& o) { return o.ScratchAtlasSize == 512 && o.Trace == 1; }},
        // A value-taking option at the end has no value and is ignored.
        {"--sdfSpread", [](auto& o) { return o.SdfSpread == 9; }},
        {"--trace-everything", [](auto& o) { return o.Trace == 1; }},
        {"--disableCommandBufferDuplicateCheck", [](auto& o) { return o.CommandBufferDuplicateCheck == 0; }},
        {"--forceSRGBColors --forceLinearColors", [](auto& o) { return o.ColorMode() == 2; }},
        {"--forceLinearColors", [](auto& o) { return o.ColorMode() == 1; }},
        {"--useLegacyFontLoading --allowGPUHeavyFillPathAlgorithm --disableSimpleSublayers",
         [](auto& o) {
             // Each switch sets its own flag, independently of the others in the same text.
             return o.UseLegacyFontLoading && o.AllowGPUHeavyFillPathAlgorithm && o.DisableSimpleSublayers;
         }},
        {"--disableSDFonGPU --8bitGPUSDFTextures --redraw-glyphs",
         [](auto& o) { return o.DisableSDFonGPU && o.EightBitGPUSDFTextures && o.RedrawGlyphs; }},
        {"--enableAAClipping --enableOwnClipping --disable-scratch-texture-reinit",
         [](auto& o) { return o.EnableAAClipping && o.EnableOwnClipping && o.DisableScratchTextureReinit; }},
        {"--enable-path-buffers-cache --path-buffers-cache-capacity=100 --path-buffers-cache-ring-buffer-size=2",
         [](auto& o) {
             // Capacity 100 and ring size 2 replace the defaults 32768 and 4 checked above.
             return o.EnablePathBuffersCache && o.PathBuffersCacheCapacity == 100 &&
                    o.PathBuffersCacheRingBufferSize == 2;
         }},
        {"--mtr-messages-buffer-bytes=4096", [](auto& o) { return o.MtrMessagesBufferBytes == 4096; }},
        // The first name of the table found in the token decides.
        {"--sdfSpread=--trace", [](auto& o) { return o.SdfSpread == 0 && o.Trace == 0; }},
    };
    // Each case parses from fresh defaults, so cases cannot affect one another.
    for (const Case& c : cases)
        EXPECT_TRUE(c.Holds(Parse(c.Text))) << c.Text;
}

class BlurLimitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installs the counting allocator and a Trace-level logger to the recording handler;
        // TearDown removes them in reverse order.
        SetLibraryAllocator(&m_Allocator);
        Logging::LibraryLogger::Install(Logging::Trace, &m_Handler, false);
    }
    void TearDown() override
    {
        Logging::LibraryLogger::Uninstall();
        SetLibraryAllocator(nullptr);
    }

    testing::CountingAllocator m_Allocator;
    testing::RecordingLogHandler m_Handler;
};

TEST_F(BlurLimitTest, RequestsOutsideTheRangeAreReplacedAndWarned)
{
    struct Case {
        int32_t Requested;
        int32_t Expected;
        const char* Warning;
    };
    // Valid sizes run from 24 up to the maximum passed in, 94 here. A request below is raised to
    // 24 and one above is lowered to 94, each with one warning, and both bounds pass silently.
    const Case cases[] = {
        {23, 24, "Requsted maximum blur size 23 is invalid.Cannot set maximum blur size lower than 24!"},
        {0, 24, "Requsted maximum blur size 0 is invalid.Cannot set maximum blur size lower than 24!"},
        {24, 24, nullptr},
        {94, 94, nullptr},
        {95, 94, "Requsted maximum blur size 95 is invalid.Cannot set maximum blur size bigger than 94!"},
        {-1, 94, "Requsted maximum blur size 4294967295 is invalid.Cannot set maximum blur size bigger than 94!"},
    };
    for (const Case& c : cases) {
        m_Handler.Clear();
        // -1 is reported as 4294967295, so it is compared as unsigned, counts as too big and
        // yields 94.
        EXPECT_EQ(LimitMaxBlurRadiusSize(c.Requested, 94), c.Expected) << c.Requested;
        const auto messages = m_Handler.Messages();
        if (!c.Warning) {
            EXPECT_TRUE(messages.empty()) << c.Requested;
            continue;
        }
        ASSERT_EQ(messages.size(), 1u) << c.Requested;
        // Each refusal is a single message at Warning severity.
        EXPECT_EQ(messages[0].Severity, Logging::Warning);
        EXPECT_EQ(messages[0].Text, c.Warning);
    }
}

} // namespace
} // namespace mirzel
