#pragma once

#include <cstdint>

namespace mirzel {

// StyleFlags: italic in bit 0, then one bit per weight name; regular weight
// has no bit. Several weight bits may be set (FreeType's bold flag gives
// Bold even when the style name says Black); the highest one decides.
namespace StyleFlag {
inline constexpr uint32_t Italic = 1;
inline constexpr uint32_t Thin = 4;
inline constexpr uint32_t ExtraLight = 8;
inline constexpr uint32_t Light = 16;
inline constexpr uint32_t SemiLight = 32;
inline constexpr uint32_t Book = 64;
inline constexpr uint32_t Medium = 128;
inline constexpr uint32_t SemiBold = 256;
inline constexpr uint32_t Bold = 512;
inline constexpr uint32_t ExtraBold = 1024;
inline constexpr uint32_t Black = 2048;
inline constexpr uint32_t ExtraBlack = 4096;
} // namespace StyleFlag

// The style bits of a lower-cased style name: italic when the name has at
// least six characters and contains "italic", ORed with the weight of a name
// that equals one of the weight words exactly.
uint32_t ParseStyleWeightFlags(const char* lowerCasedName);

// The CSS weight of the highest weight bit (bits 0 and 1 ignored); 400 with none.
uint32_t WeightForStyleFlags(uint32_t flags);

// The style bits of a FreeType face: its italic and bold flags plus the bits
// of its style name (lower-cased here).
uint32_t StyleFlagsOfFace(long freeTypeStyleFlags, const char* styleName);

// ASCII lower-casing into `out` (at most `capacity` - 1 bytes, zero-terminated).
void LowerCaseAscii(const char* text, char* out, uint32_t capacity);

} // namespace mirzel
