/*
 * Packed record structs for the image draws in the command list, each laid out byte for byte as
 * the stored format holds it. Each opens with its type byte, uses zeroed padding arrays to keep
 * its 4-byte fields on 4-byte offsets, and ends with tail padding that brings its size up to the
 * list's size, a multiple of 16. RecordedCommands.h checks each size, Id and the Type offset of 0
 * against the list. The MIRZEL_RECORD_FIELD lines at the end give the byte offset of every other
 * field.
 */
#pragma once

#include "recording/RecordFieldTypes.h"

// Image draws. Layout conventions as in RecordedShapeCommands.h. Alpha is
// the low byte of the truncated caller's alpha x 255 x implicit opacity;
// repeat origins are clamped into the source rectangle by the writer.

namespace mirzel {

#pragma pack(push, 1)

// Record 12, 64 bytes, with no tail padding: Destination at 44 plus a 20-byte RecordedRect ends
// exactly at 64. PaintExtra sits before ImageId here, so ImageId is at 20, not at 16 as in the
// other records that have Alpha.
struct DrawImageCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawImageCommand;
    RecordedCommandType Type = Id;
    // Three zero bytes after the type byte put PaintKind, or ImageId where there is no PaintKind,
    // at offset 4; every record in this file starts this way.
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    uint8_t Alpha = 0;
    // Padding9 after the one-byte Alpha puts Sampling back on offset 12.
    uint8_t Padding9[3] = {};
    int32_t Sampling = 0;
    int32_t PaintExtra = 0;
    // Every image id field in this file defaults to -1, the value this file's own comments give
    // for none.
    int32_t ImageId = -1;
    RecordedRect Source;
    RecordedRect Destination;
};

// Record 33, 96 bytes: its fields end at 84 and Padding84 adds 12. PaintExtra moves after
// RepeatFlags to offset 80, leaving ImageId at 16; the Ex records below carry neither RepeatFlags
// nor PaintExtra.
struct DrawImageRepeatedCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawImageRepeatedCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    uint8_t Alpha = 0;
    uint8_t Padding9[3] = {};
    int32_t Sampling = 0;
    int32_t ImageId = -1;
    RecordedRect Source;
    RecordedRect Destination;
    RecordedFloat2 RepeatOrigin;
    RecordedFloat2 RepeatScale;
    int32_t RepeatFlags = 0; // passed through for the reader
    int32_t PaintExtra = 0;
    // Padding is zero-initialised, so a default-built record puts zeros rather than indeterminate
    // bytes into the stored stream.
    uint8_t Padding84[12] = {};
};

// Record 36, 80 bytes, with no Alpha byte: the four plane ids follow PaintKind at 8, 12, 16 and
// 20, Sampling moves after Destination to 64, and Padding68 fills 68 up to 80.
struct DrawYUVAImageCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawYUVAImageCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    int32_t ImageY = -1;
    int32_t ImageU = -1;
    int32_t ImageV = -1;
    int32_t ImageA = -1; // -1 none
    RecordedRect Source;
    RecordedRect Destination;
    int32_t Sampling = 0;
    uint8_t Padding68[12] = {};
};

// Record 49, 80 bytes: Radii takes the 16 bytes from 20 to 36, which shifts Source to 36 and
// Destination to 56, and Padding76 adds the last 4.
struct DrawImageRoundedCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawImageRoundedCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    uint8_t Alpha = 0;
    uint8_t Padding9[3] = {};
    int32_t Sampling = 0;
    int32_t ImageId = -1;
    RecordedCornerRadii Radii; // clamped to the destination
    RecordedRect Source;
    RecordedRect Destination;
    uint8_t Padding76[4] = {};
};

