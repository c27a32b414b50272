#pragma once

#include "math/ChannelColor.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

struct FT_COLR_Paint_;

namespace mirzel {

// The font tables' 16.16 fixed-point unit, and their angles' half turn.
inline constexpr float ColrFixedScale = 1.0f / 65536.0f;
inline constexpr float ColrPi = 3.1415927f;

// The matrix of a transform paint (formats 12, 14, 16, 24, 28) with the y
// axis flipped; the identity for any other format.
Matrix4 ColrPaintMatrix(const FT_COLR_Paint_& paint);

// FreeType's composite mode as the drawing passes' Porter-Duff operator.
uint32_t MapColrCompositeOperator(uint32_t mode);
// FreeType's composite mode as a blend mode; 17 when it is none.
uint32_t MapColrBlendMode(uint32_t mode);
inline constexpr uint32_t NoBlendMode = 17;
inline constexpr uint32_t SourceOverOperator = 3;

// Multiplies the colour's alpha by an F2Dot14 value.
ChannelColor ApplyColrAlpha(ChannelColor color, int32_t alpha);
// The last three components multiplied by the first.
ChannelColor PremultiplyColor(ChannelColor color);

// The set of paints a walk is inside of, to skip cycles: FreeType's pointer
// into the table plus its root-transform flag. Nodes come from the calling
// thread's scope arena and are dropped with it.
class ColrVisitSet {
public:
    bool Contains(const void* paint, uint8_t rootFlag) const;
    // False only when the arena fails.
    bool Insert(const void* paint, uint8_t rootFlag);
    void Erase(const void* paint, uint8_t rootFlag);

    // FNV-1a of the pointer's 8 bytes XOR FNV-1a of the flag byte.
    static uint64_t Hash(const void* paint, uint8_t rootFlag);

private:
    struct Node {
        const void* Paint;
        uint8_t Flag;
        Node* Next;
    };
    static constexpr uint32_t BucketCount = 64;
    Node* m_Buckets[BucketCount] = {};
    Node* m_Free = nullptr;
};

} // namespace mirzel
