/*
 * Tests the file readers in resources against files written into a temporary folder. Covered are
 * FileSystemReader's folder listing and its two file-opening interfaces, SyncStreamReader's
 * clamped reads, RangeSyncStreamReader's inclusive ranges, ReadWholeFile, and the 4 GiB size limit
 * that all three readers apply. File contents come from PatternBytes, so any range that is read
 * can be compared with the matching substring of the source.
 */
#include "support/TempFolder.h"

#include "resources/FileSystemReader.h"
#include "resources/ReadWholeFile.h"
#include "resources/SyncStreamReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

using resources::FileSystemReader;
using resources::RangeSyncStreamReader;
using resources::ReadFile;
using resources::SyncStreamReader;

// Collects at most 100 names after OpenFolder. A repeated name fails the test, and a folder that
// cannot be opened gives an empty set.
std::set<std::string> Enumerate(velmor::IFileSystemReader& reader, const std::string& folder)
{
    std::set<std::string> names;
    if (!reader.OpenFolder(folder.c_str()))
        return names;
    for (int i = 0; i < 100; ++i) {
        const char* name = reader.NextFileName();
        if (!name)
            break;
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    return names;
}

TEST(FileSystemReaderTest, ListsFilesOnceEachAndSkipsFolders)
{
    TempFolder folder;
    folder.Write("a.txt", "a");
    folder.Write("b.txt", "bb");
    folder.Write("sub/c.txt", "c");
    std::filesystem::create_directories(folder.Path() / "only" / "inner");
    FileSystemReader reader;

    // Only the two top-level files appear: sub/ and only/ are folders, so they and their contents
    // are skipped.
    EXPECT_EQ(Enumerate(reader, folder.Slashed()), (std::set<std::string>{"a.txt", "b.txt"}));
    // Once the list is exhausted, NextFileName keeps returning null.
    EXPECT_EQ(reader.NextFileName(), nullptr);
    ASSERT_TRUE(reader.OpenFolder((folder.Slashed() + "only/").c_str()));
    EXPECT_EQ(reader.NextFileName(), nullptr);
    // A missing folder fails to open and leaves nothing from the earlier enumeration behind.
    EXPECT_FALSE(reader.OpenFolder((folder.Slashed() + "missing/").c_str()));
    EXPECT_EQ(reader.NextFileName(), nullptr);
}

TEST(FileSystemReaderTest, ThreadsEnumerateWithoutMixing)
{
    TempFolder one;
    TempFolder two;
    for (int i = 0; i < 5; ++i) {
        one.Write("one" + std::to_string(i), "1");
        two.Write("two" + std::to_string(i), "2");
    }
    FileSystemReader reader;
    ASSERT_TRUE(reader.OpenFolder(one.Slashed().c_str()));
    std::string first = reader.NextFileName();
    // Another thread's enumeration in between leaves this one where it was.
    std::set<std::string> theirs;
    // A full enumeration of folder two runs on another thread with the same reader object while
    // this thread is partway through folder one.
    std::thread([&] { theirs = Enumerate(reader, two.Slashed()); }).join();
    std::set<std::string> mine{first};
    while (const char* name = reader.NextFileName())
        mine.insert(name);
    // Folder one's 5 names: the first read before the other thread ran, the rest after it. The
    // other thread saw all 5 of folder two's names.
    EXPECT_EQ(mine.size(), 5u);
    EXPECT_TRUE(std::all_of(mine.begin(), mine.end(), [](const std::string& n) { return n.rfind("one", 0) == 0; }));
    EXPECT_EQ(theirs.size(), 5u);
}

TEST(FileSystemReaderTest, OpensReadersForBothInterfaces)
{
    TempFolder folder;
    const std::string bytes = PatternBytes(300);
    folder.Write("data.bin", bytes);
    folder.Write("empty.bin", "");
    FileSystemReader reader;

    // The same object serves as mirzel::IFileManipulator and as velmor::IFileSystemReader. The
    // stream from the mirzel side is closed by the test.
    mirzel::IFileManipulator& manipulator = reader;
    mirzel::IStreamReader* file = manipulator.OpenFile((folder.Slashed() + "data.bin").c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetSize(), 300u);
    std::string copy(300, '\0');
    EXPECT_EQ(file->Read(0, copy.data(), 300), 300u);
    EXPECT_EQ(copy, bytes);
    file->Close();

    velmor::IFileSystemReader& engine = reader;
    // Through the engine interface, an empty file, an absent one and the folder path itself (an
    // empty name) all give null.
    for (const char* missing : {"empty.bin", "absent.bin", ""})
        EXPECT_EQ(engine.OpenFile((folder.Slashed() + missing).c_str()), nullptr) << missing;
}

TEST(SyncStreamReaderTest, ReadsOnlyBytesThatExist)
{
    TempFolder folder;
    const std::string bytes = PatternBytes(100);
    SyncStreamReader reader(folder.Write("f", bytes).string().c_str());
    ASSERT_EQ(reader.GetSize(), 100u);
    std::string out(100, 'x');
    // An offset equal to the size reads nothing. Offset 90 with 50 wanted gets the last 10 bytes.
    EXPECT_EQ(reader.Read(100, out.data(), 1), 0u);
    EXPECT_EQ(reader.Read(90, out.data(), 50), 10u);
    EXPECT_EQ(out.substr(0, 10), bytes.substr(90));
    // An offset plus length past the address range copies what exists, no more.
    EXPECT_EQ(reader.Read(95, out.data(), SIZE_MAX - 10), 5u);
    // An offset past the end reads nothing, even when offset plus length wraps around.
    EXPECT_EQ(reader.Read(SIZE_MAX - 1, out.data(), 5), 0u);
}

TEST(RangeSyncStreamReaderTest, ReadsInclusiveRanges)
{
    TempFolder folder;
    const std::string bytes = PatternBytes(1000);
    RangeSyncStreamReader reader(ReadFile(folder.Write("f", bytes).string().c_str()));
    ASSERT_EQ(reader.GetSize(), 1000u);
    std::string out(1000, '\0');
    // The third argument is the last offset, inclusive: 100 to 199 reads 100 bytes. 990 to 5000 is
    // clamped to the 10 bytes left. A start at the size, or an end before the start, reads 0.
    EXPECT_EQ(reader.Read(100, out.data(), 199), 100u);
    EXPECT_EQ(out.substr(0, 100), bytes.substr(100, 100));
    EXPECT_EQ(reader.Read(990, out.data(), 5000), 10u);
    EXPECT_EQ(out.substr(0, 10), bytes.substr(990));
    EXPECT_EQ(reader.Read(1000, out.data(), 1000), 0u);
    EXPECT_EQ(reader.Read(50, out.data(), 49), 0u);

    // ReadFile on a missing file still yields a reader; it has size 0 and reads nothing.
    RangeSyncStreamReader missing(ReadFile((folder.Slashed() + "none").c_str()));
    EXPECT_EQ(missing.GetSize(), 0u);
    EXPECT_EQ(missing.Read(0, out.data(), 10), 0u);
}

TEST(ReadWholeFileTest, ReadsWholeOrNothing)
{
    TempFolder folder;
    const std::string bytes = PatternBytes(5000);
    const std::vector<uint8_t> read = resources::ReadWholeFile(folder.Write("f", bytes).string().c_str());
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
    EXPECT_TRUE(resources::ReadWholeFile((folder.Slashed() + "none").c_str()).empty());
    // A folder path is not a readable file, so it also gives an empty vector.
    EXPECT_TRUE(resources::ReadWholeFile(folder.Slashed().c_str()).empty());
}

TEST(SyncStreamReaderTest, RefusesFilesOfFourGibibytesOrMore)
{
    TempFolder folder;
    const std::filesystem::path big = folder.Write("big", "x");
    std::error_code error;
    // 0x100000000 is 2^32 bytes, 4 GiB, one past the largest 32-bit size. The test is skipped
    // where the file system cannot extend the file.
    std::filesystem::resize_file(big, 0x100000000ull, error); // sparse
    if (error)
        GTEST_SKIP() << "no sparse file here: " << error.message();
    // Each reader reports size 0 or an empty result instead of a cut-down size.
    EXPECT_EQ(SyncStreamReader(big.string().c_str()).GetSize(), 0u);
    EXPECT_EQ(RangeSyncStreamReader(ReadFile(big.string().c_str())).GetSize(), 0u);
    EXPECT_TRUE(resources::ReadWholeFile(big.string().c_str()).empty());
}

} // namespace
