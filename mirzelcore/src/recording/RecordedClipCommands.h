/*
 * Defines the packed byte layouts of clip, scissor and transform records. Each record begins with
 * a one-byte tag equal to its Id, and zero-initialised padding arrays bring every record to a
 * multiple of 16 bytes (16 to 80). Records stored back to back therefore keep 16-byte starts, and
 * copies of equal records give equal bytes. The field checks at the end fix each offset at build
 * time.
 */
#pragma once

#include "recording/RecordFieldTypes.h"

// Clips, the scissor and the transform: formed when the state changes and
// written just before the next draw. Layout conventions as in
// RecordedShapeCommands.h. ClipValue is the caller's clip value.

namespace mirzel {

#pragma pack(push, 1)

struct ClipRectCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ClipRectCommand;
    RecordedCommandType Type = Id;
    // Puts Rect at offset 4; the record is 32 bytes.
    uint8_t Padding1[3] = {};
    RecordedRect Rect;
    int32_t ClipValue = 0;
    int32_t EdgeFlags = 0;
};

struct ResetClipCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ResetClipCommand;
    RecordedCommandType Type = Id;
    // The whole record is the tag plus padding: 16 bytes.
    uint8_t Padding1[15] = {};
};

struct ClipQuadCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ClipQuadCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    RecordedPoint Points[4];
    int32_t ClipValue = 0;
    int32_t EdgeFlags = 0;
    // Tail padding brings four 12-byte points plus the flags to 64 bytes.
    uint8_t Padding60[4] = {};
};

struct ClipRoundedRectCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ClipRoundedRectCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    RecordedRect Rect;
    // The record ends at 48 bytes.
    RecordedCornerRadii Radii; // as the caller gave them, unclamped
    int32_t ClipValue = 0;
    uint8_t Padding44[4] = {};
};

struct ClipCircleCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ClipCircleCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    RecordedCircle Circle;
    int32_t ClipValue = 0;
    // Eight bytes of tail padding make 32.
    uint8_t Padding24[8] = {};
};

struct ClipImageCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ClipImageCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t ImageId = -1; // -1 none
    RecordedRect ImageRegion;
    RecordedRect Target;
    int32_t ClipValue = 0;
    // Pads the 52 used bytes to 64.
    uint8_t Padding52[12] = {};
};

struct ClipImageExCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ClipImageExCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t ImageId = -1;
    RecordedRect ImageRegion;
    RecordedRect Target;
    RecordedFloat2 RepeatOrigin;
    RecordedFloat2 RepeatScale;
    int32_t ClipValue = 0;
    // Pads the 68 used bytes to 80.
    uint8_t Padding68[12] = {};
};

// PathIndex indexes the recording buffer's path references, which are
// in-memory addresses of Path objects: the index is meaningful only together
// with that buffer's list, and a reader of a stored stream must check it
// against the paths it rebuilt before using it.
struct ClipPathCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ClipPathCommand;
    RecordedCommandType Type = Id;
    // Takes the byte that other records leave as padding.
    uint8_t PathFlag = 1; // always 1
    uint8_t Padding2[2] = {};
    int32_t ClipValue = 0;
    int32_t EdgeFlags = 0;
    // Places PathIndex at offset 16, which is 8-byte aligned whenever the record starts 16-byte
    // aligned.
    uint8_t Padding12[4] = {};
    uint64_t PathIndex = 0;
    // The record ends at 32 bytes.
    RecordedFloat2 TessellationScale;
};

// The scissor in untransformed device coordinates.
struct ClipRectWithScissorsCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::ClipRectWithScissorsCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    RecordedRect Scissor;
    int32_t EdgeFlags = 0;
    // Pads 28 bytes to 32.
    uint8_t Padding28[4] = {};
};

// Replaces the transform of every following record of the stream.
struct SetTransformCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::SetTransformCommand;
    RecordedCommandType Type = Id;
    // Fifteen bytes place the matrix at offset 16; the record is 80 bytes.
    uint8_t Padding1[15] = {};
    RecordedMatrix Matrix;
};

#pragma pack(pop)

