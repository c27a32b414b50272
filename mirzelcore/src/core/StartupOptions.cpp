/*
 * Turns the blank-separated start-up option string into a StartupOptions value, and clamps the
 * requested maximum blur size. ParseStartupOptions splits the text with TokenReader and matches
 * each token against the OptionNames table through FindOption. It then writes the chosen field
 * through the entry's member pointer, reading numbers with ReadUnsigned or ReadSigned.
 * FromCurrentSettings gives the starting values that a parse then overrides.
 */
#include "core/StartupOptions.h"

#include "logging/LibraryLogger.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string_view>

namespace mirzel {
namespace {

enum class OptionKind {
    Set,            // the field becomes 1
    Clear,          // the field becomes 0
    UnsignedInline, // "--name=value"
    UnsignedNext,   // "--name value"
    // The signed kinds mirror the unsigned ones but write an int32_t field.
    SignedInline,
    SignedNext,
};

// Aggregate order is name, kind, then switch, unsigned and signed field pointers. Set and Clear
// entries use only Switch, the Unsigned kinds only Unsigned and the Signed kinds only Signed. The
// other two stay null.
struct OptionName {
    const char* Name;
    OptionKind Kind;
    uint8_t StartupOptions::*Switch = nullptr;
    uint32_t StartupOptions::*Unsigned = nullptr;
    int32_t StartupOptions::*Signed = nullptr;
};

using O = StartupOptions;
using K = OptionKind;

// Tested in this order; the first name found anywhere in a token decides.
// "--scratchAtlasSize=" is accepted beside the bare form so that the "=" form
// does not swallow the next token.
const OptionName OptionNames[] = {
    {"--sdfCharacterSize=", K::UnsignedInline, nullptr, &O::SdfCharacterSize},
    {"--sdfCharacterSize", K::UnsignedNext, nullptr, &O::SdfCharacterSize},
    {"--sdfTextSizeThreshold=", K::UnsignedInline, nullptr, &O::SdfTextSizeThreshold},
    {"--sdfTextSizeThreshold", K::UnsignedNext, nullptr, &O::SdfTextSizeThreshold},
    {"--sdfSpread=", K::UnsignedInline, nullptr, &O::SdfSpread},
    {"--sdfSpread", K::UnsignedNext, nullptr, &O::SdfSpread},
    {"--useLegacyFontLoading", K::Set, &O::UseLegacyFontLoading},
    {"--allowGPUHeavyFillPathAlgorithm", K::Set, &O::AllowGPUHeavyFillPathAlgorithm},
    {"--maxBlurRadiusSize=", K::SignedInline, nullptr, nullptr, &O::MaxBlurRadiusSize},
    {"--maxBlurRadiusSize", K::SignedNext, nullptr, nullptr, &O::MaxBlurRadiusSize},
    {"--disableSimpleSublayers", K::Set, &O::DisableSimpleSublayers},
    {"--disableCommandBufferDuplicateCheck", K::Clear, &O::CommandBufferDuplicateCheck},
    {"--disableSDFonGPU", K::Set, &O::DisableSDFonGPU},
    {"--8bitGPUSDFTextures", K::Set, &O::EightBitGPUSDFTextures},
    {"--redraw-glyphs", K::Set, &O::RedrawGlyphs},
    {"--scratchAtlasSize=", K::UnsignedInline, nullptr, &O::ScratchAtlasSize},
    {"--scratchAtlasSize", K::UnsignedNext, nullptr, &O::ScratchAtlasSize},
    {"--trace", K::Set, &O::Trace},
    {"--enableAAClipping", K::Set, &O::EnableAAClipping},
    {"--enableOwnClipping", K::Set, &O::EnableOwnClipping},
    {"--forceLinearColors", K::Set, &O::ForceLinearColors},
    {"--forceSRGBColors", K::Set, &O::ForceSRGBColors},
    {"--disable-scratch-texture-reinit", K::Set, &O::DisableScratchTextureReinit},
    {"--mtr-messages-buffer-bytes=", K::UnsignedInline, nullptr, &O::MtrMessagesBufferBytes},
    {"--enable-path-buffers-cache", K::Set, &O::EnablePathBuffersCache},
    {"--path-buffers-cache-capacity=", K::UnsignedInline, nullptr, &O::PathBuffersCacheCapacity},
    {"--path-buffers-cache-ring-buffer-size=", K::UnsignedInline, nullptr, &O::PathBuffersCacheRingBufferSize},
};

// Base 0 like the C library: decimal, "0x" hexadecimal or leading-0 octal;
// no number reads as 0. Tokens are not zero-terminated, so the digits are
// copied first; no number needs more than the buffer holds.
template <class Read>
auto ReadNumber(std::string_view text, Read read)
{
    char digits[128];
    // Longer text is cut to 127 characters so the terminator always fits.
    const size_t count = text.size() < sizeof(digits) - 1 ? text.size() : sizeof(digits) - 1;
    std::memcpy(digits, text.data(), count);
    digits[count] = '\0';
    return read(digits);
}

uint32_t ReadUnsigned(std::string_view text)
{
    // Example: "0x20" reads as 32. Since strtoul negates a leading minus, "-1" becomes the
    // all-ones value 4294967295.
    return ReadNumber(text, [](const char* d) { return static_cast<uint32_t>(std::strtoul(d, nullptr, 0)); });
}

int32_t ReadSigned(std::string_view text)
{
    // Text that is not a number, such as a following option name, reads as 0.
    return ReadNumber(text, [](const char* d) { return static_cast<int32_t>(std::strtol(d, nullptr, 0)); });
}

// Yields the blank-separated tokens of a text; runs of blanks give no empty
// tokens.
class TokenReader {
public:
    explicit TokenReader(const char* text)
        : m_Rest(text)
    {
    }

