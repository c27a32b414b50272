/*
 * Declares the fixed binary layouts of the fill, stroke, clear and shader-fill commands, one
 * packed struct per command, so a record can be copied byte for byte into or out of a recording.
 * Each struct starts with its type byte, which defaults from its static Id, so a
 * default-constructed record already identifies itself. The payload follows from offset 4 or 8.
 * The MIRZEL_RECORD_FIELD lines at the end tie every field to its stored offset, so a member's
 * type or order cannot change unless those lines change too. By those offsets every record comes
 * to a multiple of 16 bytes, for example 48 for a plain rectangle fill and 112 for the
 * repeated-shader fill.
 */
#pragma once

#include "recording/RecordFieldTypes.h"

// Filled and stroked shapes, clears and shader-filled rectangles.
//
// Every record is a packed plain struct whose bytes are the stored format:
// the type byte at offset 0, then the payload at the offsets asserted below.
// Members named PaddingN (N = offset) are bytes the format leaves without
// meaning; they stay zero so that equal recordings give equal bytes.

namespace mirzel {

#pragma pack(push, 1)

// Layout shared by FillRectCommand and FillHairlineRectCommand.
template <RecordedCommandType TypeId>
struct FillRectRecord {
    // The template parameter gives each alias its own Id while both share one field list, so
    // FillRectCommand and FillHairlineRectCommand differ only in the type byte.
    static constexpr RecordedCommandType Id = TypeId;
    // Type is one byte wide, as Padding1 sits at offset 1; the three padding bytes bring PaintKind
    // to offset 4.
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    // RecordedRect takes 20 bytes here (offsets 8 to 28) and RecordedColor takes 16 (28 to 44), so
    // PaintExtra ends the record at 48 bytes.
    RecordedRect Rect;
    RecordedColor Color;
    int32_t PaintExtra = 0;
};
using FillRectCommand = FillRectRecord<RecordedCommandType::FillRectCommand>;
using FillHairlineRectCommand = FillRectRecord<RecordedCommandType::FillHairlineRectCommand>;

struct FillCircleCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::FillCircleCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    // RecordedCircle is 16 bytes (offsets 8 to 24), four bytes shorter than a rectangle, so Color
    // sits at 24 instead of 28.
    RecordedCircle Circle;
    RecordedColor Color;
    // Pads the record from 40 to 48 bytes, the same size as the rectangle fill.
    uint8_t Padding40[8] = {};
};

struct FillRoundedRectCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::FillRoundedRectCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    RecordedRect Rect;
    RecordedColor Color;
    // The radii span offsets 44 to 60; the trailing four bytes make the record 64.
    RecordedCornerRadii Radii; // clamped to the rectangle
    uint8_t Padding60[4] = {};
};

struct FillEllipseCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::FillEllipseCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    // Bounds sits where Rect does in the rectangle records. This fill has no PaintExtra, so four
    // zero bytes take its place and the size stays 48.
    RecordedRect Bounds;
    RecordedColor Color;
    uint8_t Padding44[4] = {};
};

struct FillQuadCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::FillQuadCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    // Four points of 12 bytes each fill offsets 8 to 56.
    RecordedPoint Points[4];
    RecordedColor Color;
    // PaintExtra sits at 72 here rather than 44, because the points take 48 bytes where the
    // rectangle records use 20; QuadOption then ends the record at 80.
    int32_t PaintExtra = 0;
    int32_t QuadOption = 0; // passed through for the reader
};

struct ClearCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ClearCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    // There is no PaintKind in this record, so Color follows the type padding directly at offset
    // 4.
    RecordedColor Color;
    uint8_t ResetClip = 0; // 1 when the clear also resets clipping
    // Eleven bytes bring the record from 21 to 32.
    uint8_t Padding21[11] = {};
};

struct StrokeRectCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::StrokeRectCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    RecordedRect Rect;
    // In the stroked rectangle and ellipse the width comes before the color (28 and 32). The
    // rounded-rectangle stroke puts the width last, at 60, so a reader must follow each struct's
    // own offsets rather than one shared pattern.
    float StrokeWidth = 0.0f;
    RecordedColor Color;
};

