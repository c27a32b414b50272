#pragma once

// Golden bytes of recorded commands, written out field by field at the
// stored offsets, independently of the record structs.

#include "recording/CommandStream.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirzel::golden {

// Little-endian bytes of one record; everything not set stays zero.
class Golden {
public:
    Golden(RecordedCommandType type, size_t size)
        : m_Bytes(size, 0)
    {
        m_Bytes.at(0) = static_cast<uint8_t>(type);
    }

    Golden& U8(size_t at, uint8_t value)
    {
        m_Bytes.at(at) = value;
        return *this;
    }
    Golden& U32(size_t at, uint32_t value)
    {
        for (size_t i = 0; i < 4; ++i)
            m_Bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    Golden& I32(size_t at, int32_t value) { return U32(at, static_cast<uint32_t>(value)); }
    Golden& U64(size_t at, uint64_t value)
    {
        for (size_t i = 0; i < 8; ++i)
            m_Bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    Golden& F32(size_t at, float value) { return U32(at, std::bit_cast<uint32_t>(value)); }
    // `count` floats first, first + 1, ... from `at`: the values the Make* helpers below give.
    Golden& Floats(size_t at, float first, int count)
    {
        for (int i = 0; i < count; ++i)
            F32(at + 4 * static_cast<size_t>(i), first + static_cast<float>(i));
        return *this;
    }

    std::vector<uint8_t> Bytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

// Field values with distinct, exactly representable floats from `first` on.
inline RecordedRect MakeRect(float first) { return {first, first + 1, first + 2, first + 3, first + 4}; }
inline RecordedCircle MakeCircle(float first) { return {first, first + 1, first + 2, first + 3}; }
inline RecordedPoint MakePoint(float first) { return {first, first + 1, first + 2}; }
inline RecordedColor MakeColor(float first) { return {first, first + 1, first + 2, first + 3}; }
inline RecordedCornerRadii MakeRadii(float first) { return {first, first + 1, first + 2, first + 3}; }
inline RecordedFloat2 MakePair(float first) { return {first, first + 1}; }
inline RecordedMatrix MakeMatrix(float first)
{
    RecordedMatrix matrix;
    for (int i = 0; i < 16; ++i)
        matrix.Elements[i] = first + static_cast<float>(i);
    return matrix;
}

struct GoldenCase {
    const char* Family;
    RecordedCommandType Type;
    bool (*Write)(CommandStream& stream);
    std::vector<uint8_t> Bytes;
};

std::vector<GoldenCase> DrawCases();  // shapes and shader fills
std::vector<GoldenCase> ImageCases(); // image draws
std::vector<GoldenCase> StateCases(); // clips, transform, paths, text, structure

} // namespace mirzel::golden