// Each Padding1 check at offset 1 also confirms that the type tag takes exactly one byte.
MIRZEL_RECORD_FIELD(ClipRectCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(ClipRectCommand, Rect, 4);
MIRZEL_RECORD_FIELD(ClipRectCommand, ClipValue, 24);
MIRZEL_RECORD_FIELD(ClipRectCommand, EdgeFlags, 28);

MIRZEL_RECORD_FIELD(ResetClipCommand, Padding1, 1);

MIRZEL_RECORD_FIELD(ClipQuadCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(ClipQuadCommand, Points, 4);
MIRZEL_RECORD_FIELD(ClipQuadCommand, ClipValue, 52);
MIRZEL_RECORD_FIELD(ClipQuadCommand, EdgeFlags, 56);
MIRZEL_RECORD_FIELD(ClipQuadCommand, Padding60, 60);

MIRZEL_RECORD_FIELD(ClipRoundedRectCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(ClipRoundedRectCommand, Rect, 4);
MIRZEL_RECORD_FIELD(ClipRoundedRectCommand, Radii, 24);
MIRZEL_RECORD_FIELD(ClipRoundedRectCommand, ClipValue, 40);
MIRZEL_RECORD_FIELD(ClipRoundedRectCommand, Padding44, 44);

MIRZEL_RECORD_FIELD(ClipCircleCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(ClipCircleCommand, Circle, 4);
MIRZEL_RECORD_FIELD(ClipCircleCommand, ClipValue, 20);
MIRZEL_RECORD_FIELD(ClipCircleCommand, Padding24, 24);

MIRZEL_RECORD_FIELD(ClipImageCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(ClipImageCommand, ImageId, 4);
MIRZEL_RECORD_FIELD(ClipImageCommand, ImageRegion, 8);
MIRZEL_RECORD_FIELD(ClipImageCommand, Target, 28);
MIRZEL_RECORD_FIELD(ClipImageCommand, ClipValue, 48);
MIRZEL_RECORD_FIELD(ClipImageCommand, Padding52, 52);

MIRZEL_RECORD_FIELD(ClipImageExCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(ClipImageExCommand, ImageId, 4);
MIRZEL_RECORD_FIELD(ClipImageExCommand, ImageRegion, 8);
MIRZEL_RECORD_FIELD(ClipImageExCommand, Target, 28);
MIRZEL_RECORD_FIELD(ClipImageExCommand, RepeatOrigin, 48);
MIRZEL_RECORD_FIELD(ClipImageExCommand, RepeatScale, 56);
MIRZEL_RECORD_FIELD(ClipImageExCommand, ClipValue, 64);
MIRZEL_RECORD_FIELD(ClipImageExCommand, Padding68, 68);

// PathFlag at offset 1 is the exception to the Padding1 pattern.
MIRZEL_RECORD_FIELD(ClipPathCommand, PathFlag, 1);
MIRZEL_RECORD_FIELD(ClipPathCommand, Padding2, 2);
MIRZEL_RECORD_FIELD(ClipPathCommand, ClipValue, 4);
MIRZEL_RECORD_FIELD(ClipPathCommand, EdgeFlags, 8);
MIRZEL_RECORD_FIELD(ClipPathCommand, Padding12, 12);
MIRZEL_RECORD_FIELD(ClipPathCommand, PathIndex, 16);
MIRZEL_RECORD_FIELD(ClipPathCommand, TessellationScale, 24);

MIRZEL_RECORD_FIELD(ClipRectWithScissorsCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(ClipRectWithScissorsCommand, Scissor, 4);
MIRZEL_RECORD_FIELD(ClipRectWithScissorsCommand, EdgeFlags, 24);
MIRZEL_RECORD_FIELD(ClipRectWithScissorsCommand, Padding28, 28);

MIRZEL_RECORD_FIELD(SetTransformCommand, Padding1, 1);
// The matrix's own 64-byte size is checked with the field types, so this record's layout depends
// on both checks.
MIRZEL_RECORD_FIELD(SetTransformCommand, Matrix, 16);

} // namespace mirzel
