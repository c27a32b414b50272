/*
 * Parses the player's command line with an ordered table of switches. ParseCommandLine hands each
 * element of argv, starting at index 0, to ParseCommandLineArgument together with the element
 * after it. The first switch that matches runs its handler on the options and reports whether the
 * following element was used up as its value. Bad values leave the field as it was and add a line
 * to Warnings. Arguments that start with '-' and match nothing are collected, separated by spaces,
 * into ExtraEngineArguments.
 */
#include "options/CommandLineParser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

enum class Form {
    Flag,     // the whole argument equals the text
    Valued,   // the whole argument equals the text; the next argument is the value
    // The value is taken from position strlen(text) on, so "--width=640" gives "640".
    Equals,   // the argument contains the text; the value is the argument less as many leading characters
    Contains, // the argument contains the text
    Peek,     // like Flag, but also looks at the next argument without taking it
};

using Apply = void (*)(CommandLineOptions& options, const std::string& value, const std::string& argument);

struct Switch {
    const char* Text;
    Form SwitchForm;
    Apply Handler;
};

void Warn(CommandLineOptions& options, const std::string& argument, const std::string& value)
{
    options.Warnings.push_back("Warning: The " + argument + " parameter received an unknown value: " + value);
}

// Only "0", "false", "1" and "true" are understood; anything else, such as "yes", leaves the field
// alone and adds a warning.
void SetBoolean(bool& field, CommandLineOptions& options, const std::string& value, const std::string& argument)
{
    if (value == "0" || value == "false")
        field = false;
    else if (value == "1" || value == "true")
        field = true;
    else
        Warn(options, argument, value);
}

struct Choice {
    const char* Name;
    int32_t Value;
};

// Matching is exact and case-sensitive; an unknown name leaves the field unchanged and adds a
// warning.
template <size_t Count>
void SetChoice(int32_t& field, const Choice (&choices)[Count], CommandLineOptions& options, const std::string& value,
               const std::string& argument)
{
    for (const Choice& choice : choices) {
        if (value == choice.Name) {
            field = choice.Value;
            return;
        }
    }
    Warn(options, argument, value);
}

// Sizes from 1 to 16383 are taken; anything else leaves the field alone.
void SetSize(int32_t& field, const std::string& value)
{
    const int32_t size = std::atoi(value.c_str());
    // The unsigned subtraction checks both ends at once: 0 becomes 4294967295 and is refused, 1
    // becomes 0 and is taken, 16383 is taken, 16384 is refused, and a negative size wraps to a
    // huge value and is refused.
    if (static_cast<uint32_t>(size) - 1u < 16383u)
        field = size;
}

int32_t Integer(const std::string& value)
{
    // Text that is not a number reads as 0.
    return std::atoi(value.c_str());
}

float Real(const std::string& value)
{
    return static_cast<float>(std::atof(value.c_str()));
}

void SetViewCount(CommandLineOptions& options, const std::string& value, const std::string& argument)
{
    // Read wide, as atoi would read a number in range, so that a huge value cannot wrap into range.
    const long long count = std::strtoll(value.c_str(), nullptr, 10);
    // "100" or "-1" adds a warning and leaves both the count and the URLs alone.
    if (count < 0 || count > static_cast<long long>(MaxViewCount)) {
        Warn(options, argument, value);
        return;
    }
    options.ViewCount = static_cast<uint32_t>(count);
    // When start URLs were given earlier, ViewCount more copies of the first one are appended, so
    // {a} with "--view-count 3" becomes {a, a, a, a}. When the URLs come later, AddStartURLs pads
    // them to the count instead.
    if (!options.URLs.empty() && options.ViewCount != 0) {
        const std::string first = options.URLs.front();
        options.URLs.insert(options.URLs.end(), options.ViewCount, first);
    }
}

void SetTestInputDir(CommandLineOptions& options, const std::string& value)
{
    options.TestInputDir = value;
    // "tolq://Tests/LayoutTests" gives the root "tolq://Tests": the first "/"
    // after the scheme's "//" ends it.
    options.TestRoot = value.substr(0, value.find('/', 7));
}

