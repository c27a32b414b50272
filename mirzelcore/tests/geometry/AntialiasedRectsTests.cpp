#include "BackendStreamTestSupport.h"

#include "geometry/AntialiasedRects.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace mirzel {
namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();

float Bits(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

bool IsNaN(uint32_t bits)
{
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x7FFFFFu) != 0;
}

// Values where a reordered or fused operation, a lost sign or a lost NaN
// payload would show. When two different NaNs meet in one operation, which
// one comes out is the compiler's choice (the scalar path itself gives other
// bits at -O0 than at -O3), so only sets with a single NaN pattern among
// their inputs and the NaNs their arithmetic can make are compared exactly.
struct ValueSet {
    const char* Name;
    std::vector<float> Values;
    bool ExactNaNs;
};

std::vector<ValueSet> ValueSets()
{
    const std::vector<float> finite = {0.0f,    -0.0f,  1.0f,   -3.75f,      0.3f,         1e-40f,
                                       -1e-40f, 1e-30f, 1e-20f, 16777217.0f, -16777216.5f, 65535.5f};
    std::vector<float> unbounded = finite;
    for (float value : {3.0e38f, -3.0e38f, Inf, -Inf})
        unbounded.push_back(value);
    std::vector<float> any = unbounded;
    for (uint32_t bits : {0x7FC00000u, 0xFFC00000u, 0x7FC12345u, 0xFF812345u, 0x7F800001u})
        any.push_back(Bits(bits));
    // Infinite and huge inputs make the default NaN, so it is their set's only NaN.
    unbounded.push_back(Bits(0xFFC00000u));
    std::vector<float> payload = finite;
    payload.push_back(Bits(0x7FC12345u));
    return {{"every value, NaN for NaN", any, false},
            {"unbounded with the default NaN", unbounded, true},
            {"finite with a NaN payload", payload, true}};
}

// Every field of every item drawn from `values`, with ordinary rectangles in
// between and the cases that switch the texture inset.
std::vector<TexturedQuad> AwkwardItems(const std::vector<float>& values)
{
    std::vector<TexturedQuad> items;
    uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (uint32_t i = 0; i < 400; ++i) {
        float f[10];
        for (float& value : f)
            value = (next() % 3 == 0) ? float(next() % 200) * 0.37f - 20.0f : values[next() % values.size()];
        items.push_back(TexturedQuad{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], next() * 2654435761u});
    }
    items.push_back(TexturedQuad{1, 2, 3, 0, 5, 0.25f, 0.5f, 0.5f, 0.25f, 1, 7});
    items.push_back(TexturedQuad{1, 2, 3, -4, -5, 0.25f, 0.5f, 0.5f, 0.25f, 1, 7});
    items.push_back(TexturedQuad{1, 2, 3, -4, 5, 0.25f, 0.5f, -0.0f, -0.0f, 1, 7});
    items.push_back(TexturedQuad{-1e-40f, 2, 3, 1e-40f, 1e-40f, 0, 0, 1, 1, 1, 7});
    return items;
}

class AntialiasedRectsTest : public testing::StreamTest {
protected:
    struct Output {
        std::vector<uint8_t> Vertices, Indices;
    };

