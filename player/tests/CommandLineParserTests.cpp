/*
 * Tests for the command-line parser. Each table case builds an argv behind a fixed program path,
 * runs ParseCommandLine into a fresh CommandLineOptions, and checks the result with its own
 * lambda. The parameterised suite names each generated test after the case's Name field.
 * Standalone tests then call ParseCommandLineArgument, ParseLogSeverity and AddStartURLs directly.
 * No options object is shared between tests, so no case depends on another's order.
 */
#include "options/CommandLineParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// argv holds c_str pointers into the caller's strings, which stay alive because `arguments` is a
// const reference held for the whole call.
CommandLineOptions Parse(const std::vector<std::string>& arguments)
{
    // The leading program path has no dash or switch text in it, so it matches nothing, and the
    // defaults checked by the empty case stay intact.
    std::vector<const char*> argv{"/opt/velmor/player"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    CommandLineOptions options;
    // The cast turns size_t into int for argc; a case list never comes near int's range.
    ParseCommandLine(options, static_cast<int>(argv.size()), argv.data());
    return options;
}

// Rebuilds the parser's exact warning text, so any change to that wording makes every warning
// check fail.
std::string UnknownValue(const std::string& argument, const std::string& value)
{
    return "Warning: The " + argument + " parameter received an unknown value: " + value;
}

// Name becomes the gtest test name through the naming lambda below, so it must be unique and made
// only of letters, digits and underscores.
struct ParseCase {
    const char* Name;
    std::vector<std::string> Arguments;
    std::function<void(const CommandLineOptions&)> Check;
};

// The fixture is empty; all per-case data comes from GetParam.
class CommandLineCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineCases, ParsesAsTheCommandLineDefines)
{
    // The options temporary returned by Parse lives until the end of this full expression, so
    // Check may read it by reference.
    GetParam().Check(Parse(GetParam().Arguments));
}

