/*
 * Checks geometry::StandardWriter byte for byte against memory prefilled with 0xCD. Vertex writes
 * must copy each 32-bit word unchanged into the right slot. Index writes must add the item's base
 * vertex, keep the low 16 bits, and stop exactly at the requested count. Each case builds a
 * Target, wraps it in a GeneratorInput, drives the writer, and then compares the whole buffer, so
 * a stray write before or after the range fails as well.
 */
#include "BackendStreamTestSupport.h"

#include "geometry/GeometryGenerators.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

// The writer every generator but the antialiased rectangles' goes through:
// its vector stores must write what the plain struct and the & 0xFFFF index
// formula write.

namespace mirzel {
namespace {

class StandardWriterTest : public testing::StreamTest {
protected:
    // A writer at `firstVertex`/`firstIndex` of fresh memory filled with a
    // marker, so that bytes outside what it was asked to write show.
    struct Target {
        std::vector<uint8_t> Vertices, Indices;
        PageRange Range;
    };
    // Two spare vertices and nine spare indices past the request stay 0xCD. For example,
    // firstVertex 3 with 2 vertices allocates 7 vertex slots.
    static Target MakeTarget(uint32_t firstVertex, uint32_t firstIndex, uint32_t vertices, uint32_t indices)
    {
        Target t;
        t.Vertices.assign((firstVertex + vertices + 2) * sizeof(StandardVertex), 0xCD);
        t.Indices.assign((firstIndex + indices + 9) * sizeof(uint16_t), 0xCD);
        t.Range.FirstVertex = firstVertex;
        t.Range.FirstIndex = firstIndex;
        return t;
    }
};

TEST_F(StandardWriterTest, VerticesKeepEveryBitOfTheirWords)
{
    FrameGeometry lists;
    const GeometryDrawRecord draw = MakeGeometryDrawRecord(0, 1, 1);
    const uint32_t words[][8] = {
        {0x3F800000, 0xBF800000, 0x80000000, 0xAB00C00D, 0x00000001, 0x7F800000, 0xFF800000, 0x00000000},
        {0x7F800001, 0xFFC00000, 0x7FC12345, 0x7F800001, 0xFF812345, 0x807FFFFF, 0x7FFFFFFF, 0xFFFFFFFF},
    };
    // Starting slots 0, 1 and 3 put the two written vertices at even and odd positions in the
    // buffer.
    for (uint32_t firstVertex : {0u, 1u, 3u}) {
        Target t = MakeTarget(firstVertex, 0, 2, 0);
        const GeneratorInput input{lists, 0, 0, 2, t.Range, t.Vertices.data(), t.Indices.data(), draw};
        {
            // The writer lives in this inner block, so it is destroyed before the buffer is
            // compared and anything it writes on destruction is included.
            geometry::StandardWriter out(input);
            const auto& w = words[0];
            // The colour word w[3] is passed as an integer; every other word goes through
            // bit_cast, so no float conversion touches its bits.
            out.Vertex(std::bit_cast<float>(w[0]), std::bit_cast<float>(w[1]), std::bit_cast<float>(w[2]), w[3],
                       std::bit_cast<float>(w[4]), std::bit_cast<float>(w[5]), std::bit_cast<float>(w[6]),
                       std::bit_cast<float>(w[7]));
            // The second with its values read from memory as they lie.
            float values[4];
            // memcpy fills the array with the exact bit patterns of words[1][4..7], for the
            // overload that takes the four values as an array.
            std::memcpy(values, words[1] + 4, sizeof(values));
            out.Vertex(std::bit_cast<float>(words[1][0]), std::bit_cast<float>(words[1][1]),
                       std::bit_cast<float>(words[1][2]), words[1][3], values);
        }
        // The expected buffer has firstVertex + 4 slots: the 2 written vertices plus the 2 spare
        // ones. The memcpy lays both rows of words over the written slots, which relies on a
        // vertex being exactly those eight words.
        std::vector<uint8_t> expected((firstVertex + 4) * sizeof(StandardVertex), 0xCD);
        std::memcpy(expected.data() + firstVertex * sizeof(StandardVertex), words, sizeof(words));
        EXPECT_EQ(t.Vertices, expected) << "first vertex " << firstVertex;
    }
}

TEST_F(StandardWriterTest, RelativeIndicesWrapAndStopAtTheirCount)
{
    FrameGeometry lists;
    const GeometryDrawRecord draw = MakeGeometryDrawRecord(0, 1, 1);
    uint16_t list[40];
    for (uint32_t i = 0; i < 40; ++i)
        list[i] = uint16_t((i * 7) % 41);
    // Bases at and past 65535 make base + index overflow 16 bits. For example, 65535 + 7 = 65542
    // is stored as 6.
    for (uint32_t base : {0u, 5u, 65530u, 65535u, 0x1FFFEu}) {
        // Counts just below, at and past 8 and 16, plus 0 and larger lists, so every length of the
        // final partial part is reached.
        for (uint32_t count : {0u, 1u, 6u, 7u, 8u, 9u, 15u, 16u, 17u, 30u, 33u}) {
            for (uint32_t firstIndex : {0u, 1u}) {
                // Room for two lists of count indices plus the one absolute index.
                Target t = MakeTarget(0, firstIndex, 0, 2 * count + 1);
                PageRange range = t.Range;
                range.FirstVertex = base;
                // Vertex memory is not touched: the range's vertices lie elsewhere.
                const GeneratorInput input{lists, 0, 0, 1, range, nullptr, t.Indices.data(), draw};
                geometry::StandardWriter out(input);
                out.Relative(list, count);
                // EndItem(3) moves the base on by 3 vertices for the next relative list, as the
                // second expected loop shows.
                out.EndItem(3);
                out.Relative(list + 1, count);
                // Absolute takes the value without the base and keeps its low 16 bits, so 0x12345
                // is stored as 0x2345.
                out.Absolute(0x12345);

                std::vector<uint16_t> expected;
                for (uint32_t i = 0; i < count; ++i)
                    expected.push_back(uint16_t((base + list[i]) & 0xFFFFu));
                for (uint32_t i = 0; i < count; ++i)
                    expected.push_back(uint16_t((base + 3 + list[i + 1]) & 0xFFFFu));
                expected.push_back(0x2345);
                std::vector<uint16_t> written(t.Indices.size() / 2);
                std::memcpy(written.data(), t.Indices.data(), t.Indices.size());
                for (uint32_t i = 0; i < written.size(); ++i) {
                    const bool inside = i >= firstIndex && i - firstIndex < expected.size();
                    // Every slot before firstIndex and past the last expected index must still
                    // read 0xCDCD.
                    ASSERT_EQ(written[i], inside ? expected[i - firstIndex] : 0xCDCD)
                        << "base " << base << " count " << count << " first " << firstIndex << " at " << i;
                }
            }
        }
    }
}

} // namespace
} // namespace mirzel
