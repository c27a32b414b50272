/*
 * Tests FileSystemWriter, which opens files for the engine to write. Opening fails for a missing
 * folder or a null path. An opened file loses its old content and ends up holding exactly the
 * bytes written, with line endings and zero bytes untouched.
 */
#include "logging/FileSystemWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadBytes(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(FileSystemWriter, AFileInAMissingFolderCannotBeOpened)
{
    FileSystemWriter writer;
    EXPECT_EQ(writer.OpenFile("no-such-folder/inner/out.bin"), nullptr);
    EXPECT_EQ(writer.OpenFile(nullptr), nullptr);
}

TEST(FileSystemWriter, WritesBytesAsGivenAndTruncatesOnOpen)
{
    const char* path = "engine-output.bin";
    {
        std::ofstream old(path, std::ios::binary);
        old << "much older and longer content";
    }
    FileSystemWriter writer;
    velmor::ISyncStreamWriter* file = writer.OpenFile(path);
    ASSERT_NE(file, nullptr);
    const uint8_t bytes[] = {'a', '\n', 0, 'b', '\r', '\n'};
    file->Write(bytes, sizeof(bytes));
    // A null buffer with a length of 4 adds nothing, so the file holds only the 6 bytes above.
    file->Write(nullptr, 4);
    file->Close();
    EXPECT_EQ(ReadBytes(path), std::string("a\n\0b\r\n", 6));
    std::remove(path);
}

} // namespace
