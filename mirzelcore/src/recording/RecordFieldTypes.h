#pragma once

#include "math/Rect.h"
#include "recording/RecordedCommandType.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Field values as they are stored inside recorded commands. Packed to byte
// alignment like the records themselves, so a record may be read from any
// address and a field never takes padding of its own.

// The stored format is little-endian; records are copied to and from files
// byte for byte.
static_assert(std::endian::native == std::endian::little);

namespace mirzel {

#pragma pack(push, 1)

// z is the depth used when the rectangle is transformed.
struct RecordedRect {
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    float Width = 0.0f;
    float Height = 0.0f;
};

inline RecordedRect ToRecorded(const Rect& r)
{
    return RecordedRect{r.X, r.Y, r.Z, r.Width, r.Height};
}

inline Rect FromRecorded(const RecordedRect& r)
{
    return Rect{r.X, r.Y, r.Z, r.Width, r.Height};
}

struct RecordedCircle {
    float CenterX = 0.0f;
    float CenterY = 0.0f;
    float Z = 0.0f;
    float Radius = 0.0f;
};

struct RecordedPoint {
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
};

// Alpha first, then the colour channels from the last: readers that take the
// words in reverse record order get red, green, blue, alpha. Writers store the
// caller's alpha times the buffer's implicit opacity.
struct RecordedColor {
    float Alpha = 0.0f;
    float Blue = 0.0f;
    float Green = 0.0f;
    float Red = 0.0f;
};

struct RecordedCornerRadii {
    float TopLeft = 0.0f;
    float TopRight = 0.0f;
    float BottomRight = 0.0f;
    float BottomLeft = 0.0f;
};

// 4x4 in row order, applied to column vectors: translation in elements 3, 7 and 11.
struct RecordedMatrix {
    float Elements[16] = {};
};

// A pair of floats passed through as the caller gave them (repeat origin, scale, ...).
struct RecordedFloat2 {
    float X = 0.0f;
    float Y = 0.0f;
};

#pragma pack(pop)

// One check per stored field, so a layout change fails the build at the field that moved.
#define MIRZEL_RECORD_FIELD(Record, Field, Offset) \
    static_assert(offsetof(Record, Field) == (Offset), #Record "::" #Field " must be at offset " #Offset)

static_assert(sizeof(RecordedRect) == 20);
MIRZEL_RECORD_FIELD(RecordedRect, X, 0);
MIRZEL_RECORD_FIELD(RecordedRect, Y, 4);
MIRZEL_RECORD_FIELD(RecordedRect, Z, 8);
MIRZEL_RECORD_FIELD(RecordedRect, Width, 12);
MIRZEL_RECORD_FIELD(RecordedRect, Height, 16);
static_assert(sizeof(RecordedCircle) == 16);
MIRZEL_RECORD_FIELD(RecordedCircle, CenterX, 0);
MIRZEL_RECORD_FIELD(RecordedCircle, CenterY, 4);
MIRZEL_RECORD_FIELD(RecordedCircle, Z, 8);
MIRZEL_RECORD_FIELD(RecordedCircle, Radius, 12);
static_assert(sizeof(RecordedPoint) == 12);
MIRZEL_RECORD_FIELD(RecordedPoint, X, 0);
MIRZEL_RECORD_FIELD(RecordedPoint, Y, 4);
MIRZEL_RECORD_FIELD(RecordedPoint, Z, 8);
static_assert(sizeof(RecordedColor) == 16);
MIRZEL_RECORD_FIELD(RecordedColor, Alpha, 0);
MIRZEL_RECORD_FIELD(RecordedColor, Blue, 4);
MIRZEL_RECORD_FIELD(RecordedColor, Green, 8);
MIRZEL_RECORD_FIELD(RecordedColor, Red, 12);
static_assert(sizeof(RecordedCornerRadii) == 16);
MIRZEL_RECORD_FIELD(RecordedCornerRadii, TopLeft, 0);
MIRZEL_RECORD_FIELD(RecordedCornerRadii, TopRight, 4);
MIRZEL_RECORD_FIELD(RecordedCornerRadii, BottomRight, 8);
MIRZEL_RECORD_FIELD(RecordedCornerRadii, BottomLeft, 12);
static_assert(sizeof(RecordedFloat2) == 8);
MIRZEL_RECORD_FIELD(RecordedFloat2, X, 0);
MIRZEL_RECORD_FIELD(RecordedFloat2, Y, 4);
static_assert(sizeof(RecordedMatrix) == 64);
static_assert(std::is_trivially_copyable_v<RecordedRect> && std::is_trivially_copyable_v<RecordedCircle> &&
              std::is_trivially_copyable_v<RecordedPoint> && std::is_trivially_copyable_v<RecordedColor> &&
              std::is_trivially_copyable_v<RecordedCornerRadii> && std::is_trivially_copyable_v<RecordedMatrix> &&
              std::is_trivially_copyable_v<RecordedFloat2>);

} // namespace mirzel
