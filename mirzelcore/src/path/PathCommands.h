#pragma once

#include <mirzel/GeometryTypes.h>
#include <mirzel/Path.h>

#include <cstdint>
#include <cstring>

// The path command stream: little-endian records packed back to back. Each is
// a u32 code, its points as pairs of f32, and a u32 of zero padding:
//   MoveTo 0, LineTo 1: one point, 16 bytes
//   CubicTo 2: control 1, control 2, end, 32 bytes
//   Close 3: no point, 8 bytes
//   QuadTo 4: control, end, 24 bytes (only in data written in an older form)
namespace mirzel::PathCommands {

constexpr uint32_t Code(PathCommandType type)
{
    return static_cast<uint32_t>(type);
}

constexpr uint32_t MoveTo = Code(PathCommandType::MoveTo);
constexpr uint32_t LineTo = Code(PathCommandType::LineTo);
constexpr uint32_t CubicTo = Code(PathCommandType::CubicTo);
constexpr uint32_t Close = Code(PathCommandType::Close);
constexpr uint32_t QuadTo = Code(PathCommandType::QuadTo);

// Points per record, indexed by code.
constexpr uint32_t PointCounts[] = {1, 1, 3, 0, 2};
constexpr uint32_t CodeCount = sizeof(PointCounts) / sizeof(PointCounts[0]);

constexpr uint32_t RecordSize(uint32_t pointCount)
{
    return 8 + 8 * pointCount;
}

static_assert(RecordSize(PointCounts[MoveTo]) == 16 && RecordSize(PointCounts[LineTo]) == 16);
static_assert(RecordSize(PointCounts[CubicTo]) == 32 && RecordSize(PointCounts[Close]) == 8);
static_assert(RecordSize(PointCounts[QuadTo]) == 24);

constexpr uint32_t PointOffset(uint32_t index)
{
    return 4 + 8 * index;
}

inline Vec2 ReadPoint(const uint8_t* record, uint32_t index)
{
    float xy[2];
    std::memcpy(xy, record + PointOffset(index), sizeof(xy));
    return Vec2{xy[0], xy[1]};
}

inline void WritePoint(uint8_t* record, uint32_t index, Vec2 point)
{
    const float xy[2] = {point.X, point.Y};
    std::memcpy(record + PointOffset(index), xy, sizeof(xy));
}

// Fills `record` (RecordSize(count) bytes) with a code, points and padding.
inline void EncodeRecord(uint8_t* record, uint32_t code, const Vec2* points, uint32_t count)
{
    std::memcpy(record, &code, sizeof(code));
    for (uint32_t i = 0; i < count; ++i)
        WritePoint(record, i, points[i]);
    const uint32_t padding = 0;
    std::memcpy(record + PointOffset(count), &padding, sizeof(padding));
}

// Steps through the first `commandCount` records of a stream. A record whose
// code is unknown, or that runs past the bytes, stops the walk as Invalid.
class RecordReader {
public:
    enum class Step { Record, End, Invalid };

    RecordReader(const uint8_t* bytes, uint32_t length, uint32_t commandCount)
        : m_Bytes(bytes)
        , m_Length(length)
        , m_CommandsLeft(commandCount)
    {
    }

    Step Next()
    {
        if (m_CommandsLeft == 0)
            return Step::End;
        if (m_Length - m_Next < 4)
            return Step::Invalid;
        std::memcpy(&m_Code, m_Bytes + m_Next, sizeof(m_Code));
        if (m_Code >= CodeCount || m_Length - m_Next < RecordSize(PointCounts[m_Code]))
            return Step::Invalid;
        m_Record = m_Next;
        m_Next += RecordSize(PointCounts[m_Code]);
        --m_CommandsLeft;
        return Step::Record;
    }

    // Of the record the last Next stepped onto (for Invalid: the code read, if
    // any).
    uint32_t Code() const { return m_Code; }
    uint32_t PointCount() const { return PointCounts[m_Code]; }
    uint32_t Offset() const { return m_Record; }
    Vec2 Point(uint32_t index) const { return ReadPoint(m_Bytes + m_Record, index); }

private:
    const uint8_t* m_Bytes;
    uint32_t m_Length;
    uint32_t m_CommandsLeft;
    uint32_t m_Next = 0;
    uint32_t m_Record = 0;
    uint32_t m_Code = 0;
};

} // namespace mirzel::PathCommands
