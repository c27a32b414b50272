/*
 * Supplies the golden cases for shape and shader-fill records. Each case pairs a lambda that fills
 * one record struct and appends it to a stream with the bytes the stream must then hold. Those
 * bytes are built field by field with Golden at fixed offsets. Values come from the Make helpers,
 * so every float in a record is distinct, and its position in the expected bytes shows which field
 * landed where. DrawCases returns the shape cases followed by the shader-fill cases.
 */
#include "RecordedCommandGolden.h"

namespace mirzel::golden {
namespace {

using T = RecordedCommandType;

// Shape records put PaintKind at 4 and their rect, bounds or circle floats from 8; the remaining
// fields differ per type, and bytes that no Golden call writes must stay zero.
std::vector<GoldenCase> ShapeCases()
{
    return {
        {"shapes", T::FillRectCommand,
         [](CommandStream& s) {
             // A 48-byte layout: color at 28..44 and PaintExtra at 44; the -5 in the next case
             // checks that PaintExtra keeps its sign.
             FillRectCommand r;
             r.PaintKind = 3;
             r.Rect = MakeRect(10);
             r.Color = MakeColor(20);
             r.PaintExtra = 2;
             return s.Append(r);
         },
         Golden(T::FillRectCommand, 48).I32(4, 3).Floats(8, 10, 5).Floats(28, 20, 4).I32(44, 2).Bytes()},
        {"shapes", T::FillHairlineRectCommand,
         [](CommandStream& s) {
             FillHairlineRectCommand r;
             r.PaintKind = 7;
             r.Rect = MakeRect(1);
             r.Color = MakeColor(6);
             r.PaintExtra = -5;
             return s.Append(r);
         },
         Golden(T::FillHairlineRectCommand, 48).I32(4, 7).Floats(8, 1, 5).Floats(28, 6, 4).I32(44, -5).Bytes()},
        {"shapes", T::FillCircleCommand,
         [](CommandStream& s) {
             // A circle takes four floats, so color moves up to 24..40 and bytes 40..48 stay zero.
             FillCircleCommand r;
             r.PaintKind = 1;
             r.Circle = MakeCircle(30);
             r.Color = MakeColor(40);
             return s.Append(r);
         },
         Golden(T::FillCircleCommand, 48).I32(4, 1).Floats(8, 30, 4).Floats(24, 40, 4).Bytes()},
        {"shapes", T::FillRoundedRectCommand,
         [](CommandStream& s) {
             // Radii follow color at 44..60 in a 64-byte record, and 60..64 stay zero.
             FillRoundedRectCommand r;
             r.PaintKind = 4;
             r.Rect = MakeRect(50);
             r.Color = MakeColor(60);
             r.Radii = MakeRadii(70);
             return s.Append(r);
         },
         Golden(T::FillRoundedRectCommand, 64).I32(4, 4).Floats(8, 50, 5).Floats(28, 60, 4).Floats(44, 70, 4).Bytes()},
        {"shapes", T::FillEllipseCommand,
         [](CommandStream& s) {
             FillEllipseCommand r;
             r.PaintKind = 5;
             r.Bounds = MakeRect(80);
             r.Color = MakeColor(90);
             return s.Append(r);
         },
         Golden(T::FillEllipseCommand, 48).I32(4, 5).Floats(8, 80, 5).Floats(28, 90, 4).Bytes()},
        {"shapes", T::FillQuadCommand,
         [](CommandStream& s) {
             // Points are three floats each; bases 100, 103, 106 and 109 give one unbroken run of
             // twelve floats from 100, matching Floats(8, 100, 12), so color lands at 56 and the
             // two ints at 72 and 76.
             FillQuadCommand r;
             r.PaintKind = 6;
             for (int i = 0; i < 4; ++i)
                 r.Points[i] = MakePoint(100 + 3 * static_cast<float>(i));
             r.Color = MakeColor(120);
             r.PaintExtra = 9;
             r.QuadOption = 15;
             return s.Append(r);
         },
         Golden(T::FillQuadCommand, 80).I32(4, 6).Floats(8, 100, 12).Floats(56, 120, 4).I32(72, 9).I32(76, 15).Bytes()},
        {"shapes", T::ClearCommand,
         [](CommandStream& s) {
             // Clear has no PaintKind: color starts at 4, and ResetClip is a single byte at 20 in
             // a 32-byte record.
             ClearCommand r;
             r.Color = MakeColor(130);
             r.ResetClip = 1;
             return s.Append(r);
         },
         Golden(T::ClearCommand, 32).Floats(4, 130, 4).U8(20, 1).Bytes()},
        {"shapes", T::StrokeRectCommand,
         [](CommandStream& s) {
             // Stroke width sits at 28, between rect and color, which pushes color to 32..48.
             StrokeRectCommand r;
             r.PaintKind = 2;
             r.Rect = MakeRect(140);
             r.StrokeWidth = 1.5f;
             r.Color = MakeColor(150);
             return s.Append(r);
         },
         Golden(T::StrokeRectCommand, 48).I32(4, 2).Floats(8, 140, 5).F32(28, 1.5f).Floats(32, 150, 4).Bytes()},
        {"shapes", T::StrokeCircleCommand,
         [](CommandStream& s) {
             // The same pattern for a circle: width at 24, color at 28..44.
             StrokeCircleCommand r;
             r.PaintKind = 8;
             r.Circle = MakeCircle(160);
             r.StrokeWidth = 2.5f;
             r.Color = MakeColor(170);
             return s.Append(r);
         },
         Golden(T::StrokeCircleCommand, 48).I32(4, 8).Floats(8, 160, 4).F32(24, 2.5f).Floats(28, 170, 4).Bytes()},
        {"shapes", T::StrokeRoundedRectCommand,
         [](CommandStream& s) {
             // Here the width comes last, at 60, after the radii, unlike the stroke rect and
             // stroke circle.
             StrokeRoundedRectCommand r;
             r.PaintKind = 9;
             r.Rect = MakeRect(180);
             r.Color = MakeColor(190);
             r.Radii = MakeRadii(200);
             r.StrokeWidth = 3.5f;
             return s.Append(r);
         },
         Golden(T::StrokeRoundedRectCommand, 64)
             .I32(4, 9)
             .Floats(8, 180, 5)
             .Floats(28, 190, 4)
             .Floats(44, 200, 4)
             .F32(60, 3.5f)
             .Bytes()},
        {"shapes", T::StrokeEllipseCommand,
         [](CommandStream& s) {
             // Ellipse strokes use the stroke-rect layout: width at 28 and color at 32.
             StrokeEllipseCommand r;
             r.PaintKind = 10;
             r.Bounds = MakeRect(210);
             r.StrokeWidth = 4.5f;
             r.Color = MakeColor(220);
             return s.Append(r);
         },
         Golden(T::StrokeEllipseCommand, 48).I32(4, 10).Floats(8, 210, 5).F32(28, 4.5f).Floats(32, 220, 4).Bytes()},
    };
}

// Shader fills carry an alpha byte at 28 and an 8-byte ShaderReference at 32, with 29..31 zero;
// each reference value uses eight different bytes, so a wrong byte order would show.
std::vector<GoldenCase> ShaderFillCases()
{
    return {
        {"shader fills", T::FillRectWithShaderCommand,
         [](CommandStream& s) {
             FillRectWithShaderCommand r;
             r.PaintKind = 3;
             r.Rect = MakeRect(10);
             r.Alpha = 200;
             r.ShaderReference = 0x1122334455667788u;
             // -1 checks that the mask id keeps its sign; the four mask values are floats at
             // 44..60, and PaintExtra follows at 60.
             r.MaskImageId = -1;
             r.MaskValue[0] = 30;
             r.MaskValue[1] = 31;
             r.MaskValue[2] = 32;
             r.MaskValue[3] = 33;
             r.PaintExtra = 1;
             return s.Append(r);
         },
         Golden(T::FillRectWithShaderCommand, 64)
             .I32(4, 3)
             .Floats(8, 10, 5)
             .U8(28, 200)
             .U64(32, 0x1122334455667788u)
             .I32(40, -1)
             .Floats(44, 30, 4)
             .I32(60, 1)
             .Bytes()},
        {"shader fills", T::FillRectWithRepeatedShaderCommand,
         [](CommandStream& s) {
             // The repeated variant extends the shader-fill layout to 112 bytes: a pair at 64, the
             // pattern rect at 72..92, two more pairs at 92 and 100, and the option at 108.
             FillRectWithRepeatedShaderCommand r;
             r.PaintKind = 4;
             r.Rect = MakeRect(40);
             r.Alpha = 17;
             r.ShaderReference = 0xA0B0C0D0E0F00102u;
             r.MaskImageId = 12;
             r.MaskValue[0] = 50;
             r.MaskValue[1] = 51;
             r.MaskValue[2] = 52;
             r.MaskValue[3] = 53;
             r.PaintExtra = 2;
             r.PatternValueA = MakePair(60);
             r.PatternRect = MakeRect(70);
             r.PatternValueB = MakePair(80);
             r.PatternValueC = MakePair(90);
             r.PatternOption = 6;
             return s.Append(r);
         },
         Golden(T::FillRectWithRepeatedShaderCommand, 112)
             .I32(4, 4)
             .Floats(8, 40, 5)
             .U8(28, 17)
             .U64(32, 0xA0B0C0D0E0F00102u)
             .I32(40, 12)
             .Floats(44, 50, 4)
             .I32(60, 2)
             .Floats(64, 60, 2)
             .Floats(72, 70, 5)
             .Floats(92, 80, 2)
             .Floats(100, 90, 2)
             .I32(108, 6)
             .Bytes()},
    };
}

} // namespace

// Moves each shader-fill case after the shape cases, so callers get the two families in that
// order.
std::vector<GoldenCase> DrawCases()
{
    std::vector<GoldenCase> cases = ShapeCases();
    for (GoldenCase& c : ShaderFillCases())
        cases.push_back(std::move(c));
    return cases;
}

} // namespace mirzel::golden