// "--fuzzed" after a value shows whether that value was consumed: a consumed
// value hides nothing, an unconsumed one is parsed (and ignored) by itself.
const ParseCase Cases[] = {
    {"NoArgumentsKeepDefaults", {},
     [](const CommandLineOptions& o) {
         // Expected defaults: 1280 by 720, console shown, no URLs, no forwarded arguments and no
         // warnings.
         EXPECT_TRUE(o.URLs.empty());
         EXPECT_EQ(o.Width, 1280);
         EXPECT_EQ(o.Height, 720);
         EXPECT_TRUE(o.ShowConsole);
         EXPECT_EQ(o.ExtraEngineArguments, "");
         EXPECT_TRUE(o.Warnings.empty());
     }},
    {"WidthZeroIsIgnoredButConsumed", {"--width", "0", "--fuzzed"},
     [](const CommandLineOptions& o) {
         // A width of 0 is rejected, but "--fuzzed" is still seen, so the rejected value was
         // consumed and not reread as a switch.
         EXPECT_EQ(o.Width, 1280);
         EXPECT_TRUE(o.Fuzzed);
     }},
    {"Width16384IsIgnored", {"--width", "16384"}, [](const CommandLineOptions& o) { EXPECT_EQ(o.Width, 1280); }},
    {"WidthWordIsIgnored", {"--width", "wide", "--fuzzed"},
     [](const CommandLineOptions& o) {
         // "wide" is rejected and consumed like the 0 above; nothing leaks into the forwarded
         // engine arguments.
         EXPECT_EQ(o.Width, 1280);
         EXPECT_TRUE(o.Fuzzed);
         EXPECT_EQ(o.ExtraEngineArguments, "");
     }},
    {"WidthEqualsFormTakes16383AndNotTheNextArgument", {"--width=16383", "--fuzzed"},
     [](const CommandLineOptions& o) {
         // 16383 is accepted while 16384 in the case above is rejected, so the upper bound falls
         // between them.
         EXPECT_EQ(o.Width, 16383);
         EXPECT_TRUE(o.Fuzzed);
     }},
    {"HeightOneIsTaken", {"--height", "1"}, [](const CommandLineOptions& o) { EXPECT_EQ(o.Height, 1); }},
    {"NegativeWidthIsIgnored", {"--width", "-5"}, [](const CommandLineOptions& o) { EXPECT_EQ(o.Width, 1280); }},
    {"UnknownRendererWarnsAndKeepsDirect3D", {"--renderer", "vulkan", "--fuzzed"},
     [](const CommandLineOptions& o) {
         // An unknown renderer name keeps the default 0 and adds exactly one warning carrying the
         // rejected value.
         EXPECT_EQ(o.Renderer, 0);
         EXPECT_TRUE(o.Fuzzed);
         EXPECT_EQ(o.Warnings, std::vector<std::string>{UnknownValue("--renderer", "vulkan")});
     }},
    {"OpenGLRenderer", {"--renderer", "opengl"}, [](const CommandLineOptions& o) { EXPECT_EQ(o.Renderer, 2); }},
    {"VSyncValuesAreCaseSensitive", {"--vsync", "TRUE"},
     [](const CommandLineOptions& o) {
         // Value matching is exact, so "TRUE" is rejected with a warning and VSync keeps its
         // default true.
         EXPECT_TRUE(o.VSync);
         EXPECT_EQ(o.Warnings, std::vector<std::string>{UnknownValue("--vsync", "TRUE")});
     }},
    {"VSyncFalseTurnsItOff", {"--vsync", "false"},
     [](const CommandLineOptions& o) {
         EXPECT_FALSE(o.VSync);
         EXPECT_TRUE(o.Warnings.empty());
     }},
    {"MissingValueAtTheEndWarnsWithAnEmptyValue", {"--enable-complex-css"},
     [](const CommandLineOptions& o) {
         // With no following argument the parser still sets the flag, then warns about an empty
         // value.
         EXPECT_TRUE(o.EnableComplexCSSSelectorsStyling);
         EXPECT_EQ(o.Warnings, std::vector<std::string>{UnknownValue("--enable-complex-css", "")});
     }},
    {"TwoCommaSeparatedURLs", {"--url", "a.html,b.html"},
     [](const CommandLineOptions& o) { EXPECT_EQ(o.URLs, (std::vector<std::string>{"a.html", "b.html"})); }},
    {"ViewCountBeforeURLsRepeatsTheList", {"--view-count", "3", "--url", "a.html,b.html"},
     [](const CommandLineOptions& o) {
         // A view count of 3 is set before two URLs, so the list cycles to a, b, a.
         EXPECT_EQ(o.URLs, (std::vector<std::string>{"a.html", "b.html", "a.html"}));
     }},
    {"ViewCountAfterOneURLAppendsThatManyCopies", {"--url", "a.html", "--view-count", "2"},
     [](const CommandLineOptions& o) {
         // Given after one URL, a view count of 2 appends two copies, giving 3 entries while
         // ViewCount reads 2. Order therefore changes the result.
         EXPECT_EQ(o.URLs, (std::vector<std::string>{"a.html", "a.html", "a.html"}));
         EXPECT_EQ(o.ViewCount, 2u);
     }},
    {"ViewCountAboveTheLimitWarnsAndIsConsumed", {"--url", "a.html", "--view-count", "100000", "--fuzzed"},
     [](const CommandLineOptions& o) {
         // 100000 is rejected with a warning, ViewCount stays 1 and the URL list is untouched;
         // "--fuzzed" shows the value was consumed.
         EXPECT_EQ(o.ViewCount, 1u);
         EXPECT_EQ(o.URLs, std::vector<std::string>{"a.html"});
         EXPECT_TRUE(o.Fuzzed);
         EXPECT_EQ(o.Warnings, std::vector<std::string>{UnknownValue("--view-count", "100000")});
     }},
    {"NegativeViewCountWarns", {"--view-count", "-1", "--url", "a.html"},
     [](const CommandLineOptions& o) {
         // A negative count warns and leaves ViewCount at 1, so the later URL is added once.
         EXPECT_EQ(o.ViewCount, 1u);
         EXPECT_EQ(o.URLs, std::vector<std::string>{"a.html"});
         EXPECT_EQ(o.Warnings, std::vector<std::string>{UnknownValue("--view-count", "-1")});
     }},
    {"ViewCountThatWouldWrapIntoRangeWarns", {"--view-count", "4294967298"},
     [](const CommandLineOptions& o) {
         // 4294967298 is 2^32 + 2. Cut to 32 bits it would read as 2, which is in range, yet the
         // parser still rejects it.
         EXPECT_EQ(o.ViewCount, 1u);
         EXPECT_EQ(o.Warnings, std::vector<std::string>{UnknownValue("--view-count", "4294967298")});
     }},
    {"ViewCountAtTheLimitIsTaken", {"--view-count", "64", "--url", "a.html"},
     [](const CommandLineOptions& o) {
         // 64 is accepted without a warning and yields 64 URL entries from one URL.
         EXPECT_EQ(o.ViewCount, 64u);
         EXPECT_EQ(o.URLs.size(), 64u);
         EXPECT_TRUE(o.Warnings.empty());
     }},
    {"URLEqualsForm", {"--url=a.html,b.html"},
     [](const CommandLineOptions& o) { EXPECT_EQ(o.URLs, (std::vector<std::string>{"a.html", "b.html"})); }},
    {"EmptyURLValueAddsNothing", {"--url", ""}, [](const CommandLineOptions& o) { EXPECT_TRUE(o.URLs.empty()); }},
    {"RootEqualsFormLeavesTheNextArgument", {"--root=/srv/pages", "--fuzzed"},
     [](const CommandLineOptions& o) {
         // The equals form carries its own value, so the next argument is parsed on its own.
         EXPECT_EQ(o.Root, "/srv/pages");
         EXPECT_TRUE(o.Fuzzed);
     }},
    {"RootTakesTheNextArgument", {"--root", "/srv/pages"},
     [](const CommandLineOptions& o) {
         // The space form consumes the path, so it is not also forwarded to the engine.
         EXPECT_EQ(o.Root, "/srv/pages");
         EXPECT_EQ(o.ExtraEngineArguments, "");
     }},
    {"EqualsFormMatchesAnywhereAndCutsFromTheStart", {"--my--root=/srv"},
     [](const CommandLineOptions& o) { EXPECT_EQ(o.Root, "oot=/srv"); }},
    {"ProfilePerformanceReadsTheLevelWithoutTakingIt", {"--profile-performance", "l2"},
     [](const CommandLineOptions& o) {
         // "l2" sets level 2, and no forwarded argument results.
         EXPECT_TRUE(o.ProfilePerformance);
         EXPECT_EQ(o.PerformanceProfileLevel, 2);
         EXPECT_EQ(o.ExtraEngineArguments, "");
     }},
    {"ProfilePerformanceLeavesTheNextSwitchToBeParsed", {"--profile-performance", "--fuzzed"},
     [](const CommandLineOptions& o) {
         // When the next argument is not a level, the level is 1 and that argument is still parsed
         // as a switch.
         EXPECT_EQ(o.PerformanceProfileLevel, 1);
         EXPECT_TRUE(o.Fuzzed);
     }},
    {"UnknownDashArgumentsGoToTheEngineInOrder", {"--alpha", "plain", "-b"},
     [](const CommandLineOptions& o) { EXPECT_EQ(o.ExtraEngineArguments, "--alpha -b"); }},
    {"FailAtLogLevelInfoIsRaisedToWarning", {"--fail-at-log-level=info"},
     [](const CommandLineOptions& o) { EXPECT_EQ(o.FailAtLogLevel, 3); }},
    {"FailAtLogLevelError", {"--fail-at-log-level=error"},
     [](const CommandLineOptions& o) { EXPECT_EQ(o.FailAtLogLevel, 4); }},
    {"TestInputDirWithoutSlashAfterSchemeIsTheRoot", {"--test-input-dir", "tolq://Tests"},
     [](const CommandLineOptions& o) {
         // With no slash after the scheme, the test root is the whole input directory.
         EXPECT_EQ(o.TestInputDir, "tolq://Tests");
         EXPECT_EQ(o.TestRoot, "tolq://Tests");
     }},
    {"TestInputDirRootEndsAtTheFirstSlashAfterTheScheme", {"--test-input-dir=tolq://Tests/LayoutTests"},
     [](const CommandLineOptions& o) { EXPECT_EQ(o.TestRoot, "tolq://Tests"); }},
    {"TestOutputDirGetsForwardSlashes", {"--test-output-dir", "C:\\out\\run"},
     [](const CommandLineOptions& o) { EXPECT_EQ(o.TestOutputDir, "C:/out/run"); }},
    {"NoFocusWindowMatchesAnywhere", {"x--no-focus-window-y"},
     [](const CommandLineOptions& o) { EXPECT_FALSE(o.FocusWindow); }},
    {"NoPerformanceLogsMatchesAnywhere", {"please--no-performance-logs"},
     [](const CommandLineOptions& o) { EXPECT_FALSE(o.PerformanceLogs); }},
    {"NumbersThatAreWordsReadAsZero", {"--debugger-port", "inspector", "--view-count", "many"},
     [](const CommandLineOptions& o) {
         // Word values read as 0 and pass the view-count check without warning, unlike -1 and
         // 100000 above.
         EXPECT_EQ(o.DebuggerPort, 0);
         EXPECT_EQ(o.ViewCount, 0u);
     }},
    {"LogVerbosityNames", {"--log-verbosity", "warning"},
     [](const CommandLineOptions& o) { EXPECT_EQ(o.LogVerbosity, 3); }},
    {"UnknownLogVerbosityIsSix", {"--log-verbosity=loud"},
     [](const CommandLineOptions& o) { EXPECT_EQ(o.LogVerbosity, 6); }},
    {"DebugAllocatorChoicesAreCaseSensitive", {"--debug-alloc", "OS"},
     [](const CommandLineOptions& o) {
         // "OS" is rejected because matching is case-sensitive; the allocator stays 0 and one
         // warning is added.
         EXPECT_EQ(o.DebugAllocator, 0);
         EXPECT_EQ(o.Warnings, std::vector<std::string>{UnknownValue("--debug-alloc", "OS")});
     }},
    {"DebugAllocatorUnique", {"--debug-alloc", "unique"},
     [](const CommandLineOptions& o) { EXPECT_EQ(o.DebugAllocator, 3); }},
    {"HDR10", {"--hdr", "hdr10"}, [](const CommandLineOptions& o) { EXPECT_EQ(o.HDRMode, 2); }},
    {"InputOtherThanMouseOrTouchIsTwoWithoutWarning", {"--input", "pen"},
     [](const CommandLineOptions& o) {
         // Any input name besides mouse or touch maps to 2, and no warning is raised.
         EXPECT_EQ(o.InputMode, 2);
         EXPECT_TRUE(o.Warnings.empty());
     }},
    {"InputEqualsTouch", {"--input=touch"}, [](const CommandLineOptions& o) { EXPECT_EQ(o.InputMode, 1); }},
    {"FullscreenBorderlessSetsBoth", {"--fullscreen-borderless"},
     [](const CommandLineOptions& o) {
         // This one switch sets both Borderless and Fullscreen.
         EXPECT_TRUE(o.Borderless);
         EXPECT_TRUE(o.Fullscreen);
     }},
    {"SeedTurnsRandomizationOn", {"--randomize-options-seed=42"},
     [](const CommandLineOptions& o) {
         // Giving a seed also turns randomisation on; no separate switch is needed.
         EXPECT_TRUE(o.RandomizeOptions);
         EXPECT_EQ(o.RandomizeOptionsSeed, 42);
     }},
    {"FixedTimeStep", {"--layout-test-advance-timestep", "16"},
     [](const CommandLineOptions& o) { EXPECT_FLOAT_EQ(o.LayoutTestAdvanceTimestep, 16.0f); }},
    {"RenderingThreadSwitchesLastOneWins", {"--mtrender", "--no-mtrender"},
     [](const CommandLineOptions& o) { EXPECT_FALSE(o.MultithreadedRendering); }},
    {"FontSwitches", {"--default-font=Noto Sans", "--additional-font-fallbacks=A,B"},
     [](const CommandLineOptions& o) {
         // Equals-form values are kept whole, spaces and commas included.
         EXPECT_EQ(o.DefaultFont, "Noto Sans");
         EXPECT_EQ(o.AdditionalFontFallbacks, "A,B");
     }},
    {"RunLimits", {"--frames-to-run", "3", "--time-to-run-ms", "1000"},
     [](const CommandLineOptions& o) {
         // Both run limits are read from the following argument.
         EXPECT_EQ(o.FramesToRun, 3);
         EXPECT_EQ(o.TimeToRunMs, 1000);
     }},
    {"NonASCIIValuesPassThroughAsUTF8", {"--url", "tolq://uiresources/\xc3\xa9t\xc3\xa9.html"},
     [](const CommandLineOptions& o) {
         // Non-ASCII bytes in a value reach the URL list unchanged.
         EXPECT_EQ(o.URLs, std::vector<std::string>{"tolq://uiresources/\xc3\xa9t\xc3\xa9.html"});
     }},
};

