/*
 * Fills the shader mapping from a table of inclusive ranges, each giving the implemented type that
 * its members are drawn with.
 */
#include "common/ShaderMapping.h"

namespace mirzel {

namespace {
struct MappedRange {
    uint32_t First;
    uint32_t Last;
    uint32_t Implemented;
};

// The ranges do not overlap and together cover 0 to 83, so each entry is written once. Each
// implemented value maps to itself; for example, {16, 29, 29} writes 29 into entries 16 through
// 29.
constexpr MappedRange Ranges[] = {
    { 0, 0, 0 },    { 7, 7, 0 },    { 14, 15, 0 },  { 56, 56, 0 },  { 1, 6, 29 },   { 8, 8, 29 },   { 16, 29, 29 },
    { 49, 51, 29 }, { 57, 59, 29 }, { 72, 77, 29 }, { 9, 9, 9 },    { 12, 12, 9 },  { 10, 11, 30 }, { 30, 30, 30 },
    { 13, 13, 13 }, { 31, 31, 31 }, { 32, 46, 32 }, { 65, 70, 32 }, { 78, 83, 32 }, { 47, 48, 47 }, { 52, 52, 52 },
    { 53, 55, 53 }, { 60, 63, 60 }, { 64, 64, 64 }, { 71, 71, 71 },
};
} // namespace

void FillShaderMapping(uint32_t (&mapping)[ShaderTypeCount])
{
    for (const MappedRange& range : Ranges) {
        for (uint32_t type = range.First; type <= range.Last; ++type)
            mapping[type] = range.Implemented;
    }
}

} // namespace mirzel