struct StrokeCircleCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::StrokeCircleCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    RecordedCircle Circle;
    // After the 16-byte circle the width lands at 24 and the color at 28, so four padding bytes
    // end the record at 48.
    float StrokeWidth = 0.0f;
    RecordedColor Color;
    uint8_t Padding44[4] = {};
};

struct StrokeRoundedRectCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::StrokeRoundedRectCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    RecordedRect Rect;
    RecordedColor Color;
    RecordedCornerRadii Radii; // clamped to the rectangle
    // Placed after the radii at offset 60, which makes this the only stroke record whose color
    // precedes its width; the record is 64 bytes.
    float StrokeWidth = 0.0f;
};

struct StrokeEllipseCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::StrokeEllipseCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    RecordedRect Bounds;
    float StrokeWidth = 0.0f;
    RecordedColor Color;
};

// ShaderReference is the address of a Shader that the recording buffer holds
// a counted reference to. It is valid only in memory while that buffer
// lives: a record read from a file carries a capture index there, and no
// reader may dereference the stored value before mapping it back.
struct FillRectWithShaderCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::FillRectWithShaderCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    RecordedRect Rect;
    // One byte of alpha. The three padding bytes that follow put ShaderReference on an 8-byte
    // boundary at offset 32.
    uint8_t Alpha = 0;
    uint8_t Padding29[3] = {};
    uint64_t ShaderReference = 0; // in-memory address, see above
    // Defaults to -1, unlike the zero defaults of the other fields.
    int32_t MaskImageId = -1;
    // Four floats at offsets 44 to 60.
    float MaskValue[4] = {};
    // Ends the base layout at 64 bytes; the repeated-shader record below carries this same prefix.
    int32_t PaintExtra = 0;
};

// As FillRectWithShaderCommand (same in-memory shader reference), plus the
// pattern that the reader tiles the shader with.
struct FillRectWithRepeatedShaderCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::FillRectWithRepeatedShaderCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    RecordedRect Rect;
    uint8_t Alpha = 0;
    uint8_t Padding29[3] = {};
    uint64_t ShaderReference = 0; // in-memory address, see FillRectWithShaderCommand
    int32_t MaskImageId = -1;
    float MaskValue[4] = {};
    int32_t PaintExtra = 0;
    // From offset 64 the repeated variant appends its pattern data: a float pair, a 20-byte
    // rectangle at 72, two more pairs at 92 and 100, and PatternOption at 108, for 112 bytes in
    // all.
    RecordedFloat2 PatternValueA;
    RecordedRect PatternRect;
    RecordedFloat2 PatternValueB;
    RecordedFloat2 PatternValueC;
    int32_t PatternOption = 0;
};

#pragma pack(pop)