// The naming lambda turns each case's Name into the suffix of its generated test.
INSTANTIATE_TEST_SUITE_P(EdgeCases, CommandLineCases, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<ParseCase>& testInfo) { return testInfo.param.Name; });

// Every case passes "bogus" as the next argument. The return value is 1 only when the switch
// consumes it, even if the value is then rejected.
TEST(ParseCommandLineArgument, ReportsWhetherItTookTheNextArgument)
{
    struct Case {
        const char* Argument;
        // Expected return value of ParseCommandLineArgument: 1 if the next argument was consumed,
        // otherwise 0.
        int Taken;
    };
    const Case cases[] = {
        {"--vsync", 1},          // valued, value rejected
        {"--width", 1},          // valued, value out of range
        {"--width=10", 0},       // equals form
        {"--fuzzed", 0},         // flag
        {"--profile-performance", 0},
        {"--no-focus-window", 0}, // contains
        {"--unknown", 0},
        {"plain", 0},
    };
    // A fresh options object per case keeps earlier cases from changing later results.
    for (const Case& c : cases) {
        CommandLineOptions options;
        EXPECT_EQ(ParseCommandLineArgument(c.Argument, "bogus", options), c.Taken) << c.Argument;
    }
}

TEST(ParseCommandLine, TheProgramPathGoesThroughTheSameTests)
{
    // There is no program path here, so argv[0] is "--fuzzed". The test shows ParseCommandLine
    // does not skip the first element.
    const char* argv[] = {"--fuzzed", "--width", "640"};
    CommandLineOptions options;
    ParseCommandLine(options, 3, argv);
    EXPECT_TRUE(options.Fuzzed);
    EXPECT_EQ(options.Width, 640);
}