void SetTestOutputDir(CommandLineOptions& options, std::string value)
{
    // "out\\run" becomes "out/run".
    for (char& c : value) {
        if (c == '\\')
            c = '/';
    }
    options.TestOutputDir = std::move(value);
}

// The lambdas capture nothing, so they convert to the Apply function pointer. Flags ignore the
// value; valued entries name it v and the argument a.
#define PLAYER_FLAG(text, statement) \
    {text, Form::Flag, [](CommandLineOptions& o, const std::string&, const std::string&) { statement; }}
#define PLAYER_VALUE(text, form, statement) \
    {text, form, [](CommandLineOptions& o, const std::string& v, const std::string& a) { (void)v; (void)a; statement; }}

constexpr Choice RendererChoices[] = {{"opengl", 2}, {"dx11", 0}};
constexpr Choice DebugAllocatorChoices[] = {{"os", 1}, {"stomp", 2}, {"unique", 3}};
constexpr Choice HDRChoices[] = {{"scrgb", 1}, {"hdr10", 2}};

// The first switch that matches decides; the order is part of the command
// line's behaviour.
const Switch Switches[] = {
    PLAYER_VALUE("--url=", Form::Equals, AddStartURLs(v, o)),
    PLAYER_VALUE("--url", Form::Valued, AddStartURLs(v, o)),
    PLAYER_VALUE("--pcap", Form::Valued, o.PageCaptureFile = v),
    PLAYER_VALUE("--view-replay", Form::Valued, o.ViewReplay = Integer(v)),
    PLAYER_VALUE("--root=", Form::Equals, o.Root = v),
    PLAYER_VALUE("--root", Form::Valued, o.Root = v),
    PLAYER_VALUE("--vsync", Form::Valued, SetBoolean(o.VSync, o, v, a)),
    PLAYER_VALUE("--enable-complex-css", Form::Valued, SetBoolean(o.EnableComplexCSSSelectorsStyling, o, v, a)),
    PLAYER_VALUE("--debugger-port=", Form::Equals, o.DebuggerPort = Integer(v)),
    PLAYER_VALUE("--debugger-port", Form::Valued, o.DebuggerPort = Integer(v)),
    PLAYER_VALUE("--log-verbosity=", Form::Equals, o.LogVerbosity = ParseLogSeverity(v)),
    PLAYER_VALUE("--log-verbosity", Form::Valued, o.LogVerbosity = ParseLogSeverity(v)),
    PLAYER_VALUE("--no-performance-logs", Form::Contains, o.PerformanceLogs = false),
    PLAYER_VALUE("--no-focus-window", Form::Contains, o.FocusWindow = false),
    PLAYER_VALUE("--renderer", Form::Valued, SetChoice(o.Renderer, RendererChoices, o, v, a)),
    PLAYER_FLAG("--mtrender", o.MultithreadedRendering = true),
    PLAYER_FLAG("--no-mtrender", o.MultithreadedRendering = false),
    PLAYER_FLAG("--no-layout-thread", o.UseDedicatedLayoutThread = false),
    PLAYER_VALUE("--width=", Form::Equals, SetSize(o.Width, v)),
    PLAYER_VALUE("--width", Form::Valued, SetSize(o.Width, v)),
    PLAYER_VALUE("--height=", Form::Equals, SetSize(o.Height, v)),
    PLAYER_VALUE("--height", Form::Valued, SetSize(o.Height, v)),
    PLAYER_FLAG("--fullscreen-borderless", o.Borderless = o.Fullscreen = true),
    PLAYER_FLAG("--no-resize", o.NoResize = true),
    PLAYER_FLAG("--start-page-capture", o.StartPageCapture = true),
    PLAYER_FLAG("--regen-expected", o.RegenExpected = true),
    PLAYER_FLAG("--randomize-options", o.RandomizeOptions = true),
    PLAYER_VALUE("--randomize-options-seed=", Form::Equals,
                 (o.RandomizeOptions = true, o.RandomizeOptionsSeed = Integer(v))),
    PLAYER_VALUE("--randomize-options-seed", Form::Valued,
                 (o.RandomizeOptions = true, o.RandomizeOptionsSeed = Integer(v))),
    PLAYER_VALUE("--3d-resources-path", Form::Valued, o.Resources3DPath = v),
    PLAYER_VALUE("--3d-resources-path=", Form::Equals, o.Resources3DPath = v),
    PLAYER_VALUE("--test-output-dir=", Form::Equals, SetTestOutputDir(o, v)),
    PLAYER_VALUE("--test-output-dir", Form::Valued, SetTestOutputDir(o, v)),
    PLAYER_VALUE("--test-input-dir=", Form::Equals, SetTestInputDir(o, v)),
    PLAYER_VALUE("--test-input-dir", Form::Valued, SetTestInputDir(o, v)),
    PLAYER_VALUE("--test-list", Form::Valued, o.TestList = v),
    PLAYER_VALUE("--test-filter", Form::Valued, o.TestFilter = v),
    PLAYER_VALUE("--test-filter=", Form::Equals, o.TestFilter = v),
    PLAYER_VALUE("--renderdoc-filter=", Form::Equals, o.RenderDocFilter = v),
    PLAYER_VALUE("--cmdbufsave-filter=", Form::Equals, o.CmdBufSaveFilter = v),
    PLAYER_VALUE("--layout-test-ignore=", Form::Equals, o.LayoutTestIgnore = v),
    PLAYER_VALUE("--layout-test-ignore", Form::Valued, o.LayoutTestIgnore = v),
    PLAYER_VALUE("--layout-test-advance-timestep=", Form::Equals, o.LayoutTestAdvanceTimestep = Real(v)),
    PLAYER_VALUE("--layout-test-advance-timestep", Form::Valued, o.LayoutTestAdvanceTimestep = Real(v)),
    PLAYER_FLAG("--indefinite", o.Indefinite = true),
    PLAYER_FLAG("--redraw-all", o.RedrawAll = true),
    PLAYER_VALUE("--view-count", Form::Valued, SetViewCount(o, v, a)),
    PLAYER_VALUE("--time-to-run-ms", Form::Valued, o.TimeToRunMs = Integer(v)),
    PLAYER_VALUE("--frames-to-run", Form::Valued, o.FramesToRun = Integer(v)),
    PLAYER_FLAG("--sim-tasksys", o.SimulateTaskSystem = true),
    PLAYER_FLAG("--fuzzed", o.Fuzzed = true),
    PLAYER_VALUE("--profile-performance", Form::Peek,
                 (o.ProfilePerformance = true,
                  o.PerformanceProfileLevel = v == "l1" ? 1 : v == "l2" ? 2 : o.PerformanceProfileLevel)),
    PLAYER_VALUE("--input=", Form::Equals, o.InputMode = v == "mouse" ? 0 : v == "touch" ? 1 : 2),
    PLAYER_VALUE("--input", Form::Valued, o.InputMode = v == "mouse" ? 0 : v == "touch" ? 1 : 2),
    PLAYER_FLAG("--disable-asian-fonts", o.DisableAsianFonts = true),
    PLAYER_FLAG("--enable-ime", o.IMEEnabled = true),
    PLAYER_FLAG("--no-console", o.ShowConsole = false),
    PLAYER_VALUE("--default-font=", Form::Equals, o.DefaultFont = v),
    PLAYER_VALUE("--additional-font-fallbacks=", Form::Equals, o.AdditionalFontFallbacks = v),
    PLAYER_VALUE("--debug-alloc", Form::Valued, SetChoice(o.DebugAllocator, DebugAllocatorChoices, o, v, a)),
    PLAYER_FLAG("--track-alloc", o.TrackAllocations = true),
    PLAYER_FLAG("--collect-callstack", o.CollectCallstack = true),
    PLAYER_VALUE("--user-background", Form::Valued, o.UserBackground = v),
    PLAYER_VALUE("--hdr", Form::Valued, SetChoice(o.HDRMode, HDRChoices, o, v, a)),
    PLAYER_FLAG("--linear", o.Linear = true),
    PLAYER_VALUE("--gamma", Form::Valued, o.Gamma = Real(v)),
    PLAYER_FLAG("--mt-paint", o.AllowMultithreadedCommandProcessing = true),
    PLAYER_FLAG("--surface-partitioning", o.SurfacePartitioning = true),
    PLAYER_FLAG("--enable-compositor", o.EnableCompositor = true),
    PLAYER_FLAG("--advanced-init", o.AdvancedInit = true),
    PLAYER_FLAG("--immediate-layout", o.EnableImmediateLayout = true),
    PLAYER_FLAG("--tracy", o.Tracy = true),
    PLAYER_FLAG("--no-atlas-tessellation", o.AtlasTessellation = false),
    PLAYER_VALUE("--min-path-atlas-size", Form::Valued, o.MinPathAtlasSize = Integer(v)),
    PLAYER_VALUE("--max-path-atlas-size", Form::Valued, o.MaxPathAtlasSize = Integer(v)),
    PLAYER_FLAG("--global-simple-opacity", o.GlobalSimpleOpacity = true),
    PLAYER_FLAG("--no-timestamped-folder", o.NoTimestampedFolder = true),
    PLAYER_VALUE("--fail-at-log-level=", Form::Equals, o.FailAtLogLevel = std::max(3, ParseLogSeverity(v))),
    PLAYER_FLAG("--regen-expected-logs", o.RegenExpectedLogs = true),
};