// DrawImageRoundedCommand's first 76 bytes, then the repeat pattern.
struct DrawImageRoundedExCommand {
    // Record 52, 96 bytes: RepeatOrigin and RepeatScale take 76 to 92, where the plain form has
    // its padding, and Padding92 pads the record to 96.
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawImageRoundedExCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    uint8_t Alpha = 0;
    uint8_t Padding9[3] = {};
    int32_t Sampling = 0;
    int32_t ImageId = -1;
    RecordedCornerRadii Radii;
    RecordedRect Source;
    RecordedRect Destination;
    RecordedFloat2 RepeatOrigin;
    RecordedFloat2 RepeatScale;
    uint8_t Padding92[4] = {};
};

// Record 50, 64 bytes: Destination is a 16-byte RecordedCircle from 40 to 56, and Padding56 fills
// the last 8.
struct DrawImageCircleCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawImageCircleCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    uint8_t Alpha = 0;
    uint8_t Padding9[3] = {};
    int32_t Sampling = 0;
    int32_t ImageId = -1;
    RecordedRect Source;
    RecordedCircle Destination;
    uint8_t Padding56[8] = {};
};

// DrawImageCircleCommand's first 56 bytes, then the repeat pattern.
struct DrawImageCircleExCommand {
    // Record 57, 80 bytes: the repeat pair takes the 16 bytes from 56 to 72 that Padding56 holds
    // in the plain form, and 8 more bytes bring the record to 80.
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawImageCircleExCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    uint8_t Alpha = 0;
    uint8_t Padding9[3] = {};
    int32_t Sampling = 0;
    int32_t ImageId = -1;
    RecordedRect Source;
    RecordedCircle Destination;
    RecordedFloat2 RepeatOrigin;
    RecordedFloat2 RepeatScale;
    uint8_t Padding72[8] = {};
};

// Record 51, 64 bytes, laid out like the circle form except that Destination is a 20-byte
// RecordedRect, so its fields end at 60 and only 4 padding bytes follow.
struct DrawImageEllipseCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawImageEllipseCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    uint8_t Alpha = 0;
    uint8_t Padding9[3] = {};
    int32_t Sampling = 0;
    int32_t ImageId = -1;
    RecordedRect Source;
    RecordedRect Destination; // the ellipse's bounds
    uint8_t Padding60[4] = {};
};

// DrawImageEllipseCommand's first 60 bytes, then the repeat pattern.
struct DrawImageEllipseExCommand {
    // Record 58, 80 bytes: RepeatOrigin at 60 and RepeatScale at 68 run up to 76, then 4 padding
    // bytes follow.
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawImageEllipseExCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    uint8_t Alpha = 0;
    uint8_t Padding9[3] = {};
    int32_t Sampling = 0;
    int32_t ImageId = -1;
    RecordedRect Source;
    RecordedRect Destination;
    RecordedFloat2 RepeatOrigin;
    RecordedFloat2 RepeatScale;
    uint8_t Padding76[4] = {};
};

// Record 53, 80 bytes, with no PaintKind, Alpha or Sampling: ImageId follows the type padding at
// 4, the two rectangles start at 8, and Padding68 fills the space after Flags.
struct DrawImageRectCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawImageRectCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t ImageId = -1; // -1 none
    RecordedRect Source;
    RecordedRect Destination;
    RecordedColor ColorValue = {1.0f, 0.0f, 0.0f, 0.0f}; // the stored format's default
    uint32_t Flags = 0;
    uint8_t Padding68[12] = {};
};

// Record 56, 48 bytes: Position is a 12-byte RecordedPoint from 8 to 20, ColorValue runs to 36 and
// Flags to 40, leaving 8 padding bytes.
struct DrawImageAtCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawImageAtCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t ImageId = -1; // -1 none
    RecordedPoint Position;
    RecordedColor ColorValue = {1.0f, 0.0f, 0.0f, 0.0f}; // the stored format's default
    uint32_t Flags = 0;
    uint8_t Padding40[8] = {};
};

#pragma pack(pop)

