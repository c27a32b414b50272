/*
 * Supplies the golden cases for clip, transform, path, text and structure records, each pairing a
 * lambda that fills and appends one record with the bytes the stream must then hold. Fields are
 * matched to offsets by their distinct values, not by their order or names, so the expected bytes
 * fix the stored layout apart from the record structs. Some goldens also hold values at offsets
 * that no assignment in the lambda reaches, which Append or the record itself must then produce.
 * StateCases joins the clip cases, then the path and text cases, then the structure cases.
 */
#include "RecordedCommandGolden.h"

namespace mirzel::golden {
namespace {

using T = RecordedCommandType;

// Clip records carry no PaintKind, so their geometry starts at 4.
std::vector<GoldenCase> ClipCases()
{
    return {
        {"clips", T::ClipRectCommand,
         [](CommandStream& s) {
             // ClipValue and EdgeFlags at 24 and 28 fill out the 32-byte record.
             ClipRectCommand r;
             r.Rect = MakeRect(10);
             r.ClipValue = 2;
             r.EdgeFlags = 0x15;
             return s.Append(r);
         },
         Golden(T::ClipRectCommand, 32).Floats(4, 10, 5).I32(24, 2).I32(28, 0x15).Bytes()},
        {"clips", T::ResetClipCommand, [](CommandStream& s) { return s.Append(ResetClipCommand{}); },
         Golden(T::ResetClipCommand, 16).Bytes()},
        {"clips", T::ClipQuadCommand,
         [](CommandStream& s) {
             // Four three-float points with bases 20, 23, 26 and 29 make one run of twelve floats
             // at 4..52.
             ClipQuadCommand r;
             for (int i = 0; i < 4; ++i)
                 r.Points[i] = MakePoint(20 + 3 * static_cast<float>(i));
             r.ClipValue = 1;
             r.EdgeFlags = 9;
             return s.Append(r);
         },
         Golden(T::ClipQuadCommand, 64).Floats(4, 20, 12).I32(52, 1).I32(56, 9).Bytes()},
        {"clips", T::ClipRoundedRectCommand,
         [](CommandStream& s) {
             // Radii sit at 24..40 directly after the rect, and ClipValue follows at 40.
             ClipRoundedRectCommand r;
             r.Rect = MakeRect(40);
             r.Radii = MakeRadii(50);
             r.ClipValue = 3;
             return s.Append(r);
         },
         Golden(T::ClipRoundedRectCommand, 48).Floats(4, 40, 5).Floats(24, 50, 4).I32(40, 3).Bytes()},
        {"clips", T::ClipCircleCommand,
         [](CommandStream& s) {
             // -7 checks that ClipValue keeps its sign.
             ClipCircleCommand r;
             r.Circle = MakeCircle(60);
             r.ClipValue = -7;
             return s.Append(r);
         },
         Golden(T::ClipCircleCommand, 32).Floats(4, 60, 4).I32(20, -7).Bytes()},
        {"clips", T::ClipImageCommand,
         [](CommandStream& s) {
             // Image id at 4, then the region and target rects at 8 and 28; ClipValue at 48, with
             // 52..64 zero.
             ClipImageCommand r;
             r.ImageId = 44;
             r.ImageRegion = MakeRect(70);
             r.Target = MakeRect(80);
             r.ClipValue = 2;
             return s.Append(r);
         },
         Golden(T::ClipImageCommand, 64).I32(4, 44).Floats(8, 70, 5).Floats(28, 80, 5).I32(48, 2).Bytes()},
        {"clips", T::ClipImageExCommand,
         [](CommandStream& s) {
             // Repeat origin and scale at 48 and 56 move ClipValue to 64.
             ClipImageExCommand r;
             r.ImageId = 45;
             r.ImageRegion = MakeRect(90);
             r.Target = MakeRect(100);
             r.RepeatOrigin = MakePair(110);
             r.RepeatScale = MakePair(120);
             r.ClipValue = 1;
             return s.Append(r);
         },
         Golden(T::ClipImageExCommand, 80)
             .I32(4, 45)
             .Floats(8, 90, 5)
             .Floats(28, 100, 5)
             .Floats(48, 110, 2)
             .Floats(56, 120, 2)
             .I32(64, 1)
             .Bytes()},
        {"clips", T::ClipPathCommand,
         [](CommandStream& s) {
             // The golden puts 1 in byte 1, which none of these assignments sets. PathIndex has a
             // bit set in each 32-bit half and lands 8-aligned at 16, after four zero bytes.
             ClipPathCommand r;
             r.ClipValue = 2;
             r.EdgeFlags = 6;
             r.PathIndex = 0x0000000100000002u;
             r.TessellationScale = MakePair(130);
             return s.Append(r);
         },
         Golden(T::ClipPathCommand, 32)
             .U8(1, 1)
             .I32(4, 2)
             .I32(8, 6)
             .U64(16, 0x0000000100000002u)
             .Floats(24, 130, 2)
             .Bytes()},
        {"clips", T::ClipRectWithScissorsCommand,
         [](CommandStream& s) {
             // Scissor rect at 4..24 and EdgeFlags at 24; with no ClipValue assigned, 28..32 stay
             // zero.
             ClipRectWithScissorsCommand r;
             r.Scissor = MakeRect(140);
             r.EdgeFlags = 0x3C;
             return s.Append(r);
         },
         Golden(T::ClipRectWithScissorsCommand, 32).Floats(4, 140, 5).I32(24, 0x3C).Bytes()},
        {"clips", T::SetTransformCommand,
         [](CommandStream& s) {
             // The sixteen matrix floats start at 16, leaving bytes 1..15 zero, and fill the
             // record to 80 bytes.
             SetTransformCommand r;
             r.Matrix = MakeMatrix(150);
             return s.Append(r);
         },
         Golden(T::SetTransformCommand, 80).Floats(16, 150, 16).Bytes()},
    };
}

// Path and text records keep PaintKind at 4 and their color four floats later; text records put a
// position first and the size after the color.
std::vector<GoldenCase> PathTextCases()
{
    return {
        {"paths", T::FillPathCommand,
         [](CommandStream& s) {
             // The golden holds 1 at both 24 and 28, while only FillRule is assigned 1, so one of
             // those words is filled in without the lambda; PathIndex is 8 bytes at 32 and the
             // tessellation pair sits at 40.
             FillPathCommand r;
             r.PaintKind = 3;
             r.Color = MakeColor(10);
             r.FillRule = 1;
             r.PathIndex = 5;
             r.TessellationScale = MakePair(20);
             return s.Append(r);
         },
         Golden(T::FillPathCommand, 48)
             .I32(4, 3)
             .Floats(8, 10, 4)
             .U32(24, 1)
             .U32(28, 1)
             .U64(32, 5)
             .Floats(40, 20, 2)
             .Bytes()},
        {"paths", T::StrokePathCommand,
         [](CommandStream& s) {
             // LineJoin 1 at 24 and LineCap 2 at 28; the golden has further 1s at 32 and 52,
             // though FillRule is the only other field assigned 1. PathIndex 0xFFFFFFFF00000000
             // sets only the high half, so the 8-byte store at 56 is checked in full.
             StrokePathCommand r;
             r.PaintKind = 2;
             r.Color = MakeColor(30);
             r.LineJoin = 1;
             r.LineCap = 2;
             r.FillRule = 1;
             r.StrokeWidth = 1.5f;
             r.MiterLimit = 10;
             r.TessellationScale = MakePair(40);
             r.PathIndex = 0xFFFFFFFF00000000u;
             r.DashCount = 4;
             r.DashOffset = 0.5f;
             r.FirstDash = 8;
             return s.Append(r);
         },
         Golden(T::StrokePathCommand, 80)
             .I32(4, 2)
             .Floats(8, 30, 4)
             .I32(24, 1)
             .I32(28, 2)
             .U32(32, 1)
             .F32(36, 1.5f)
             .F32(40, 10)
             .Floats(44, 40, 2)
             .U32(52, 1)
             .U64(56, 0xFFFFFFFF00000000u)
             .U32(64, 4)
             .F32(68, 0.5f)
             .I32(72, 8)
             .Bytes()},
        {"text", T::DrawTextRunCommand,
         [](CommandStream& s) {
             // Values map by number: StyleValue52 lands at 44 and StyleValue68 at 76; TextOffset
             // 0x100000000 sets only bit 32, so it checks the 8-byte store at 48.
             DrawTextRunCommand r;
             r.PaintKind = 3;
             r.X = 1;
             r.Y = 2;
             r.Z = 3;
             r.Color = MakeColor(50);
             r.Size = 12;
             r.TextEncoding = 1;
             r.StyleValue52 = 7;
             r.TextOffset = 0x100000000u;
             r.TextLength = 16;
             r.HasGlyphData = 1;
             r.StyleByte40 = 0xAB;
             r.FirstGlyph = 9;
             r.GlyphCount = 4;
             r.StyleValue68 = -3;
             return s.Append(r);
         },
         Golden(T::DrawTextRunCommand, 80)
             .I32(4, 3)
             .Floats(8, 1, 3)
             .Floats(20, 50, 4)
             .F32(36, 12)
             .I32(40, 1)
             .I32(44, 7)
             .U64(48, 0x100000000u)
             .U64(56, 16)
             .U8(64, 1)
             .U8(65, 0xAB)
             .U32(68, 9)
             .U32(72, 4)
             .I32(76, -3)
             .Bytes()},
        {"text", T::DrawTextCommand,
         [](CommandStream& s) {
             // Fields left unset here must read zero at 40, 64 and 68, while the golden expects 2
             // at 76 as well as at 44, though the lambda assigns 2 only once. The outline color
             // and width at 80..100 extend the record to 112 bytes.
             DrawTextCommand r;
             r.PaintKind = 4;
             r.X = 5;
             r.Y = 6;
             r.Z = 7;
             r.Color = MakeColor(60);
             r.Size = 14;
             r.StyleValue52 = 2;
             r.TextOffset = 3;
             r.TextLength = 11;
             r.StyleByte40 = 1;
             r.GlyphCount = 11;
             r.OutlineColor = MakeColor(70);
             r.OutlineWidth = 0.25f;
             return s.Append(r);
         },
         Golden(T::DrawTextCommand, 112)
             .I32(4, 4)
             .Floats(8, 5, 3)
             .Floats(20, 60, 4)
             .F32(36, 14)
             .I32(44, 2)
             .U64(48, 3)
             .U64(56, 11)
             .U8(65, 1)
             .U32(72, 11)
             .I32(76, 2)
             .Floats(80, 70, 4)
             .F32(96, 0.25f)
             .Bytes()},
    };
}

// Structure records mostly carry a single value or an 8-byte index after the type byte.
std::vector<GoldenCase> StructureCases()
{
    return {
        {"structure", T::ApplyBlurEffectCommand,
         [](CommandStream& s) {
             ApplyBlurEffectCommand r;
             r.Blur = 6;
             return s.Append(r);
         },
         Golden(T::ApplyBlurEffectCommand, 16).F32(4, 6).Bytes()},
        {"structure", T::ApplyBlurEffectInRectCommand,
         [](CommandStream& s) {
             // Blur sits at 4, then the rect at 12..32 after four zero bytes.
             ApplyBlurEffectInRectCommand r;
             r.Blur = 3;
             r.Rect = MakeRect(10);
             return s.Append(r);
         },
         Golden(T::ApplyBlurEffectInRectCommand, 32).F32(4, 3).Floats(12, 10, 5).Bytes()},
        {"structure", T::DrawSublayerCommand,
         [](CommandStream& s) {
             // Alpha is a byte at 8; the two shader references are 8 bytes each at 24 and 32, with
             // 40..48 zero, and the count is an 8-byte value at 48. The parent transform fills
             // 64..128 and the composition matrix 144..208, around the values at 128, 136 and 140.
             DrawSublayerCommand r;
             r.PaintKind = 14;
             r.Alpha = 99;
             r.PaintValue60 = 1;
             r.SublayerBufferId = 42;
             r.ShaderReferences[0] = 0x1000;
             r.ShaderReferences[1] = 0x2000;
             r.ShaderCount = 2;
             r.ParentTransform = MakeMatrix(20);
             r.CompositionName = 0x3000;
             r.DescriptionValue64 = 5;
             r.CompositionId = 6;
             r.CompositionMatrix = MakeMatrix(40);
             return s.Append(r);
         },
         Golden(T::DrawSublayerCommand, 208)
             .I32(4, 14)
             .U8(8, 99)
             .I32(12, 1)
             .I32(16, 42)
             .U64(24, 0x1000)
             .U64(32, 0x2000)
             .U64(48, 2)
             .Floats(64, 20, 16)
             .U64(128, 0x3000)
             .I32(136, 5)
             .I32(140, 6)
             .Floats(144, 40, 16)
             .Bytes()},
        {"structure", T::DrawCommandBufferCommand,
         [](CommandStream& s) {
             // The nested index is 8 bytes at 8, after seven zero bytes.
             DrawCommandBufferCommand r;
             r.NestedBufferIndex = 3;
             return s.Append(r);
         },
         Golden(T::DrawCommandBufferCommand, 16).U64(8, 3).Bytes()},
        {"structure", T::PushMarkerCommand,
         [](CommandStream& s) {
             // Eight distinct bytes: little-endian order puts 0x08 at offset 8 and 0x01 at offset
             // 15.
             PushMarkerCommand r;
             r.MarkerIndex = 0x0102030405060708u;
             return s.Append(r);
         },
         Golden(T::PushMarkerCommand, 16).U64(8, 0x0102030405060708u).Bytes()},
        {"structure", T::PopMarkerCommand, [](CommandStream& s) { return s.Append(PopMarkerCommand{}); },
         Golden(T::PopMarkerCommand, 16).Bytes()},
    };
}

} // namespace

// Calls each of the two helpers through its address and moves its cases, in order, after the clip
// cases.
std::vector<GoldenCase> StateCases()
{
    std::vector<GoldenCase> cases = ClipCases();
    for (auto* more : {&PathTextCases, &StructureCases})
        for (GoldenCase& c : more())
            cases.push_back(std::move(c));
    return cases;
}

} // namespace mirzel::golden
