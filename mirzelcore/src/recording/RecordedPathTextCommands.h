#pragma once

#include "recording/RecordFieldTypes.h"

// Path fills and strokes, and text. Layout conventions as in
// RecordedShapeCommands.h.
//
// PathIndex indexes the recording buffer's path references, which are
// in-memory addresses of Path objects: the index means something only next
// to that buffer's list, and a reader of a stored stream must check it
// against the paths it rebuilt. Text offsets, glyph-data and dash indices
// likewise point into the buffer's own side lists.

namespace mirzel {

#pragma pack(push, 1)

struct FillPathCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::FillPathCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    RecordedColor Color;
    uint32_t PathFlag = 1; // always 1
    uint32_t FillRule = 0;
    uint64_t PathIndex = 0;
    RecordedFloat2 TessellationScale;
};

struct StrokePathCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::StrokePathCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    RecordedColor Color;
    int32_t LineJoin = 0;
    int32_t LineCap = 0;
    uint32_t FillRule = 0;
    float StrokeWidth = 0.0f;
    float MiterLimit = 0.0f;
    RecordedFloat2 TessellationScale;
    uint32_t PathFlag = 1; // always 1
    uint64_t PathIndex = 0;
    uint32_t DashCount = 0;
    float DashOffset = 0.0f;
    int32_t FirstDash = -1; // -1 when not dashed; count and offset are then 0
    uint8_t Padding76[4] = {};
};

// Position and size are already multiplied by the text scale.
struct DrawTextRunCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawTextRunCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    RecordedColor Color;
    float Size = 0.0f;
    int32_t TextEncoding = 0; // 1: four bytes per character
    int32_t StyleValue52 = 0; // the text style's value at offset 52
    uint64_t TextOffset = 0;  // into the buffer's text bytes
    uint64_t TextLength = 0;  // in bytes
    uint8_t HasGlyphData = 0;
    uint8_t StyleByte40 = 0; // the text style's byte at offset 40
    uint8_t Padding66[2] = {};
    uint32_t FirstGlyph = 0; // into the buffer's glyph data
    uint32_t GlyphCount = 0;
    int32_t StyleValue68 = 0; // the text style's value at offset 68
};

// DrawTextRunCommand's first 80 bytes (with 2 in the last of them), then the outline.
struct DrawTextCommand {
    static constexpr RecordedCommandType Id = RecordedCommandType::DrawTextCommand;
    RecordedCommandType Type = Id;
    uint8_t Padding1[3] = {};
    int32_t PaintKind = 0;
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    RecordedColor Color;
    float Size = 0.0f;
    int32_t TextEncoding = 0;
    int32_t StyleValue52 = 0;
    uint64_t TextOffset = 0;
    uint64_t TextLength = 0;
    uint8_t HasGlyphData = 0;
    uint8_t StyleByte40 = 0;
    uint8_t Padding66[2] = {};
    uint32_t FirstGlyph = 0;
    uint32_t GlyphCount = 0;
    int32_t TextKind = 2; // always 2
    RecordedColor OutlineColor;
    float OutlineWidth = 0.0f; // already multiplied by the text scale
    uint8_t Padding100[12] = {};
};

#pragma pack(pop)

MIRZEL_RECORD_FIELD(FillPathCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(FillPathCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(FillPathCommand, Color, 8);
MIRZEL_RECORD_FIELD(FillPathCommand, PathFlag, 24);
MIRZEL_RECORD_FIELD(FillPathCommand, FillRule, 28);
MIRZEL_RECORD_FIELD(FillPathCommand, PathIndex, 32);
MIRZEL_RECORD_FIELD(FillPathCommand, TessellationScale, 40);

MIRZEL_RECORD_FIELD(StrokePathCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(StrokePathCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(StrokePathCommand, Color, 8);
MIRZEL_RECORD_FIELD(StrokePathCommand, LineJoin, 24);
MIRZEL_RECORD_FIELD(StrokePathCommand, LineCap, 28);
MIRZEL_RECORD_FIELD(StrokePathCommand, FillRule, 32);
MIRZEL_RECORD_FIELD(StrokePathCommand, StrokeWidth, 36);
MIRZEL_RECORD_FIELD(StrokePathCommand, MiterLimit, 40);
MIRZEL_RECORD_FIELD(StrokePathCommand, TessellationScale, 44);
MIRZEL_RECORD_FIELD(StrokePathCommand, PathFlag, 52);
MIRZEL_RECORD_FIELD(StrokePathCommand, PathIndex, 56);
MIRZEL_RECORD_FIELD(StrokePathCommand, DashCount, 64);
MIRZEL_RECORD_FIELD(StrokePathCommand, DashOffset, 68);
MIRZEL_RECORD_FIELD(StrokePathCommand, FirstDash, 72);
MIRZEL_RECORD_FIELD(StrokePathCommand, Padding76, 76);

MIRZEL_RECORD_FIELD(DrawTextRunCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, X, 8);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, Y, 12);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, Z, 16);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, Color, 20);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, Size, 36);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, TextEncoding, 40);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, StyleValue52, 44);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, TextOffset, 48);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, TextLength, 56);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, HasGlyphData, 64);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, StyleByte40, 65);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, Padding66, 66);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, FirstGlyph, 68);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, GlyphCount, 72);
MIRZEL_RECORD_FIELD(DrawTextRunCommand, StyleValue68, 76);

MIRZEL_RECORD_FIELD(DrawTextCommand, Padding1, 1);
MIRZEL_RECORD_FIELD(DrawTextCommand, PaintKind, 4);
MIRZEL_RECORD_FIELD(DrawTextCommand, X, 8);
MIRZEL_RECORD_FIELD(DrawTextCommand, Y, 12);
MIRZEL_RECORD_FIELD(DrawTextCommand, Z, 16);
MIRZEL_RECORD_FIELD(DrawTextCommand, Color, 20);
MIRZEL_RECORD_FIELD(DrawTextCommand, Size, 36);
MIRZEL_RECORD_FIELD(DrawTextCommand, TextEncoding, 40);
MIRZEL_RECORD_FIELD(DrawTextCommand, StyleValue52, 44);
MIRZEL_RECORD_FIELD(DrawTextCommand, TextOffset, 48);
MIRZEL_RECORD_FIELD(DrawTextCommand, TextLength, 56);
MIRZEL_RECORD_FIELD(DrawTextCommand, HasGlyphData, 64);
MIRZEL_RECORD_FIELD(DrawTextCommand, StyleByte40, 65);
MIRZEL_RECORD_FIELD(DrawTextCommand, Padding66, 66);
MIRZEL_RECORD_FIELD(DrawTextCommand, FirstGlyph, 68);
MIRZEL_RECORD_FIELD(DrawTextCommand, GlyphCount, 72);
MIRZEL_RECORD_FIELD(DrawTextCommand, TextKind, 76);
MIRZEL_RECORD_FIELD(DrawTextCommand, OutlineColor, 80);
MIRZEL_RECORD_FIELD(DrawTextCommand, OutlineWidth, 96);
MIRZEL_RECORD_FIELD(DrawTextCommand, Padding100, 100);

} // namespace mirzel
