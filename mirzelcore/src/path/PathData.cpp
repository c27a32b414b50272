/*
 * Reads path command streams to hash, compare, transform and translate them. Each walk goes
 * through a RecordReader over a byte range and a command count. It stops at the first unreadable
 * record, which is reported through the library logger. The comparisons read two streams in step.
 */
#include "path/PathData.h"

#include "logging/LibraryLogger.h"
#include "math/Vec2.h"
#include "path/PathCommands.h"
#include "path/SharedPathData.h"

#include <cstring>

namespace mirzel::PathData {
namespace {

using PathCommands::RecordReader;
using Step = RecordReader::Step;

bool ReportUnknownCommand()
{
    return Logging::LibraryLogger::LogError("Unknown path command encountered!");
}

// The bit pattern of a coordinate, with -0.0 folded into 0.0.
uint64_t Bits(float value)
{
    // Adding +0.0 turns -0.0 into +0.0 under the default rounding mode and keeps other finite
    // values and infinities as they are.
    const float folded = value + 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &folded, sizeof(bits));
    return bits;
}

constexpr uint64_t MoveXFactor = 7629742140091ull;
constexpr uint64_t MoveYFactor = 12675463395061ull;
constexpr uint64_t LineTerm = 123653ull;
constexpr uint64_t PairFactor = 123653ull;
constexpr uint64_t CurveYFactor = 102508337ull;
constexpr uint64_t CurveXFactor = 61702847ull;
constexpr uint64_t CubicTerm = 30580128818ull;
constexpr uint64_t CloseTerm = 370959ull;
constexpr uint64_t QuadTerm = 61160257636ull;

uint64_t HashRecord(const RecordReader& record)
{
    // MoveTo and LineTo share the point terms and differ only by LineTerm.
    switch (record.Code()) {
    case PathCommands::MoveTo:
    case PathCommands::LineTo: {
        const Vec2 p = record.Point(0);
        const uint64_t sum = Bits(p.X) * MoveXFactor + Bits(p.Y) * MoveYFactor;
        return record.Code() == PathCommands::LineTo ? sum + LineTerm : sum;
    }
    case PathCommands::CubicTo: {
        const Vec2 c1 = record.Point(0), c2 = record.Point(1), p = record.Point(2);
        return ((Bits(p.Y) + Bits(c2.Y)) * PairFactor + Bits(c1.Y)) * CurveYFactor
             + ((Bits(p.X) + Bits(c2.X)) * PairFactor + Bits(c1.X)) * CurveXFactor + CubicTerm;
    }
    case PathCommands::Close:
        return CloseTerm;
    default: { // QuadTo: the reader lets no other code through
        const Vec2 c = record.Point(0), p = record.Point(1);
        return (Bits(p.Y) * PairFactor + Bits(c.Y)) * CurveYFactor + (Bits(p.X) * PairFactor + Bits(c.X)) * CurveXFactor
             + QuadTerm;
    }
    }
}

enum class Comparison { Equal, Unequal, Unreadable };

template <class PointsEqual>
Comparison Compare(const SharedPathData* a, const SharedPathData* b, PointsEqual pointsEqual)
{
    // A null object counts as having no commands, so two nulls, or a null and an empty path,
    // compare Equal.
    const uint32_t countA = a ? a->CommandCount() : 0;
    const uint32_t countB = b ? b->CommandCount() : 0;
    if (countA != countB)
        return Comparison::Unequal;
    if (countA == 0)
        return Comparison::Equal;
    RecordReader readerA(a->Bytes().Data(), a->Bytes().Length(), countA);
    RecordReader readerB(b->Bytes().Data(), b->Bytes().Length(), countB);
    // With equal counts, both readers reach End on the same call unless one goes Invalid first.
    for (;;) {
        const Step stepA = readerA.Next();
        const Step stepB = readerB.Next();
        if (stepA == Step::End && stepB == Step::End)
            return Comparison::Equal;
        if (stepA == Step::Invalid || stepB == Step::Invalid)
            return Comparison::Unreadable;
        // Equal codes imply equal point counts, so readerA's count serves both.
        if (readerA.Code() != readerB.Code())
            return Comparison::Unequal;
        for (uint32_t i = 0; i < readerA.PointCount(); ++i) {
            if (!pointsEqual(readerA.Point(i), readerB.Point(i)))
                return Comparison::Unequal;
        }
    }
}

} // namespace

