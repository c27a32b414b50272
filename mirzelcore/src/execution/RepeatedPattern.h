#pragma once

#include "geometry/FrameGeometry.h"
#include "memory/ThreadScratchArena.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

// Tiles of an image region over a rectangle, for regions the sampler cannot
// repeat (part of a larger texture).

namespace mirzel {

inline constexpr uint32_t PatternEdgeTop = 1;
inline constexpr uint32_t PatternEdgeLeft = 2;
inline constexpr uint32_t PatternEdgeBottom = 4;
inline constexpr uint32_t PatternEdgeRight = 8;

// Quads one pattern may append: what a scratch block holds.
inline constexpr uint32_t PatternQuadRoom = uint32_t(ThreadScratchArena::DefaultBlockSize / sizeof(TexturedQuad));

struct PatternRequest {
    uint32_t EdgeMask = 15;
    int32_t AddressU = 0, AddressV = 0; // 2 = clamp: one tile on that axis
    Rect Destination{};
    bool HasSource = false;
    Rect Source{}; // texture pixels
    bool HasOrigin = false;
    float OriginX = 0.0f, OriginY = 0.0f; // the texel drawn at the destination's corner
    float TextureWidth = 1.0f, TextureHeight = 1.0f;
    float ScaleX = 1.0f, ScaleY = 1.0f;
    float UvScaleX = 1.0f, UvScaleY = 1.0f;
};

// Appends full tiles column by column, the trailing column, row and corner,
// then the leading pieces an origin leaves, each with its border edges ANDed
// with the request's mask. A tile side that is not a positive finite number
// draws nothing; quads past `quadRoom` are cut (reported). True when at least
// one quad was appended.
bool DrawRepeatedPattern(FrameGeometry& lists, const PatternRequest& request, uint32_t quadRoom = PatternQuadRoom);

} // namespace mirzel
