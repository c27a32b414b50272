/*
 * Checks the generated file tables in two ways. A fixture folder's table is compared entry by
 * entry with the names, bytes, order and 16-byte layout the generator must produce, and FindFile
 * must find each entry. Then the built plug-in is loaded, and its GetResourceData export is probed
 * with names that must or must not match the front-end table. The plug-in must expose no other
 * symbols, and, for the default front end only, one 32-byte file must be followed directly by the
 * next.
 */
#include "support/PluginLibrary.h"

#include <FileTable.h>

#include <velmor/TCPServer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace harbex::fixture {
// The table generated from the fixture folder, and its entry count.
extern const FileTableEntry kFiles[];
extern const std::size_t kFileCount;
} // namespace harbex::fixture

namespace {

using harbex::FileTableEntry;

std::string Bytes(const FileTableEntry& entry)
{
    // Copies exactly size bytes, so embedded NULs and the empty file compare correctly.
    return std::string(static_cast<const char*>(entry.data), static_cast<std::size_t>(entry.size));
}

std::uintptr_t Address(const void* data)
{
    return reinterpret_cast<std::uintptr_t>(data);
}

// The generator on a folder of its own: unsigned byte order, exact bytes,
// blocks back to back on 16-byte boundaries, nothing from outside the folder.
TEST(FileTableGeneratorTest, TableOfTheFixtureFolder)
{
    struct Expected {
        const char* name;
        std::string bytes;
    };
    // In unsigned byte order 'B' (0x42) precedes 'a' (0x61), and "a.txt" precedes "empty.txt".
    const std::vector<Expected> expected = {
        { "/devtools/B.txt", "upper B\n" },
        { "/devtools/a.txt", "lower a\n" },
        { "/devtools/empty.txt", "" },
        { "/devtools/sub/b32.txt", "0123456789abcdef0123456789abcdef" },
        { "/devtools/sub/c.bin", std::string("\0\1\2\xff\xfe\"\\?\n", 9) },
        { "/devtools/\xc3\xa9.txt", "accent\n" }, // a byte >= 0x80 sorts after every ASCII name
    };
    // Six entries show the symbolic link in the folder was skipped.
    ASSERT_EQ(harbex::fixture::kFileCount, expected.size()) << "the symbolic link must not be followed";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const FileTableEntry& entry = harbex::fixture::kFiles[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(entry.name, expected[i].name);
        EXPECT_EQ(Bytes(entry), expected[i].bytes);
        EXPECT_EQ(Address(entry.data) % 16, 0u);
        if (i > 0) {
            const FileTableEntry& previous = harbex::fixture::kFiles[i - 1];
            // Each block takes its size rounded up to 16: the 8-byte B.txt takes 16, so a.txt
            // starts 16 bytes later; empty.txt takes 0, so sub/b32.txt starts at the same address.
            EXPECT_EQ(Address(entry.data), Address(previous.data) + (previous.size + 15) / 16 * 16);
        }
    }
}

TEST(FileTableGeneratorTest, LookupOfEveryFixtureEntry)
{
    for (std::size_t i = 0; i < harbex::fixture::kFileCount; ++i) {
        const FileTableEntry& entry = harbex::fixture::kFiles[i];
        // Outputs are preset to values FindFile must overwrite.
        const void* data = nullptr;
        std::size_t size = 99;
        EXPECT_TRUE(harbex::FindFile(harbex::fixture::kFiles, harbex::fixture::kFileCount, entry.name, &data, &size));
        EXPECT_EQ(data, entry.data);
        EXPECT_EQ(size, entry.size);
    }
}

class FrontEndTableTest : public ::testing::Test {
protected:
    // Declared before m_GetResourceData, so the plug-in is loaded before the symbol is looked up;
    // a missing symbol leaves the pointer null, which the tests assert against.
    PluginLibrary m_Plugin{ HARBEX_PLUGIN_PATH };
    velmor::server::GetResourceDataFunction m_GetResourceData =
        m_Plugin.Get<velmor::server::GetResourceDataFunction>("GetResourceData");
};

TEST_F(FrontEndTableTest, ThePluginExportsOnlyItsTwoEntryPoints)
{
    ASSERT_TRUE(m_Plugin.Loaded());
    EXPECT_NE(m_Plugin.Symbol("CreateTCPServer"), nullptr);
    EXPECT_NE(m_Plugin.Symbol("GetResourceData"), nullptr);
    // Neither the lookup function nor the front-end table may be reachable by any other name,
    // plain or mangled.
    EXPECT_EQ(m_Plugin.Symbol("FindFile"), nullptr);
    EXPECT_EQ(m_Plugin.Symbol("_ZN6harbex8FindFileEPKNS_14FileTableEntryEmPKcPPKvPm"), nullptr);
    EXPECT_EQ(m_Plugin.Symbol("_ZN6harbex8frontend6kFilesE"), nullptr);
}

TEST_F(FrontEndTableTest, LookupCases)
{
    ASSERT_NE(m_GetResourceData, nullptr);
    struct Case {
        const char* name;
        bool found;
    };
    // Matching is exact and case-sensitive, with no path normalisation, trailing-slash tolerance
    // or prefix match.
    const Case cases[] = {
        { "/devtools/inspector.html", true },
        { "/devtools/inspector.htm", false },  // without its last letter
        { "/devtools/Inspector.html", false }, // a capital after the folder
        { "devtools/inspector.html", false },  // without the leading slash
        { "/devtools/inspector.html/", false },
        { "/devtools/../devtools/inspector.html", false },
        { "/devtools/Images/Images.js", true }, // the first entry
        { "/devtools/worker_app.html", true },  // the last entry
        { "/devtools/", false },
        { "/", false },
        { "\xff", false },
        { "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Outputs are preset to the address of cases and 12345, so a lookup that leaves them
        // untouched can be recognised.
        const void* data = &cases;
        std::size_t size = 12345;
        EXPECT_EQ(m_GetResourceData(c.name, &data, &size), c.found);
        if (c.found) {
            EXPECT_NE(data, static_cast<const void*>(&cases));
            EXPECT_GT(size, 0u);
        } else {
            EXPECT_EQ(data, static_cast<const void*>(&cases)) << "outputs untouched";
            EXPECT_EQ(size, 12345u);
        }
    }
    const void* data = nullptr;
    std::size_t size = 0;
    // A null name or a null data pointer is refused.
    EXPECT_FALSE(m_GetResourceData(nullptr, &data, &size));
    EXPECT_FALSE(m_GetResourceData("/devtools/inspector.html", nullptr, &size));
}

TEST_F(FrontEndTableTest, AThirtyTwoByteFileIsFollowedDirectlyByTheNext)
{
#if !defined(HARBEX_DEFAULT_FRONTEND)
    // Only the default front end has a known file whose size is 32.
    GTEST_SKIP() << "a front-end folder of its own: the sizes of its files are unknown here";
#endif
    ASSERT_NE(m_GetResourceData, nullptr);
    const void* tests = nullptr;
    std::size_t testsSize = 0;
    const void* next = nullptr;
    std::size_t nextSize = 0;
    ASSERT_TRUE(m_GetResourceData("/devtools/Tests.js", &tests, &testsSize));
    ASSERT_TRUE(m_GetResourceData("/devtools/inspector.html", &next, &nextSize));
    ASSERT_EQ(testsSize, 32u);
    // A size that is already a multiple of 16 needs no padding, so the next block starts right at
    // its end.
    EXPECT_EQ(static_cast<const char*>(tests) + 32, static_cast<const char*>(next));
    EXPECT_EQ(std::memcmp(next, "<!DOCTYPE html>", 15), 0);
}

} // namespace