#undef PLAYER_FLAG
#undef PLAYER_VALUE

} // namespace

// "critical" and "assert" both give 5, and any unknown name gives 6; "--fail-at-log-level=debug"
// therefore ends at max(3, 1) = 3.
int ParseLogSeverity(const std::string& name)
{
    static constexpr Choice Severities[] = {{"trace", 0},    {"debug", 1},    {"info", 2},  {"warning", 3},
                                            {"error", 4},    {"critical", 5}, {"assert", 5}};
    for (const Choice& severity : Severities) {
        if (name == severity.Name)
            return severity.Value;
    }
    return 6;
}

void AddStartURLs(const std::string& value, CommandLineOptions& options)
{
    // Splits at commas, keeping empty pieces between two commas; an empty value adds nothing.
    std::istringstream pieces(value);
    for (std::string url; std::getline(pieces, url, ',');)
        options.URLs.push_back(url);

    const size_t count = options.URLs.size();
    const size_t target = std::min(options.ViewCount, MaxViewCount);
    // Pads by cycling through the list: {a, b} with a view count of 5 becomes {a, b, a, b, a}. A
    // list already at the count, or one with no URLs, is left as it is.
    for (size_t k = count; count != 0 && k < target; ++k)
        options.URLs.push_back(options.URLs[k % count]);
}