bool Hash(const uint8_t* bytes, uint32_t length, uint32_t commandCount, uint64_t& hash)
{
    RecordReader reader(bytes, length, commandCount);
    uint64_t sum = 0;
    // Record hashes are summed with wrap-around modulo 2^64. On an unreadable record the error is
    // reported and `hash` is left unwritten.
    for (Step step = reader.Next(); step != Step::End; step = reader.Next()) {
        if (step == Step::Invalid)
            return !ReportUnknownCommand();
        sum += HashRecord(reader);
    }
    hash = sum;
    return true;
}

bool IsExactlyEqual(const SharedPathData* a, const SharedPathData* b)
{
    // Unlike IsEqual, unreadable data gives false here without being reported.
    return Compare(a, b, Vec2Equal) == Comparison::Equal;
}

bool IsEqual(const SharedPathData* a, const SharedPathData* b)
{
    const Comparison result = Compare(a, b, NearlyEqualFloat2);
    if (result == Comparison::Unreadable)
        return !ReportUnknownCommand();
    return result == Comparison::Equal;
}

bool IsEqualMoved(const SharedPathData* a, Vec2 offsetA, const SharedPathData* b, Vec2 offsetB)
{
    // Each offset is added to its own path's points before the near comparison: a point (1, 1)
    // with offset (2, 0) matches (3, 1) with offset (0, 0).
    const auto movedEqual = [offsetA, offsetB](Vec2 p, Vec2 q) {
        return NearlyEqualFloat2(Vec2{p.X + offsetA.X, p.Y + offsetA.Y}, Vec2{q.X + offsetB.X, q.Y + offsetB.Y});
    };
    const Comparison result = Compare(a, b, movedEqual);
    if (result == Comparison::Unreadable)
        return !ReportUnknownCommand();
    return result == Comparison::Equal;
}

bool Transform(uint8_t* bytes, uint32_t length, uint32_t commandCount, Rect& bounds, const Matrix4& matrix)
{
    // Only the 2D part of the matrix is applied: elements 0, 1, 4 and 5 form the linear part, and
    // 3 and 7 the translation.
    const float* m = matrix.M;
    RecordReader reader(bytes, length, commandCount);
    bool first = true;
    // Points are rewritten in place. An unreadable record stops the walk with the earlier records
    // already transformed and `bounds` covering only them.
    for (Step step = reader.Next(); step != Step::End; step = reader.Next()) {
        if (step == Step::Invalid)
            return !ReportUnknownCommand();
        uint8_t* record = bytes + reader.Offset();
        for (uint32_t i = 0; i < reader.PointCount(); ++i) {
            const Vec2 p = reader.Point(i);
            const Vec2 moved{m[0] * p.X + m[1] * p.Y + m[3], m[4] * p.X + m[5] * p.Y + m[7]};
            PathCommands::WritePoint(record, i, moved);
            // `first` is true only for the very first point, across all records.
            AddPointToBounds(bounds, moved, first);
            first = false;
        }
    }
    return true;
}

bool CopyTransformed(const SharedPathData& data, const Matrix4& matrix, PathBytes& destination, Rect& bounds)
{
    if (!destination.Assign(data.Bytes().Data(), data.Bytes().Length())) {
        Logging::LibraryLogger::LogError("Out of memory while copying path data!");
        return false;
    }
    // Assign copied the untransformed bytes, and Transform rewrites them in the copy, starting
    // from the stored bounds.
    bounds = data.StoredBounds();
    return Transform(destination.Data(), destination.Length(), data.CommandCount(), bounds, matrix);
}

bool Translate(SharedPathData& data, Vec2 offset)
{
    // A translation keeps the bounds' size, so only their origin moves. The stored bounds change
    // before the records are read, even if one of them proves unreadable.
    Rect bounds = data.StoredBounds();
    bounds.X += offset.X;
    bounds.Y += offset.Y;
    data.SetStoredBounds(bounds);
    uint8_t* bytes = data.Bytes().Data();
    RecordReader reader(bytes, data.Bytes().Length(), data.CommandCount());
    for (Step step = reader.Next(); step != Step::End; step = reader.Next()) {
        if (step == Step::Invalid)
            return !ReportUnknownCommand();
        for (uint32_t i = 0; i < reader.PointCount(); ++i) {
            const Vec2 p = reader.Point(i);
            PathCommands::WritePoint(bytes + reader.Offset(), i, Vec2{p.X + offset.X, p.Y + offset.Y});
        }
    }
    return true;
}

} // namespace mirzel::PathData