    bool Next(std::string_view& token)
    {
        // Only the space character separates tokens; a tab stays inside a token.
        const size_t begin = m_Rest.find_first_not_of(' ');
        if (begin == std::string_view::npos)
            return false;
        m_Rest.remove_prefix(begin);
        // find gives npos after the last token, and min clamps it to the rest's size, so the last
        // token runs to the end of the text.
        const size_t end = std::min(m_Rest.find(' '), m_Rest.size());
        token = m_Rest.substr(0, end);
        // The blank after the token stays in m_Rest and is skipped by the next call.
        m_Rest.remove_prefix(end);
        return true;
    }

private:
    std::string_view m_Rest;
};

const OptionName* FindOption(std::string_view token)
{
    // Matching is by substring, so a token only has to contain a name. "--sdfSpread=5" hits
    // "--sdfSpread=" first because that entry comes before the bare form. "--tracing" would match
    // "--trace".
    for (const OptionName& option : OptionNames)
        if (token.find(option.Name) != std::string_view::npos)
            return &option;
    return nullptr;
}

} // namespace

StartupOptions StartupOptions::FromCurrentSettings(const LibrarySettings& settings)
{
    // Only the eight fields below come from the settings; every other field keeps its default from
    // the struct.
    StartupOptions options;
    options.DisableSDFonGPU = settings.DisableSDFonGPU;
    options.EightBitGPUSDFTextures = settings.EightBitGPUSDFTextures;
    options.RedrawGlyphs = settings.RedrawGlyphs;
    options.SdfTextSizeThreshold = settings.SdfTextSizeThreshold;
    options.MaxBlurRadiusSize = settings.MaxBlurRadiusSize;
    options.SdfCharacterSize = settings.SdfCharacterSize;
    options.SdfSpread = settings.SdfSpread;
    options.ScratchAtlasSize = settings.ScratchAtlasSize;
    return options;
}

uint32_t StartupOptions::ColorMode() const
{
    // sRGB wins when both colour options are given.
    if (ForceSRGBColors)
        return 2;
    return ForceLinearColors ? 1 : 0;
}

void ParseStartupOptions(const char* options, StartupOptions& out)
{
    // An empty string gives no tokens, so it also leaves out untouched.
    if (!options)
        return;
    TokenReader tokens(options);
    std::string_view token;
    while (tokens.Next(token)) {
        const OptionName* option = FindOption(token);
        if (!option)
            continue;
        // The inline value starts as many characters into the token as the
        // name is long.
        const std::string_view inlineValue = token.substr(std::min(token.size(), std::strlen(option->Name)));
        std::string_view nextToken;
        switch (option->Kind) {
        case K::Set:
            out.*option->Switch = 1;
            break;
        case K::Clear:
            // Clear exists for CommandBufferDuplicateCheck, whose default is 1.
            out.*option->Switch = 0;
            break;
        case K::UnsignedInline:
            out.*option->Unsigned = ReadUnsigned(inlineValue);
            break;
        case K::SignedInline:
            out.*option->Signed = ReadSigned(inlineValue);
            break;
        // A value-taking option that ends the string has no value and is
        // ignored.
        case K::UnsignedNext:
            // The next token is taken as the value even if it is an option. "--sdfSpread --trace"
            // sets SdfSpread to 0, and "--trace" is never applied.
            if (tokens.Next(nextToken))
                out.*option->Unsigned = ReadUnsigned(nextToken);
            break;
        case K::SignedNext:
            if (tokens.Next(nextToken))
                out.*option->Signed = ReadSigned(nextToken);
            break;
        }
    }
}

// The minimum check runs first. If currentMaximum is below 24, a request of 10 still returns 24,
// even though that is above currentMaximum.
int32_t LimitMaxBlurRadiusSize(int32_t requested, int32_t currentMaximum)
{
    constexpr const char* Prefix = "Requsted maximum blur size ";
    // The unsigned view is used both in the warnings and in the upper-bound test.
    const uint32_t shown = static_cast<uint32_t>(requested);
    if (requested >= 0 && requested < MinimumBlurRadiusSize) {
        Logging::LibraryLogger::LogParts(Logging::Warning, Prefix, shown,
                                         " is invalid.Cannot set maximum blur size lower than ",
                                         static_cast<uint32_t>(MinimumBlurRadiusSize), "!");
        // Example: requested 10 logs a warning and returns 24.
        return MinimumBlurRadiusSize;
    }
    // A negative request counts as a very large unsigned number.
    if (shown > static_cast<uint32_t>(currentMaximum)) {
        Logging::LibraryLogger::LogParts(Logging::Warning, Prefix, shown,
                                         " is invalid.Cannot set maximum blur size bigger than ",
                                         static_cast<uint32_t>(currentMaximum), "!");
        // Example: with currentMaximum 94, requested 200 returns 94, and so does -5 (shown as
        // 4294967291).
        return currentMaximum;
    }
    // Requests in [24, currentMaximum] pass through unchanged.
    return requested;
}

} // namespace mirzel
