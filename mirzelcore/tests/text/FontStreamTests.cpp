/*
 * Tests the font-stream layer: the style-name parser and weight mapping, the FontStreamAdapter
 * block cache over a counting host reader, the bounds of MemoryStreamReader, and
 * Typeface::DecodeUtf8. The adapter tests check the returned byte counts and also the reader's
 * Reads and BytesRead counters. They therefore fix how many host reads each access pattern costs,
 * not only which bytes come back.
 */
#include "TextTestSupport.h"

#include "text/FontStreamAdapter.h"
#include "text/FontStyleNames.h"
#include "text/MemoryStreamReader.h"
#include "text/Typeface.h"

#include <numeric>

namespace mirzel {
namespace {

class FontStreamTest : public testing::ScratchMemoryTest {};

// Fills the buffer with i * 7 + (i >> 8) truncated to a byte, so nearby offsets and offsets 256
// apart differ; e.g. i = 300 gives 2100 + 1 = 2101, which wraps to 53.
std::vector<uint8_t> Counting(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return bytes;
}

TEST(FontStyleNames, StyleWordsAndWeights)
{
    const struct {
        const char* Name;
        uint32_t Flags;
    } cases[] = {{"italic", 1},       {"light italic", 1}, {"light", 16},   {"", 0},        {"demi", 256},
                 {"demibold italic", 1}, {"bold", 512},    {"semibold", 256}, {"Bold", 0},  {"bold italic", 1},
                 {"superblack", 4096}, {"regular", 0},     {"ital", 0}};
    // Matching is case-sensitive and needs the whole word: "Bold" and the prefix "ital" both give
    // 0.
    for (const auto& test : cases)
        EXPECT_EQ(ParseStyleWeightFlags(test.Name), test.Flags) << test.Name;

    EXPECT_EQ(WeightForStyleFlags(0), 400u);
    EXPECT_EQ(WeightForStyleFlags(1), 400u);
    // 513 is the 512 of "bold" combined with the 1 of "italic", and the expected weight is 700.
    EXPECT_EQ(WeightForStyleFlags(513), 700u);
    EXPECT_EQ(WeightForStyleFlags(512 | 2048), 900u);
    EXPECT_EQ(WeightForStyleFlags(4), 100u);
    EXPECT_EQ(WeightForStyleFlags(64), 380u);
    EXPECT_EQ(WeightForStyleFlags(4096), 950u);
}

TEST_F(FontStreamTest, ReadsCrossingABlockLoadTwoBlocksOnce)
{
    testing::BytesReader reader(Counting(100000));
    const std::vector<uint8_t> expected = Counting(100000);
    // Blocks are 32768 bytes; the 10-byte read at 32760 ends at 32770, inside the second block, so
    // one host read fetches both blocks, 65536 bytes, into one entry.
    FontStreamAdapter adapter(&reader, 32768, 0x4000000, 0x4000000);
    uint8_t bytes[10] = {};
    EXPECT_EQ(adapter.Read(32760, bytes, 10), 10u);
    EXPECT_TRUE(std::equal(bytes, bytes + 10, expected.begin() + 32760));
    EXPECT_EQ(reader.Reads, 1u);
    EXPECT_EQ(reader.BytesRead, 65536u);
    EXPECT_EQ(adapter.CachedBytes(), 65536u);
    // Offset 100 lies in the first block of that entry, so it is served from the cache: no new
    // host read and one cache hit.
    EXPECT_EQ(adapter.Read(100, bytes, 10), 10u);
    EXPECT_EQ(reader.Reads, 1u);
    EXPECT_EQ(adapter.GetStatistics().CacheHits, 1u);
}

TEST_F(FontStreamTest, TheLastEntryIsShortAndServesLaterReads)
{
    testing::BytesReader reader(Counting(40000));
    FontStreamAdapter adapter(&reader, 32768, 0x4000000, 0x4000000);
    uint8_t bytes[16] = {};
    // The block starting at 32768 holds only 40000 − 32768 = 7232 bytes, and the entry keeps that
    // short length.
    EXPECT_EQ(adapter.Read(39984, bytes, 16), 16u);
    EXPECT_EQ(adapter.CachedBytes(), 40000u - 32768u);
    // 33000 falls inside the short entry, so no second host read is made.
    EXPECT_EQ(adapter.Read(33000, bytes, 16), 16u);
    EXPECT_EQ(reader.Reads, 1u);
    // Reads are clipped at the stream end: 40000 − 39990 = 10 bytes remain.
    EXPECT_EQ(adapter.Read(39990, bytes, 16), 10u) << "nothing past the end of the stream";
}

TEST_F(FontStreamTest, OverflowFlushesEveryEntryAndLongReadsBypassTheCache)
{
    testing::BytesReader reader(Counting(20000));
    // With 1024-byte blocks each small read below creates a 2048-byte entry, and 4096 bounds the
    // total held.
    FontStreamAdapter adapter(&reader, 1024, 1024, 4096);
    uint8_t bytes[2048] = {};
    adapter.Read(0, bytes, 8);    // entry 0: 2048 bytes
    adapter.Read(3000, bytes, 8); // entry 2048: 2048 bytes
    EXPECT_EQ(adapter.EntryCount(), 2u);
    adapter.Read(9000, bytes, 8); // would pass 4096: both dropped first
    EXPECT_EQ(adapter.EntryCount(), 1u);
    EXPECT_EQ(adapter.GetStatistics().FlushedEntries, 2u);
    // Offset 0 was flushed, so this is the fourth host read, and the cache holds two entries
    // again.
    adapter.Read(0, bytes, 8);
    EXPECT_EQ(reader.Reads, 4u) << "the flushed entry is read again";

    // The 2000-byte read adds no entry: it counts as uncached and the entry count stays at 2.
    EXPECT_EQ(adapter.Read(12000, bytes, 2000), 2000u);
    EXPECT_EQ(adapter.EntryCount(), 2u);
    EXPECT_EQ(adapter.GetStatistics().UncachedReads, 1u);
}

TEST_F(FontStreamTest, AShortHostReadCopiesOnlyWhatTheEntryHolds)
{
    testing::BytesReader reader(Counting(20000));
    // The host returns at most 100 bytes per read, so the entry at 0 holds 100 bytes although its
    // block is 8192.
    reader.ReadLimit = 100;
    FontStreamAdapter adapter(&reader, 8192, 8192, 0x100000);
    std::vector<uint8_t> bytes(64, 0xEE);
    EXPECT_EQ(adapter.Read(5000, bytes.data(), 64), 0u) << "the entry ends before the offset";
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xEE; }));
    // Only 100 − 80 = 20 bytes of the request lie inside the short entry.
    EXPECT_EQ(adapter.Read(80, bytes.data(), 64), 20u);
}

