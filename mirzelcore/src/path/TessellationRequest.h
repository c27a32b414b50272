#pragma once

#include <cstdint>

namespace mirzel {

// What to tessellate, kept with each cached tessellation. Widths and dash
// lengths are in path units; the scale turns them into device pixels.
struct TessellationRequest {
    static constexpr uint32_t FlagStroke = 2;
    static constexpr uint32_t FlagAntialiased = 4;
    static constexpr uint32_t FlagHairline = 8;

    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
    uint32_t Flags = 0;
    float StrokeWidth = 0.0f;
    float MiterLimit = 4.0f;
    int32_t LineJoin = 0; // 0 bevel, 1 miter, 2 round
    int32_t LineCap = 0;  // 0 butt, 1 round, 2 square
    int32_t FillRule = 1; // 0 even-odd, 1 non-zero; anything else fills nothing
    const float* DashValues = nullptr;
    uint32_t DashCount = 0;
    float DashOffset = 0.0f;
    uint8_t TessellationMode = 0; // 3 stencil-and-cover
};

} // namespace mirzel
