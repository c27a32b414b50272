/*
 * Checks a large generated table against a manifest of names, sizes and hashes: each entry must
 * sit at the manifest's index under its name, be found by FindFile, hash to the recorded value,
 * and the sizes together must pass 8,000,000 bytes.
 */
#include <FileTable.h>
#include <LargeFolderManifest.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace harbex::large {
extern const FileTableEntry kFiles[];
extern const std::size_t kFileCount;
} // namespace harbex::large

namespace {

std::uint64_t Fnv1a(const void* data, std::uint64_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Folds each byte in by XOR and then a multiply, in FNV-1a order, starting from its fixed
    // basis.
    std::uint64_t value = 0xCBF29CE484222325ull;
    for (std::uint64_t i = 0; i < size; ++i)
        value = (value ^ bytes[i]) * 0x100000001B3ull;
    return value;
}

// A folder the size of the real front end generates, compiles and is found
// byte for byte.
TEST(LargeFileTableTest, EveryFileOfAnEightMegabyteFolderIsFoundIntact)
{
    constexpr std::size_t kCount = sizeof(kLargeFolderFiles) / sizeof(kLargeFolderFiles[0]);
    ASSERT_EQ(harbex::large::kFileCount, kCount);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        const LargeFolderFile& expected = kLargeFolderFiles[i];
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(harbex::large::kFiles[i].name, expected.name);
        const void* data = nullptr;
        std::size_t size = 0;
        // The lookup goes through FindFile rather than the entry at index i, so the search itself
        // is tested.
        ASSERT_TRUE(harbex::FindFile(harbex::large::kFiles, kCount, expected.name, &data, &size));
        EXPECT_EQ(size, expected.size);
        EXPECT_EQ(Fnv1a(data, size), expected.hash);
        total += size;
    }
    EXPECT_GT(total, 8000000u);
}

} // namespace
