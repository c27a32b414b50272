#pragma once

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

class Typeface;

// One request for drawing glyphs: what a text command asks of glyph
// loading and the run builder.
struct GlyphRunRequest {
    float X = 0.0f;
    float Y = 0.0f;
    float Depth = 0.0f;
    float Size = 0.0f;
    float Color[4] = {}; // c0 alpha
    const uint32_t* GlyphIds = nullptr;
    uint32_t GlyphCount = 0;
    Typeface* Font = nullptr;
    float OutlineColor[4] = {};
    float OutlineWidth = 0.0f; // outlined above 0
    const Vec2* Positions = nullptr; // one a glyph, or null
    int32_t Carried = 0;
    uint8_t PositionsGiven = 0;
    uint8_t ColorGlyphOverride = 0;
    int32_t DistanceFieldChoice = 2; // 1 always, 0 never, other: the typeface's
};

} // namespace mirzel
