/*
 * Tests the capture byte cursors. CaptureWriter appends little-endian values into a growable
 * CaptureByteBlock, and CaptureReader reads them back with bounds checks. CaptureBytesObject hands
 * a finished block out as CaptureBytes. Writers and readers both keep a failure flag that the
 * tests check after refused calls. The fixture's allocator can be made to fail, and it counts
 * outstanding allocations so leaks show.
 */
#include "BackendStreamTestSupport.h"

#include "capture/CaptureBytesObject.h"
#include "capture/CaptureCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace mirzel {
namespace {

// The stream fixture supplies m_Allocator: FailAfter and NeverFail switch forced allocation
// failure on and off, and Outstanding counts live allocations, which the later tests use for
// failure and leak checks.
class CaptureCursorTest : public testing::StreamTest {};

TEST_F(CaptureCursorTest, WrittenValuesAreLittleEndianAndReadBackAtAnyAlignment)
{
    CaptureByteBlock block;
    CaptureWriter writer(block);
    ASSERT_TRUE(writer.Write<uint8_t>(0xAB));
    ASSERT_TRUE(writer.Write<uint32_t>(0x11223344u)); // at offset 1: unaligned
    ASSERT_TRUE(writer.Write<int16_t>(-2));
    ASSERT_TRUE(writer.Write<uint64_t>(0x0102030405060708ull));
    ASSERT_TRUE(writer.Write<float>(1.5f));
    ASSERT_TRUE(writer.WriteZeros(3));
    // Offset 5 is where the int16 starts (one u8 byte plus four u32 bytes), so this patch replaces
    // the -2 just written; that is why the read-back expects int16_t(0x7788).
    ASSERT_TRUE(writer.Patch<uint16_t>(5, 0x7788));
    // The content ends at 22 bytes (1 + 4 + 2 + 8 + 4 + 3 zeros), so aligning to 8 adds two zero
    // bytes for a total of 24.
    ASSERT_TRUE(writer.Align(8));

    // Each value appears least significant byte first, including the float 1.5f as 00 00 C0 3F,
    // followed by three written zeros and two alignment zeros.
    const std::vector<uint8_t> expected = {0xAB, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 8, 7, 6, 5, 4, 3, 2, 1,
                                           0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0};
    ASSERT_EQ(block.Size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(block.Data(), block.Data() + block.Size()), expected);

    CaptureReader reader(block.Data(), block.Size());
    uint8_t u8 = 0;
    uint32_t u32 = 0;
    int16_t i16 = 0;
    uint64_t u64 = 0;
    float f32 = 0;
    // Reads advance the position in write order and stop before the trailing zeros, which are
    // never read here.
    EXPECT_TRUE(reader.Read(u8) && reader.Read(u32) && reader.Read(i16) && reader.Read(u64) && reader.Read(f32));
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(u32, 0x11223344u);
    EXPECT_EQ(i16, int16_t(0x7788));
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(f32, 1.5f);
    // ReadAt takes an absolute offset, here the unaligned u32 at 1, and needs no alignment.
    EXPECT_TRUE(reader.ReadAt(1, u32));
    EXPECT_EQ(u32, 0x11223344u);
    EXPECT_FALSE(reader.Failed());
}

// Every case starts one byte in, and a refused call must return false, set the failure flag and
// leave the position at 1.
TEST_F(CaptureCursorTest, ReadsPastTheEndAreRefusedWithoutMovingOrWriting)
{
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        bool (*read)(CaptureReader&);
    };
    // Each lambda returns true only when the reader wrongly succeeds; the first also returns true
    // if the refused read changed its output. The wrapping cases use an offset or length whose sum
    // with the read size overflows 64 bits.
    const Case cases[] = {
        {"u64 over 6 bytes", [](CaptureReader& r) { uint64_t v = 7; return r.Read(v) || v != 7; }},
        {"u32 at 3", [](CaptureReader& r) { uint32_t v = 0; return r.ReadAt(3, v); }},
        {"u8 at the end", [](CaptureReader& r) { uint8_t v = 0; return r.ReadAt(6, v); }},
        {"offset wrapping u64", [](CaptureReader& r) { uint32_t v = 0; return r.ReadAt(~0ull - 1, v); }},
        {"7 bytes", [](CaptureReader& r) { uint8_t out[7] = {}; return r.ReadBytes(out, 7); }},
        {"take a huge count", [](CaptureReader& r) { return r.Take(~0ull) != nullptr; }},
        {"seek behind the end", [](CaptureReader& r) { return r.Seek(7); }},
        {"sub range wrapping", [](CaptureReader& r) { CaptureReader s(nullptr, 0); return r.Sub(2, ~0ull, s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureReader reader(bytes, sizeof(bytes));
        ASSERT_TRUE(reader.Skip(1));
        EXPECT_FALSE(c.read(reader));
        EXPECT_TRUE(reader.Failed());
        EXPECT_EQ(reader.Position(), 1u);
    }

    CaptureReader empty(nullptr, 100); // no data means no bytes, whatever the size says
    uint8_t v = 0;
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_FALSE(empty.Read(v));
}

// Reserve sets the capacity exactly, and appends then grow it to the larger of 1.5 times the
// capacity and the size needed, traced here as 100, then 150, then 301.
TEST_F(CaptureCursorTest, BlockGrowsGeometricallyAndAFailedWriteSticks)
{
    CaptureByteBlock block;
    ASSERT_TRUE(block.Reserve(100));
    EXPECT_EQ(block.Capacity(), 100u);
    ASSERT_NE(block.Append(100), nullptr);
    ASSERT_NE(block.Append(1), nullptr);
    EXPECT_EQ(block.Capacity(), 150u) << "1.5 times, not the needed 101";
    ASSERT_NE(block.Append(200), nullptr);
    EXPECT_EQ(block.Capacity(), 301u) << "the needed size when larger";
    EXPECT_EQ(block.Append(0xFFFFFFFFull), nullptr) << "past u32";
    EXPECT_EQ(block.Size(), 301u);

    CaptureWriter writer(block);
    // FailAfter(0) makes the next allocation fail; 1000 zeros need more than the 301 bytes of
    // capacity, so the block must grow and the write is refused.
    m_Allocator.FailAfter(0);
    EXPECT_FALSE(writer.WriteZeros(1000));
    m_Allocator.NeverFail();
    // The failure flag stays set after the allocator recovers, so the later write on this writer
    // is refused and the block keeps its 301 bytes.
    EXPECT_TRUE(writer.Failed());
    EXPECT_FALSE(writer.Write<uint32_t>(1)) << "fits, but the writer already failed";
    EXPECT_EQ(block.Size(), 301u);
    EXPECT_FALSE(writer.Patch<uint32_t>(299, 0));
}

// CaptureBytesObject owns a block and Publish exposes it through the CaptureBytes fields. One
// Release frees both, which brings Outstanding back to its starting count.
TEST_F(CaptureCursorTest, CaptureBytesPublishesTheBlockAndReleaseFreesEverything)
{
    const size_t before = m_Allocator.Outstanding();
    CaptureBytesObject* bytes = CaptureBytesObject::Create();
    ASSERT_NE(bytes, nullptr);
    CaptureWriter writer(bytes->Block());
    ASSERT_TRUE(writer.Write<uint32_t>(0x52454E44u));
    bytes->Publish();
    CaptureBytes* result = bytes;
    ASSERT_EQ(result->Size, 4u);
    // 0x52454E44 written little-endian comes out as the bytes D, N, E, R.
    EXPECT_EQ(std::memcmp(result->Data, "DNER", 4), 0);
    result->Release();
    EXPECT_EQ(m_Allocator.Outstanding(), before);

    // With the allocation failing, Create returns null rather than a partial object.
    m_Allocator.FailAfter(0);
    EXPECT_EQ(CaptureBytesObject::Create(), nullptr);
    m_Allocator.NeverFail();
}

} // namespace
} // namespace mirzel
