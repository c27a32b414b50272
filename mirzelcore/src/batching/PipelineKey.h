#pragma once

#include <cstdint>

namespace mirzel {

// The u32 pipeline key of a batch item: which table entry draws it, with
// which blend row, and (for clips) which stencil operation. Built by the
// pre-pass, decoded in DecodePipelineKey only.
namespace PipelineKeyField {
inline constexpr uint32_t IndexShift = 0;
inline constexpr uint32_t IndexMask = 0x7f;
inline constexpr uint32_t BlendShift = 7;
inline constexpr uint32_t BlendMask = 0xf;
inline constexpr uint32_t ClipShift = 11;
inline constexpr uint32_t ClipMask = 0x7;

inline constexpr uint32_t IndexBits = IndexMask << IndexShift;
inline constexpr uint32_t BlendBits = BlendMask << BlendShift;
inline constexpr uint32_t ClipBits = ClipMask << ClipShift;
static_assert((IndexBits & BlendBits) == 0 && (IndexBits & ClipBits) == 0 && (BlendBits & ClipBits) == 0);
static_assert((IndexBits | BlendBits | ClipBits) == 0x3fff, "the fields fill the low 14 bits");
} // namespace PipelineKeyField

// Blend field of a key that has no blend row: the clip value then selects
// the stencil operations.
inline constexpr uint32_t PipelineKeyNoBlend = 15;
// Clip field of every drawing key (its bit 13 is always set); with no blend
// row it is an invalid key.
inline constexpr uint32_t PipelineKeyDrawClip = 4;

struct PipelineKeyFields {
    uint32_t Index;
    uint32_t Blend;
    uint32_t Clip;
};

constexpr PipelineKeyFields DecodePipelineKey(uint32_t key)
{
    using namespace PipelineKeyField;
    return {(key >> IndexShift) & IndexMask, (key >> BlendShift) & BlendMask, (key >> ClipShift) & ClipMask};
}

constexpr uint32_t EncodePipelineKey(uint32_t index, uint32_t blend, uint32_t clip)
{
    using namespace PipelineKeyField;
    return ((index & IndexMask) << IndexShift) | ((blend & BlendMask) << BlendShift) | ((clip & ClipMask) << ClipShift);
}

// A drawing key: entry `index` with blend row `blend`.
constexpr uint32_t DrawPipelineKey(uint32_t index, uint32_t blend)
{
    return EncodePipelineKey(index, blend, PipelineKeyDrawClip);
}

// A clip key: entry `index`, no blend row, stencil by `clipValue`.
constexpr uint32_t ClipPipelineKey(uint32_t index, uint32_t clipValue)
{
    return EncodePipelineKey(index, PipelineKeyNoBlend, clipValue);
}

static_assert(DrawPipelineKey(0, 0) == 0x2000 && DrawPipelineKey(0, 3) == 0x2180 && DrawPipelineKey(7, 1) == 0x2087);
static_assert(ClipPipelineKey(9, 0) == 0x789 && DecodePipelineKey(ClipPipelineKey(9, 3)).Clip == 3);

} // namespace mirzel
