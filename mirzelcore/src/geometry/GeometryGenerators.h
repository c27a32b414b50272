#pragma once

#include "geometry/FrameGeometry.h"
#include "stream/ShaderFormats.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The per-kind generators GenerateFrameGeometry calls for each page range of
// a draw. Each writes its range's items into mapped memory, starting at the
// range's first vertex and first index; indices are absolute vertex numbers.

namespace mirzel {

struct GeneratorInput {
    const FrameGeometry& Lists;
    uint32_t Item;   // the draw's item cursor for this range
    uint32_t Second; // the second cursor (edge flags, floats)
    uint32_t Count;  // items in this range
    const PageRange& Range;
    uint8_t* Vertices; // mapped vertex buffer base, null when none
    uint8_t* Indices;  // mapped index buffer base, null when none
    const GeometryDrawRecord& Draw;
};

// Dispatches on the kind; false (assertion logged) for a kind that has no
// generator here or items outside their lists.
bool GenerateGeometry(uint8_t kind, const GeneratorInput& input);

// Vertices and indices a kind-2/7 item with these edge flags takes.
uint32_t EdgeFlaggedVertexCount(uint32_t flags);
uint32_t EdgeFlaggedIndexCount(uint32_t flags);
// Flags beyond the four edges are reported and dropped.
uint32_t CheckedEdgeFlags(uint32_t flags, const char* assertion);
inline constexpr const char* PatternFlagsAssertion =
    "Invalid border flags when generating repeated antialiased image geometry!";

namespace geometry {

// Appends standard vertices and u16 indices from a range's first vertex on,
// each vertex as two 16-byte halves. (Streaming stores measured slower here
// than plain ones for the kinds that compute much per vertex; the
// antialiased rectangles, which compute little, stream.)
class StandardWriter {
public:
    explicit StandardWriter(const GeneratorInput& input)
        : m_Vertices(reinterpret_cast<StandardVertex*>(input.Vertices) + (input.Vertices ? input.Range.FirstVertex : 0))
        , m_Indices(reinterpret_cast<uint16_t*>(input.Indices) + (input.Indices ? input.Range.FirstIndex : 0))
        , m_Base(input.Range.FirstVertex)
    {
    }

    // First vertex number of the next item.
    uint32_t Base() const { return m_Base; }
    void Vertex(float x, float y, float z, uint32_t color, float e0, float e1, float e2, float e3)
    {
#if defined(__SSE2__)
        auto* at = reinterpret_cast<float*>(m_Vertices++);
        _mm_storeu_ps(at, _mm_setr_ps(x, y, z, std::bit_cast<float>(color)));
        _mm_storeu_ps(at + 4, _mm_setr_ps(e0, e1, e2, e3));
#else
        *m_Vertices++ = StandardVertex{x, y, z, color, {e0, e1, e2, e3}};
#endif
    }
    // The four values as they lie in an item's record.
    void Vertex(float x, float y, float z, uint32_t color, const float* values)
    {
#if defined(__SSE2__)
        auto* at = reinterpret_cast<float*>(m_Vertices++);
        _mm_storeu_ps(at, _mm_setr_ps(x, y, z, std::bit_cast<float>(color)));
        _mm_storeu_ps(at + 4, _mm_loadu_ps(values));
#else
        *m_Vertices++ = StandardVertex{x, y, z, color, {values[0], values[1], values[2], values[3]}};
#endif
    }
    // Indices relative to the current item's first vertex; u16 arithmetic
    // wraps as & 0xFFFF does.
    void Relative(const uint16_t* list, uint32_t count)
    {
        uint32_t i = 0;
#if defined(__SSE2__)
        const __m128i base = _mm_set1_epi16(int16_t(uint16_t(m_Base & 0xFFFFu)));
        for (; i + 8 <= count; i += 8) {
            const __m128i relative = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_Indices + i), _mm_add_epi16(relative, base));
        }
#endif
        for (; i < count; ++i)
            m_Indices[i] = uint16_t((m_Base + list[i]) & 0xFFFFu);
        m_Indices += count;
    }
    void Absolute(uint32_t index)
    {
        *m_Indices++ = uint16_t(index & 0xFFFFu);
    }
    void EndItem(uint32_t vertices)
    {
        m_Base += vertices;
    }

private:
    StandardVertex* m_Vertices;
    uint16_t* m_Indices;
    uint32_t m_Base;
};

inline constexpr uint16_t QuadQ[6] = {0, 2, 1, 0, 3, 2};
inline constexpr uint16_t QuadR[6] = {0, 1, 2, 0, 2, 3};

inline float HalfPixel(float scale)
{
    return 0.5f / std::max(scale, 0.00001f);
}
inline float FlipV(const GeneratorInput& input, float v)
{
    return input.Draw.Flip ? 1.0f - v : v;
}
// The item's alpha, or the record's value when the alpha is exactly 1.
inline float ItemAlpha(const GeneratorInput& input, float alpha)
{
    return alpha == 1.0f ? input.Draw.Value : alpha;
}

// Fringe triangles of an edge-flag value, outer vertices numbered from 4 in
// the order they were appended.
struct FringeRow {
    uint8_t Count;
    uint16_t Indices[24];
};
extern const FringeRow FringeTable[16];

// True when the items [first, first + count) lie in a list of `size`;
// otherwise the assertion is logged.
bool ItemsInList(uint32_t first, uint32_t count, uint32_t size);

bool GenerateRectKinds(uint8_t kind, const GeneratorInput& input);
bool GenerateQuads(uint8_t kind, const GeneratorInput& input);
bool GenerateStrokedKinds(uint8_t kind, const GeneratorInput& input);
bool GenerateRoundedKinds(uint8_t kind, const GeneratorInput& input);
bool GenerateStrokedRoundedRects(const GeneratorInput& input);
// Kind 15: the item cursor is the first run of the text draw `Second`, the
// count a count of runs; four vertices and six indices a glyph.
bool GenerateGlyphQuads(const GeneratorInput& input);
// The glyphs of the range's runs; false when the runs are not in the lists.
bool CountGlyphQuads(const GeneratorInput& input, uint64_t& glyphs);

} // namespace geometry
} // namespace mirzel