// Each line names a member and its byte offset within the record. The type byte at offset 0 is not
// listed.
MIRZEL_RECORD_FIELD(FillRectCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(FillRectCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(FillRectCommand, Rect, 8);
MIRZEL_RECORD_FIELD(FillRectCommand, Color, 28);
MIRZEL_RECORD_FIELD(FillRectCommand, PaintExtra, 44);

// The hairline alias repeats the rectangle offsets because it is the same template, instantiated
// with a different Id.
MIRZEL_RECORD_FIELD(FillHairlineRectCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(FillHairlineRectCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(FillHairlineRectCommand, Rect, 8);
MIRZEL_RECORD_FIELD(FillHairlineRectCommand, Color, 28);
MIRZEL_RECORD_FIELD(FillHairlineRectCommand, PaintExtra, 44);

MIRZEL_RECORD_FIELD(FillCircleCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(FillCircleCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(FillCircleCommand, Circle, 8);
MIRZEL_RECORD_FIELD(FillCircleCommand, Color, 24);
MIRZEL_RECORD_FIELD(FillCircleCommand, Padding40, 40);

MIRZEL_RECORD_FIELD(FillRoundedRectCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(FillRoundedRectCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(FillRoundedRectCommand, Rect, 8);
MIRZEL_RECORD_FIELD(FillRoundedRectCommand, Color, 28);
MIRZEL_RECORD_FIELD(FillRoundedRectCommand, Radii, 44);
MIRZEL_RECORD_FIELD(FillRoundedRectCommand, Padding60, 60);

MIRZEL_RECORD_FIELD(FillEllipseCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(FillEllipseCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(FillEllipseCommand, Bounds, 8);
MIRZEL_RECORD_FIELD(FillEllipseCommand, Color, 28);
MIRZEL_RECORD_FIELD(FillEllipseCommand, Padding44, 44);

MIRZEL_RECORD_FIELD(FillQuadCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(FillQuadCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(FillQuadCommand, Points, 8);
MIRZEL_RECORD_FIELD(FillQuadCommand, Color, 56);
MIRZEL_RECORD_FIELD(FillQuadCommand, PaintExtra, 72);
MIRZEL_RECORD_FIELD(FillQuadCommand, QuadOption, 76);

MIRZEL_RECORD_FIELD(ClearCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(ClearCommand, Color, 4);
MIRZEL_RECORD_FIELD(ClearCommand, ResetClip, 20);
MIRZEL_RECORD_FIELD(ClearCommand, Padding21, 21);

MIRZEL_RECORD_FIELD(StrokeRectCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(StrokeRectCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(StrokeRectCommand, Rect, 8);
MIRZEL_RECORD_FIELD(StrokeRectCommand, StrokeWidth, 28);
MIRZEL_RECORD_FIELD(StrokeRectCommand, Color, 32);

MIRZEL_RECORD_FIELD(StrokeCircleCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(StrokeCircleCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(StrokeCircleCommand, Circle, 8);
MIRZEL_RECORD_FIELD(StrokeCircleCommand, StrokeWidth, 24);
MIRZEL_RECORD_FIELD(StrokeCircleCommand, Color, 28);
MIRZEL_RECORD_FIELD(StrokeCircleCommand, Padding44, 44);

MIRZEL_RECORD_FIELD(StrokeRoundedRectCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(StrokeRoundedRectCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(StrokeRoundedRectCommand, Rect, 8);
MIRZEL_RECORD_FIELD(StrokeRoundedRectCommand, Color, 28);
MIRZEL_RECORD_FIELD(StrokeRoundedRectCommand, Radii, 44);
MIRZEL_RECORD_FIELD(StrokeRoundedRectCommand, StrokeWidth, 60);

MIRZEL_RECORD_FIELD(StrokeEllipseCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(StrokeEllipseCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(StrokeEllipseCommand, Bounds, 8);
MIRZEL_RECORD_FIELD(StrokeEllipseCommand, StrokeWidth, 28);
MIRZEL_RECORD_FIELD(StrokeEllipseCommand, Color, 32);

MIRZEL_RECORD_FIELD(FillRectWithShaderCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(FillRectWithShaderCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(FillRectWithShaderCommand, Rect, 8);
MIRZEL_RECORD_FIELD(FillRectWithShaderCommand, Alpha, 28);
MIRZEL_RECORD_FIELD(FillRectWithShaderCommand, Padding29, 29);
MIRZEL_RECORD_FIELD(FillRectWithShaderCommand, ShaderReference, 32);
MIRZEL_RECORD_FIELD(FillRectWithShaderCommand, MaskImageId, 40);
MIRZEL_RECORD_FIELD(FillRectWithShaderCommand, MaskValue, 44);
MIRZEL_RECORD_FIELD(FillRectWithShaderCommand, PaintExtra, 60);

// The first nine offsets match FillRectWithShaderCommand one for one, so the first 64 bytes of the
// two records are laid out identically.
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, Rect, 8);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, Alpha, 28);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, Padding29, 29);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, ShaderReference, 32);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, MaskImageId, 40);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, MaskValue, 44);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, PaintExtra, 60);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, PatternValueA, 64);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, PatternRect, 72);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, PatternValueB, 92);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, PatternValueC, 100);
MIRZEL_RECORD_FIELD(FillRectWithRepeatedShaderCommand, PatternOption, 108);

} // namespace mirzel
