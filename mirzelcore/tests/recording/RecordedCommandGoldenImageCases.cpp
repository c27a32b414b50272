/*
 * Supplies the golden cases for image-draw records, each pairing a lambda that fills and appends
 * one record with the bytes the stream must then hold. Most draws share a header of PaintKind at
 * 4, an alpha byte at 8, Sampling at 12 and ImageId at 16. SetImageHeader fills that header in the
 * record and ImageHeader writes the same values into the golden, so each case must pass both calls
 * the same arguments. Fields after the header are checked through their distinct float runs, and
 * any byte no Golden call sets must be zero.
 */
#include "RecordedCommandGolden.h"

namespace mirzel::golden {
namespace {

using T = RecordedCommandType;

// The fields that the rounded, circle and ellipse image draws share; `r` is any of them.
template <class Record>
void SetImageHeader(Record& r, int32_t kind, uint8_t alpha, int32_t sampling, int32_t image)
{
    // Also used for the repeated draw below, whose header sits at the same offsets.
    r.PaintKind = kind;
    r.Alpha = alpha;
    r.Sampling = sampling;
    r.ImageId = image;
}

// Bytes 9..11, after the alpha byte, stay zero, since nothing writes them.
Golden ImageHeader(T type, size_t size, int32_t kind, uint8_t alpha, int32_t sampling, int32_t image)
{
    return Golden(type, size).I32(4, kind).U8(8, alpha).I32(12, sampling).I32(16, image);
}

} // namespace

// Each case's Type names the record its lambda appends, and the cases are returned in a fixed
// order.
std::vector<GoldenCase> ImageCases()
{
    return {
        {"images", T::DrawImageCommand,
         [](CommandStream& s) {
             // This draw does not use the shared header: PaintExtra takes 16 and ImageId moves to
             // 20, so source and destination start at 24 and 44.
             DrawImageCommand r;
             r.PaintKind = 3;
             r.Alpha = 128;
             r.Sampling = 1;
             r.PaintExtra = 2;
             r.ImageId = 77;
             r.Source = MakeRect(10);
             r.Destination = MakeRect(20);
             return s.Append(r);
         },
         Golden(T::DrawImageCommand, 64)
             .I32(4, 3)
             .U8(8, 128)
             .I32(12, 1)
             .I32(16, 2)
             .I32(20, 77)
             .Floats(24, 10, 5)
             .Floats(44, 20, 5)
             .Bytes()},
        {"images", T::DrawImageRepeatedCommand,
         [](CommandStream& s) {
             // Source and destination follow the header at 20 and 40; repeat origin and scale at
             // 60 and 68, flags at 76 and PaintExtra at 80, while 84..96 stay zero.
             DrawImageRepeatedCommand r;
             SetImageHeader(r, 4, 255, 0, 78);
             r.Source = MakeRect(30);
             r.Destination = MakeRect(40);
             r.RepeatOrigin = MakePair(50);
             r.RepeatScale = MakePair(60);
             r.RepeatFlags = 3;
             r.PaintExtra = 1;
             return s.Append(r);
         },
         ImageHeader(T::DrawImageRepeatedCommand, 96, 4, 255, 0, 78)
             .Floats(20, 30, 5)
             .Floats(40, 40, 5)
             .Floats(60, 50, 2)
             .Floats(68, 60, 2)
             .I32(76, 3)
             .I32(80, 1)
             .Bytes()},
        {"images", T::DrawYUVAImageCommand,
         [](CommandStream& s) {
             // Four plane ids fill 8..24 where the header would be, with -1 for the A plane
             // checking the sign; Sampling comes last, at 64.
             DrawYUVAImageCommand r;
             r.PaintKind = 5;
             r.ImageY = 1;
             r.ImageU = 2;
             r.ImageV = 3;
             r.ImageA = -1;
             r.Source = MakeRect(70);
             r.Destination = MakeRect(80);
             r.Sampling = 1;
             return s.Append(r);
         },
         Golden(T::DrawYUVAImageCommand, 80)
             .I32(4, 5)
             .I32(8, 1)
             .I32(12, 2)
             .I32(16, 3)
             .I32(20, -1)
             .Floats(24, 70, 5)
             .Floats(44, 80, 5)
             .I32(64, 1)
             .Bytes()},
        {"images", T::DrawImageRoundedCommand,
         [](CommandStream& s) {
             // Radii at 20..36 push the source to 36 and the destination to 56, within 80 bytes.
             DrawImageRoundedCommand r;
             SetImageHeader(r, 6, 10, 1, 79);
             r.Radii = MakeRadii(90);
             r.Source = MakeRect(100);
             r.Destination = MakeRect(110);
             return s.Append(r);
         },
         ImageHeader(T::DrawImageRoundedCommand, 80, 6, 10, 1, 79)
             .Floats(20, 90, 4)
             .Floats(36, 100, 5)
             .Floats(56, 110, 5)
             .Bytes()},
        {"images", T::DrawImageRoundedExCommand,
         [](CommandStream& s) {
             // The Ex form adds repeat origin and scale at 76 and 84, which grows the record to 96
             // bytes.
             DrawImageRoundedExCommand r;
             SetImageHeader(r, 7, 11, 0, 80);
             r.Radii = MakeRadii(120);
             r.Source = MakeRect(130);
             r.Destination = MakeRect(140);
             r.RepeatOrigin = MakePair(150);
             r.RepeatScale = MakePair(160);
             return s.Append(r);
         },
         ImageHeader(T::DrawImageRoundedExCommand, 96, 7, 11, 0, 80)
             .Floats(20, 120, 4)
             .Floats(36, 130, 5)
             .Floats(56, 140, 5)
             .Floats(76, 150, 2)
             .Floats(84, 160, 2)
             .Bytes()},
        {"images", T::DrawImageCircleCommand,
         [](CommandStream& s) {
             // A circle destination is four floats at 40..56, leaving 56..64 zero.
             DrawImageCircleCommand r;
             SetImageHeader(r, 8, 12, 1, 81);
             r.Source = MakeRect(170);
             r.Destination = MakeCircle(180);
             return s.Append(r);
         },
         ImageHeader(T::DrawImageCircleCommand, 64, 8, 12, 1, 81).Floats(20, 170, 5).Floats(40, 180, 4).Bytes()},
        {"images", T::DrawImageCircleExCommand,
         [](CommandStream& s) {
             // The Ex form adds origin and scale at 56 and 64 in an 80-byte record.
             DrawImageCircleExCommand r;
             SetImageHeader(r, 9, 13, 0, 82);
             r.Source = MakeRect(190);
             r.Destination = MakeCircle(200);
             r.RepeatOrigin = MakePair(210);
             r.RepeatScale = MakePair(220);
             return s.Append(r);
         },
         ImageHeader(T::DrawImageCircleExCommand, 80, 9, 13, 0, 82)
             .Floats(20, 190, 5)
             .Floats(40, 200, 4)
             .Floats(56, 210, 2)
             .Floats(64, 220, 2)
             .Bytes()},
        {"images", T::DrawImageEllipseCommand,
         [](CommandStream& s) {
             // The ellipse destination is a full five-float rect at 40..60, with 60..64 zero.
             DrawImageEllipseCommand r;
             SetImageHeader(r, 10, 14, 1, 83);
             r.Source = MakeRect(230);
             r.Destination = MakeRect(240);
             return s.Append(r);
         },
         ImageHeader(T::DrawImageEllipseCommand, 64, 10, 14, 1, 83).Floats(20, 230, 5).Floats(40, 240, 5).Bytes()},
        {"images", T::DrawImageEllipseExCommand,
         [](CommandStream& s) {
             // Origin and scale follow the destination at 60 and 68, and 76..80 stay zero.
             DrawImageEllipseExCommand r;
             SetImageHeader(r, 11, 15, 0, 84);
             r.Source = MakeRect(250);
             r.Destination = MakeRect(260);
             r.RepeatOrigin = MakePair(270);
             r.RepeatScale = MakePair(280);
             return s.Append(r);
         },
         ImageHeader(T::DrawImageEllipseExCommand, 80, 11, 15, 0, 84)
             .Floats(20, 250, 5)
             .Floats(40, 260, 5)
             .Floats(60, 270, 2)
             .Floats(68, 280, 2)
             .Bytes()},
        {"images", T::DrawImageRectCommand,
         [](CommandStream& s) {
             // No PaintKind here: ImageId at 4, then source, destination and color; flags
             // 0x80000001 has its top bit set, so the U32 at 64 checks that all 32 bits are kept.
             DrawImageRectCommand r;
             r.ImageId = -1;
             r.Source = MakeRect(290);
             r.Destination = MakeRect(300);
             r.ColorValue = MakeColor(310);
             r.Flags = 0x80000001u;
             return s.Append(r);
         },
         Golden(T::DrawImageRectCommand, 80)
             .I32(4, -1)
             .Floats(8, 290, 5)
             .Floats(28, 300, 5)
             .Floats(48, 310, 4)
             .U32(64, 0x80000001u)
             .Bytes()},
        {"images", T::DrawImageAtCommand,
         [](CommandStream& s) {
             // Position is three floats at 8..20, so color starts at 20 and flags at 36 in a
             // 48-byte record.
             DrawImageAtCommand r;
             r.ImageId = 85;
             r.Position = MakePoint(320);
             r.ColorValue = MakeColor(330);
             r.Flags = 4;
             return s.Append(r);
         },
         Golden(T::DrawImageAtCommand, 48).I32(4, 85).Floats(8, 320, 3).Floats(20, 330, 4).U32(36, 4).Bytes()},
    };
}

} // namespace mirzel::golden