// Returns 1 when the following argument was consumed as a value, otherwise 0. A Valued switch at
// the end of the line gets an empty value, so a final "--vsync" only adds a warning. A Peek switch
// reads its value without consuming it: in "--profile-performance l2" the level becomes 2 and "l2"
// is then parsed as an argument of its own.
int ParseCommandLineArgument(const std::string& argument, const std::string& next, CommandLineOptions& options)
{
    for (const Switch& entry : Switches) {
        switch (entry.SwitchForm) {
        case Form::Flag:
            if (argument == entry.Text) {
                entry.Handler(options, {}, argument);
                return 0;
            }
            break;
        case Form::Valued:
            if (argument == entry.Text) {
                entry.Handler(options, next, argument);
                return 1;
            }
            break;
        case Form::Peek:
            if (argument == entry.Text) {
                entry.Handler(options, next, argument);
                return 0;
            }
            break;
        case Form::Equals:
            if (argument.find(entry.Text) != std::string::npos) {
                entry.Handler(options, argument.substr(std::strlen(entry.Text)), argument);
                return 0;
            }
            break;
        case Form::Contains:
            if (argument.find(entry.Text) != std::string::npos) {
                entry.Handler(options, {}, argument);
                return 0;
            }
            break;
        }
    }
    // Unmatched arguments that do not start with '-' are dropped without a warning.
    if (!argument.empty() && argument.front() == '-') {
        if (!options.ExtraEngineArguments.empty())
            options.ExtraEngineArguments += ' ';
        options.ExtraEngineArguments += argument;
    }
    return 0;
}

void ParseCommandLine(CommandLineOptions& options, int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i) {
        // Null entries read as empty text, and the last argument's next value is empty.
        const std::string argument = argv[i] ? argv[i] : "";
        const std::string next = i + 1 < argc && argv[i + 1] ? argv[i + 1] : "";
        i += ParseCommandLineArgument(argument, next, options);
    }
}
