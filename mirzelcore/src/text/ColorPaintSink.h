#pragma once

#include "math/ChannelColor.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

class Path;

// Where the drawing walk of a colour glyph sends its work. Every call takes
// the sink's context first. Geometry arrives transformed (every matrix is the
// identity). The sink owns the reference of every path it receives and
// releases it when done. Gradient colours are premultiplied, solid colours
// are not; extend is 0 pad, 1 repeat, 2 reflect.
struct ColorPaintSink {
    void (*FillPath)(void* context, Path* path, const Matrix4& matrix, const ChannelColor& color);
    void (*FillClip)(void* context, const Matrix4& matrix, const ChannelColor& color);
    void (*PushClip)(void* context, Path* path, const Matrix4& matrix);
    void (*ResetClips)(void* context);
    void (*FillLinearGradient)(void* context, const Vec2* points, const ChannelColor* colors, const float* offsets,
                               uint32_t count, uint32_t extend, const Matrix4& matrix);
    void (*FillSweepGradient)(void* context, Vec2 center, float smallerAngle, float largerAngle, const ChannelColor* colors,
                              const float* offsets, uint32_t count, uint32_t extend, const Matrix4& matrix);
    void (*FillRadialGradient)(void* context, Vec2 endCenter, Vec2 startCenter, float endRadius, float startRadius,
                               const ChannelColor* colors, const float* offsets, uint32_t count, uint32_t extend,
                               const Matrix4& matrix);
    void (*PushLayer)(void* context);
    void (*PopLayerComposite)(void* context, uint32_t compositeOperator);
    void (*PopLayerBlend)(void* context, uint32_t blendMode);
};

} // namespace mirzel
