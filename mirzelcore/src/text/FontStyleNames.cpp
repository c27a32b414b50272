/*
 * Turns FreeType style flags and style names into the library's style bits, and style bits back
 * into a CSS weight. StyleFlagsOfFace lower-cases the name through LowerCaseAscii into a 256-byte
 * buffer, matches it against the weight table with ParseStyleWeightFlags, and ORs in the face's
 * italic and bold flags.
 */
#include "text/FontStyleNames.h"

#include <bit>
#include <cstring>
#include <string_view>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace mirzel {
namespace {

struct WeightName {
    std::string_view Name;
    uint32_t Flags;
};

constexpr WeightName WeightNames[] = {
    {"thin", StyleFlag::Thin},           {"extralight", StyleFlag::ExtraLight}, {"ultralight", StyleFlag::ExtraLight},
    {"light", StyleFlag::Light},         {"semilight", StyleFlag::SemiLight},   {"demilight", StyleFlag::SemiLight},
    {"book", StyleFlag::Book},           {"normal", 0},                         {"regular", 0},
    {"medium", StyleFlag::Medium},       {"demibold", StyleFlag::SemiBold},     {"semibold", StyleFlag::SemiBold},
    {"demi", StyleFlag::SemiBold},       {"bold", StyleFlag::Bold},             {"extrabold", StyleFlag::ExtraBold},
    {"ultrabold", StyleFlag::ExtraBold}, {"superbold", StyleFlag::ExtraBold},   {"black", StyleFlag::Black},
    {"heavy", StyleFlag::Black},         {"extrablack", StyleFlag::ExtraBlack}, {"ultrablack", StyleFlag::ExtraBlack},
    {"superblack", StyleFlag::ExtraBlack},
};
// Guards the row count of the table when names are added or removed.
static_assert(std::size(WeightNames) == 22);

// Indexed by the bit length of the weight bits.
constexpr uint32_t Weights[] = {400, 0, 0, 100, 200, 300, 350, 380, 500, 600, 700, 800, 900, 950};

} // namespace

uint32_t ParseStyleWeightFlags(const char* lowerCasedName)
{
    const std::string_view name = lowerCasedName ? lowerCasedName : "";
    // Only a name equal to a weight word gets that word's bit, so "bold" gives Bold, while "bold
    // italic" equals no word and gives Italic alone.
    const uint32_t italic = name.size() >= 6 && name.find("italic") != std::string_view::npos ? StyleFlag::Italic : 0;
    for (const WeightName& entry : WeightNames) {
        if (entry.Name == name)
            return italic | entry.Flags;
    }
    return italic;
}

uint32_t WeightForStyleFlags(uint32_t flags)
{
    // Bits 0 and 1 are masked off. Bold (512) has bit width 10 and maps to 700, and Bold together
    // with Black has width 12 and gives 900. Any width past the table end uses its last weight.
    const uint32_t length = static_cast<uint32_t>(std::bit_width(flags & ~3u));
    return length < std::size(Weights) ? Weights[length] : Weights[std::size(Weights) - 1];
}

uint32_t StyleFlagsOfFace(long freeTypeStyleFlags, const char* styleName)
{
    uint32_t flags = 0;
    if (freeTypeStyleFlags & FT_STYLE_FLAG_ITALIC)
        flags |= StyleFlag::Italic;
    if (freeTypeStyleFlags & FT_STYLE_FLAG_BOLD)
        flags |= StyleFlag::Bold;
    if (styleName) {
        // Names longer than 255 characters are cut before matching.
        char lower[256];
        LowerCaseAscii(styleName, lower, sizeof lower);
        flags |= ParseStyleWeightFlags(lower);
    }
    return flags;
}

void LowerCaseAscii(const char* text, char* out, uint32_t capacity)
{
    if (capacity == 0)
        return;
    uint32_t i = 0;
    for (; text && text[i] && i + 1 < capacity; ++i) {
        const char c = text[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[i] = '\0';
}

} // namespace mirzel
