/*
 * Sorts byte arrays with sondrel_codec_qsort, which takes a base, a count, an element size and a
 * comparison, as qsort does. Each case fills elements with a 32-bit key and a position tag and
 * checks three things: the keys end up in order, every element survives whole, and the comparison
 * is never handed a pointer outside the array being sorted. The fixed seed makes every case
 * repeatable.
 */
#include "CodecSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace sondrel::testing {
namespace {

// Elements of any size, keyed by their first four bytes; the rest carries a
// tag that must travel with its key.
struct SortCase {
    const char* Name;
    size_t Count;
    size_t Size;
    int KeyRange; // keys drawn from [0, KeyRange): small ranges give many equal keys
};

const unsigned char* s_Begin = nullptr;
const unsigned char* s_End = nullptr;
bool s_OutsideArray = false;

// Flags any argument outside [s_Begin, s_End). It returns -1, 0 or 1 without subtracting, so
// extreme keys cannot overflow.
int CompareKeys(const void* a, const void* b)
{
    for (const void* element : { a, b }) {
        auto* byte = static_cast<const unsigned char*>(element);
        s_OutsideArray |= byte < s_Begin || byte >= s_End;
    }
    int32_t x, y;
    std::memcpy(&x, a, sizeof(x));
    std::memcpy(&y, b, sizeof(y));
    return (x > y) - (x < y);
}

TEST(CodecSort, SortsElementsOfEverySizeInPlace)
{
    const SortCase cases[] = {
        { "none", 0, 4, 10 },          { "one", 1, 4, 10 },
        { "two", 2, 4, 2 },   { "odd count of bytes", 17, 5, 1000 },
        { "all equal", 300, 8, 1 },    { "many equal, large elements", 999, 100, 7 },
        { "over a kilobyte", 5000, 4, 1 << 30 }, { "over a kilobyte of pointers", 4096, 8, 1 << 20 },
    };
    std::mt19937 random(7);
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<unsigned char> bytes(c.Count * c.Size);
        std::vector<std::vector<unsigned char>> expected;
        for (size_t i = 0; i < c.Count; ++i) {
            unsigned char* element = bytes.data() + i * c.Size;
            // Keys come from [0, KeyRange): a range of 1 makes every key equal, and 1 << 30 makes
            // them nearly all distinct.
            const int32_t key = int32_t(random() % uint32_t(c.KeyRange));
            std::memcpy(element, &key, std::min(c.Size, sizeof(key)));
            // Each tag byte comes from the element's index. Element 5 of size 8 gets bytes 159,
            // 160, 161 and 162 (5 * 31 + 4 upward, kept to 8 bits).
            for (size_t b = sizeof(key); b < c.Size; ++b)
                element[b] = uint8_t(i * 31 + b);
            expected.emplace_back(element, element + c.Size);
        }
        s_Begin = bytes.data();
        s_End = bytes.data() + bytes.size();
        s_OutsideArray = false;
        sondrel_codec_qsort(bytes.data(), c.Count, c.Size, &CompareKeys);
        EXPECT_FALSE(s_OutsideArray) << "the comparison saw an element outside the array";

        std::vector<std::vector<unsigned char>> sorted;
        for (size_t i = 0; i < c.Count; ++i)
            sorted.emplace_back(bytes.data() + i * c.Size, bytes.data() + (i + 1) * c.Size);
        // Ordered by key only. Elements with equal keys may come out in any order, so stability is
        // not required.
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
            return CompareKeys(a.data(), b.data()) < 0;
        }));
        // Every element, whole, exactly once.
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
}

} // namespace
} // namespace sondrel::testing