    // Generates `count` items from `first` with the scalar or the vector
    // path into fresh memory whose untouched bytes keep a marker.
    static Output Run(const FrameGeometry& lists, const GeometryDrawRecord& draw, uint32_t first, uint32_t count,
                      uint32_t firstVertex, uint32_t firstIndex, bool textured, bool vector,
                      geometry::VectorStores stores = geometry::VectorStores::BySize)
    {
        Output out;
        out.Vertices.assign((uint64_t(firstVertex) + 8 * uint64_t(count) + 8) * sizeof(StandardVertex), 0xCD);
        out.Indices.assign((uint64_t(firstIndex) + 30 * uint64_t(count) + 8) * sizeof(uint16_t), 0xCD);
        PageRange range;
        range.FirstVertex = firstVertex;
        range.FirstIndex = firstIndex;
        range.ItemCount = count;
        const GeneratorInput input{lists, first, UINT32_MAX, count, range, out.Vertices.data(), out.Indices.data(),
                                   draw};
        if (vector)
            EXPECT_TRUE(geometry::AntialiasedRectsVector(input, textured, stores));
        else
            geometry::AntialiasedRectsScalar(input, textured);
        return out;
    }
    // Every word the same, or (where `exactNaNs` is false) NaN in both.
    static void ExpectSameBytes(const Output& scalar, const Output& vector, bool exactNaNs)
    {
        ASSERT_EQ(scalar.Vertices.size(), vector.Vertices.size());
        const bool same = scalar.Vertices == vector.Vertices;
        for (size_t byte = 0; !same && byte < scalar.Vertices.size(); byte += 4) {
            uint32_t a = 0, b = 0;
            std::memcpy(&a, scalar.Vertices.data() + byte, 4);
            std::memcpy(&b, vector.Vertices.data() + byte, 4);
            if (!exactNaNs && IsNaN(a) && IsNaN(b))
                continue;
            ASSERT_EQ(a, b) << "vertex " << byte / sizeof(StandardVertex) << " word "
                            << byte % sizeof(StandardVertex) / 4;
        }
        ASSERT_EQ(scalar.Indices, vector.Indices);
    }
};

TEST_F(AntialiasedRectsTest, VectorPathWritesTheScalarBytes)
{
#if !defined(__SSE2__)
    GTEST_SKIP() << "no vector path on this build";
#endif
    struct DrawCase {
        float ScaleX, ScaleY, Value;
        uint8_t Flip;
    };
    struct RangeCase {
        uint32_t First, Count, FirstVertex, FirstIndex;
    };
    for (const ValueSet& set : ValueSets()) {
        FrameGeometry lists;
        const std::vector<TexturedQuad> items = AwkwardItems(set.Values);
        for (const TexturedQuad& q : items)
            lists.Rects.PushBack(q);
        const uint32_t all = uint32_t(items.size());
        const float nan = set.Values.back();
        const DrawCase draws[] = {
            {1, 1, 1, 0},           {2, 0.5f, 0.25f, 1},   {0, -3, 1, 0}, {1e-40f, 3e-39f, nan, 1},
            {-0.0f, nan, -0.0f, 0}, {nan, 1e30f, 0.5f, 1},
        };
        const RangeCase ranges[] = {
            {0, all, 0, 0},          // every item, aligned
            {3, 0, 17, 5},           // nothing
            {5, 1, 1, 1},            // one item, odd index start
            {7, 3, 65530, 2},        // indices wrap past 65535 in the first item
            {11, 7, 0x10004, 6},     // vertex numbers above 16 bits
            {all - 6, 6, 65528, 10}, // the last items of the list
        };
        for (const DrawCase& d : draws) {
            GeometryDrawRecord draw = MakeGeometryDrawRecord(0, d.ScaleX, d.ScaleY, d.Flip);
            draw.Value = d.Value;
            for (const RangeCase& r : ranges) {
                for (bool textured : {false, true}) {
                    const Output scalar =
                        Run(lists, draw, r.First, r.Count, r.FirstVertex, r.FirstIndex, textured, false);
                    for (geometry::VectorStores stores :
                         {geometry::VectorStores::Plain, geometry::VectorStores::Streaming}) {
                        SCOPED_TRACE(::testing::Message()
                                     << set.Name << ": scale " << d.ScaleX << "," << d.ScaleY << " flip " << int(d.Flip)
                                     << " items " << r.First << "+" << r.Count << " at vertex " << r.FirstVertex
                                     << " textured " << textured << " streamed "
                                     << (stores == geometry::VectorStores::Streaming));
                        const Output vector =
                            Run(lists, draw, r.First, r.Count, r.FirstVertex, r.FirstIndex, textured, true, stores);
                        ExpectSameBytes(scalar, vector, set.ExactNaNs);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace mirzel
