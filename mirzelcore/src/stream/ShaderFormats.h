#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The bytes the back ends' standard shaders read: the standard vertex, the
// word that ties a vertex to its per-draw data and the per-draw data entry.
// Any change here is a change of every shader.

namespace mirzel {

// VT_Standard: position, the item's CBIndices (read as four bytes) and four
// values whose meaning each geometry kind defines.
struct StandardVertex {
    float X, Y, Z;
    uint32_t CBIndices;
    float E[4];
};
static_assert(sizeof(StandardVertex) == 32);
static_assert(offsetof(StandardVertex, CBIndices) == 12);
static_assert(offsetof(StandardVertex, E) == 16);
static_assert(std::is_trivially_copyable_v<StandardVertex>);

// Pixel-shader branches selected by the top byte of CBIndices.
enum PixelShaderType : uint32_t {
    PS_FlatColor = 0,
    PS_FilledCircle = 1,
    PS_Ring = 2,
    PS_Image = 3,
    PS_FilledEllipse = 4,
    PS_StrokedEllipse = 5,
    PS_ImageColorMatrix = 7,
    PS_YUV = 9,
    PS_HairlineRect = 11,
    PS_YUVA = 12,
    PS_ImageCircle = 31,
    PS_ImageEllipse = 32,
    PS_RepeatedImageCircle = 33,
    PS_RepeatedImage = 34,
    PS_RepeatedImageEllipse = 35,
};

// CBIndices: bits 0-11 the vertex-stage block, bits 12-23 the item's draw-data
// entry (both in 16-byte units of their pages), bits 24-31 the pixel shader.
constexpr uint32_t MakeCBIndices(uint32_t vertexBlock, uint32_t entry, uint32_t pixelShader)
{
    return (vertexBlock & 0xFFFu) | (((entry & 0xFFFu) | (pixelShader << 12)) << 12);
}
constexpr uint32_t CBVertexBlock(uint32_t indices)
{
    return indices & 0xFFFu;
}
constexpr uint32_t CBEntry(uint32_t indices)
{
    return (indices >> 12) & 0xFFFu;
}
constexpr uint32_t CBPixelShader(uint32_t indices)
{
    return indices >> 24;
}

// One 32-byte per-item entry of a pixel-stage block.
struct DrawDataEntry {
    float Value[4];    // premultiplied colour, or the image options
    float Scalar;      // executor-defined (stroke width, opaque switch, ...)
    float BlockValue;  // the block's linear-mode word
    float ClipPresent; // 1.0 when the block starts with a clip record
    float HeaderRow;   // start of the block's data area, 16-byte units
};
static_assert(sizeof(DrawDataEntry) == 32);
static_assert(offsetof(DrawDataEntry, Scalar) == 16);
static_assert(offsetof(DrawDataEntry, BlockValue) == 20);
static_assert(offsetof(DrawDataEntry, ClipPresent) == 24);
static_assert(offsetof(DrawDataEntry, HeaderRow) == 28);
static_assert(std::is_trivially_copyable_v<DrawDataEntry>);

// The vertex-stage block: the state's transform, row after row.
inline constexpr uint32_t VertexBlockBytes = 64;

} // namespace mirzel