// The third argument of each line is the field's byte offset in the packed record, and it must
// match the member order and type sizes above: for example, Source at 24 plus a 20-byte
// RecordedRect gives Destination at 44. Type is left out because RecordedCommands.h checks its
// offset of 0.
MIRZEL_RECORD_FIELD(DrawImageCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawImageCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawImageCommand, Alpha, 8);
MIRZEL_RECORD_FIELD(DrawImageCommand, Padding9, 9);
MIRZEL_RECORD_FIELD(DrawImageCommand, Sampling, 12);
MIRZEL_RECORD_FIELD(DrawImageCommand, PaintExtra, 16);
MIRZEL_RECORD_FIELD(DrawImageCommand, ImageId, 20);
MIRZEL_RECORD_FIELD(DrawImageCommand, Source, 24);
MIRZEL_RECORD_FIELD(DrawImageCommand, Destination, 44);

// From 16 on these offsets differ from DrawImageCommand's, because ImageId comes before the
// rectangles and PaintExtra comes after RepeatFlags.
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, Alpha, 8);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, Padding9, 9);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, Sampling, 12);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, ImageId, 16);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, Source, 20);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, Destination, 40);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, RepeatOrigin, 60);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, RepeatScale, 68);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, RepeatFlags, 76);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, PaintExtra, 80);
MIRZEL_RECORD_FIELD(DrawImageRepeatedCommand, Padding84, 84);

// With no Alpha, offset 8 holds ImageY here.
MIRZEL_RECORD_FIELD(DrawYUVAImageCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawYUVAImageCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawYUVAImageCommand, ImageY, 8);
MIRZEL_RECORD_FIELD(DrawYUVAImageCommand, ImageU, 12);
MIRZEL_RECORD_FIELD(DrawYUVAImageCommand, ImageV, 16);
MIRZEL_RECORD_FIELD(DrawYUVAImageCommand, ImageA, 20);
MIRZEL_RECORD_FIELD(DrawYUVAImageCommand, Source, 24);
MIRZEL_RECORD_FIELD(DrawYUVAImageCommand, Destination, 44);
MIRZEL_RECORD_FIELD(DrawYUVAImageCommand, Sampling, 64);
MIRZEL_RECORD_FIELD(DrawYUVAImageCommand, Padding68, 68);

MIRZEL_RECORD_FIELD(DrawImageRoundedCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawImageRoundedCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawImageRoundedCommand, Alpha, 8);
MIRZEL_RECORD_FIELD(DrawImageRoundedCommand, Padding9, 9);
MIRZEL_RECORD_FIELD(DrawImageRoundedCommand, Sampling, 12);
MIRZEL_RECORD_FIELD(DrawImageRoundedCommand, ImageId, 16);
MIRZEL_RECORD_FIELD(DrawImageRoundedCommand, Radii, 20);
MIRZEL_RECORD_FIELD(DrawImageRoundedCommand, Source, 36);
MIRZEL_RECORD_FIELD(DrawImageRoundedCommand, Destination, 56);
MIRZEL_RECORD_FIELD(DrawImageRoundedCommand, Padding76, 76);

// The same offsets as DrawImageRoundedCommand up to 76, where the repeat fields take the place of
// its padding.
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, Alpha, 8);
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, Padding9, 9);
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, Sampling, 12);
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, ImageId, 16);
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, Radii, 20);
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, Source, 36);
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, Destination, 56);
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, RepeatOrigin, 76);
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, RepeatScale, 84);
MIRZEL_RECORD_FIELD(DrawImageRoundedExCommand, Padding92, 92);

MIRZEL_RECORD_FIELD(DrawImageCircleCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawImageCircleCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawImageCircleCommand, Alpha, 8);
MIRZEL_RECORD_FIELD(DrawImageCircleCommand, Padding9, 9);
MIRZEL_RECORD_FIELD(DrawImageCircleCommand, Sampling, 12);
MIRZEL_RECORD_FIELD(DrawImageCircleCommand, ImageId, 16);
MIRZEL_RECORD_FIELD(DrawImageCircleCommand, Source, 20);
MIRZEL_RECORD_FIELD(DrawImageCircleCommand, Destination, 40);
MIRZEL_RECORD_FIELD(DrawImageCircleCommand, Padding56, 56);