TEST_F(FontStreamTest, CloseClosesTheReaderOnceAndKeepsTheSize)
{
    testing::BytesReader reader(Counting(300));
    FontStreamAdapter adapter(&reader, 1024, 1024, 4096);
    uint8_t byte = 0;
    adapter.Read(0, &byte, 1);
    adapter.Close();
    // A second Close must not reach the reader again.
    adapter.Close();
    EXPECT_EQ(reader.Closes, 1u);
    EXPECT_EQ(adapter.GetSize(), 300u);
    // After Close, reads return 0 and the cache is empty, while the size is still the stream's 300
    // bytes.
    EXPECT_EQ(adapter.Read(0, &byte, 1), 0u);
    EXPECT_EQ(adapter.CachedBytes(), 0u);
}

TEST_F(FontStreamTest, MemoryReaderNeverReadsPastItsBlockAndFreesItselfOnClose)
{
    const std::vector<uint8_t> bytes = Counting(50);
    MemoryStreamReader* reader = MemoryStreamReader::Create(bytes.data(), 50);
    ASSERT_NE(reader, nullptr);
    uint8_t out[20] = {};
    // Reads are clipped to the 50-byte block: 40 + 20 passes the end, so 10 bytes come back, the
    // last being byte 49.
    EXPECT_EQ(reader->Read(40, out, 20), 10u);
    EXPECT_EQ(out[9], bytes[49]);
    EXPECT_EQ(reader->Read(50, out, 20), 0u);
    // An offset of SIZE_MAX, where offset + length would wrap, still returns 0.
    EXPECT_EQ(reader->Read(SIZE_MAX, out, 20), 0u);
    reader->Close();
}

TEST(Utf8Decoding, CutOffSequencesStandForTheirLeadByte)
{
    const struct {
        std::vector<uint8_t> Text;
        std::vector<uint32_t> CodePoints;
    } cases[] = {
        {{'a', 'b'}, {'a', 'b'}},
        {{0xC3, 0xA9}, {0xE9}},
        {{0xE2, 0x82, 0xAC}, {0x20AC}},
        {{0xF0, 0x9F, 0x98, 0x80}, {0x1F600}},
        {{0xC3, 0x29}, {0xE9}}, // continuation bytes are not validated
        {{0x80, 'x'}, {0x80, 'x'}},
        {{0xFF}, {0xFF}},
        {{'a', 0xE2, 0x82}, {'a', 0xE2, 0x82}},
        {{0xF0, 0x9F, 0x98}, {0xF0, 0x9F, 0x98}},
        {{0xC3}, {0xC3}},
    };
    for (const auto& test : cases) {
        // Room for 8 code points; the vector is trimmed to the returned count before comparing.
        std::vector<uint32_t> out(8, 0);
        // A lead byte without enough following bytes, or a stray byte, comes out as its own value.
        // For {0xC3, 0x29} the low five bits of 0xC3 (3) and the low six of 0x29 give (3 << 6) |
        // 0x29 = 0xE9.
        const uint32_t count =
            Typeface::DecodeUtf8(test.Text.data(), static_cast<uint32_t>(test.Text.size()), out.data(), 8);
        out.resize(count);
        EXPECT_EQ(out, test.CodePoints);
    }
}

} // namespace
} // namespace mirzel