TEST(ParseLogSeverity, NamesAreExactAndCaseSensitive)
{
    // Names must match exactly. "critical" and "assert" both give 5, while "Info", "warn" and the
    // empty string all give 6.
    const std::pair<const char*, int> cases[] = {{"trace", 0},    {"debug", 1}, {"info", 2},    {"warning", 3},
                                                 {"error", 4},    {"critical", 5}, {"assert", 5}, {"Info", 6},
                                                 {"warn", 6},     {"", 6}};
    for (const auto& [name, level] : cases)
        EXPECT_EQ(ParseLogSeverity(name), level) << name;
}

TEST(AddStartURLs, FillsTheListUpToTheViewCount)
{
    CommandLineOptions options;
    options.ViewCount = 5;
    // ViewCount 5 with two URLs cycles the list to a, b, a, b, a.
    AddStartURLs("a,b", options);
    EXPECT_EQ(options.URLs, (std::vector<std::string>{"a", "b", "a", "b", "a"}));
}

TEST(AddStartURLs, NeverFillsPastTheMostViews)
{
    CommandLineOptions options;
    // A count of one billion must not build a billion-entry list; the result is capped at
    // MaxViewCount.
    options.ViewCount = 1'000'000'000;
    AddStartURLs("a", options);
    EXPECT_EQ(options.URLs.size(), MaxViewCount);
}

} // namespace