MIRZEL_RECORD_FIELD(DrawImageCircleExCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawImageCircleExCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawImageCircleExCommand, Alpha, 8);
MIRZEL_RECORD_FIELD(DrawImageCircleExCommand, Padding9, 9);
MIRZEL_RECORD_FIELD(DrawImageCircleExCommand, Sampling, 12);
MIRZEL_RECORD_FIELD(DrawImageCircleExCommand, ImageId, 16);
MIRZEL_RECORD_FIELD(DrawImageCircleExCommand, Source, 20);
MIRZEL_RECORD_FIELD(DrawImageCircleExCommand, Destination, 40);
MIRZEL_RECORD_FIELD(DrawImageCircleExCommand, RepeatOrigin, 56);
MIRZEL_RECORD_FIELD(DrawImageCircleExCommand, RepeatScale, 64);
MIRZEL_RECORD_FIELD(DrawImageCircleExCommand, Padding72, 72);

MIRZEL_RECORD_FIELD(DrawImageEllipseCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawImageEllipseCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawImageEllipseCommand, Alpha, 8);
MIRZEL_RECORD_FIELD(DrawImageEllipseCommand, Padding9, 9);
MIRZEL_RECORD_FIELD(DrawImageEllipseCommand, Sampling, 12);
MIRZEL_RECORD_FIELD(DrawImageEllipseCommand, ImageId, 16);
MIRZEL_RECORD_FIELD(DrawImageEllipseCommand, Source, 20);
MIRZEL_RECORD_FIELD(DrawImageEllipseCommand, Destination, 40);
MIRZEL_RECORD_FIELD(DrawImageEllipseCommand, Padding60, 60);

MIRZEL_RECORD_FIELD(DrawImageEllipseExCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawImageEllipseExCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawImageEllipseExCommand, Alpha, 8);
MIRZEL_RECORD_FIELD(DrawImageEllipseExCommand, Padding9, 9);
MIRZEL_RECORD_FIELD(DrawImageEllipseExCommand, Sampling, 12);
MIRZEL_RECORD_FIELD(DrawImageEllipseExCommand, ImageId, 16);
MIRZEL_RECORD_FIELD(DrawImageEllipseExCommand, Source, 20);
MIRZEL_RECORD_FIELD(DrawImageEllipseExCommand, Destination, 40);
MIRZEL_RECORD_FIELD(DrawImageEllipseExCommand, RepeatOrigin, 60);
MIRZEL_RECORD_FIELD(DrawImageEllipseExCommand, RepeatScale, 68);
MIRZEL_RECORD_FIELD(DrawImageEllipseExCommand, Padding76, 76);

MIRZEL_RECORD_FIELD(DrawImageRectCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawImageRectCommand, ImageId, 4);
MIRZEL_RECORD_FIELD(DrawImageRectCommand, Source, 8);
MIRZEL_RECORD_FIELD(DrawImageRectCommand, Destination, 28);
MIRZEL_RECORD_FIELD(DrawImageRectCommand, ColorValue, 48);
MIRZEL_RECORD_FIELD(DrawImageRectCommand, Flags, 64);
MIRZEL_RECORD_FIELD(DrawImageRectCommand, Padding68, 68);

// ColorValue at 20 follows from the 12-byte Position that starts at 8.
MIRZEL_RECORD_FIELD(DrawImageAtCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawImageAtCommand, ImageId, 4);
MIRZEL_RECORD_FIELD(DrawImageAtCommand, Position, 8);
MIRZEL_RECORD_FIELD(DrawImageAtCommand, ColorValue, 20);
MIRZEL_RECORD_FIELD(DrawImageAtCommand, Flags, 36);
MIRZEL_RECORD_FIELD(DrawImageAtCommand, Padding40, 40);

} // namespace mirzel
