/*
 * Helpers for font tests: reading a file into bytes, an in-memory stream reader that counts reads
 * and closes and can cap each read, a folder-backed file manipulator that records opened paths,
 * and the paths of the test fonts. FolderFiles owns every BytesReader it returns, so those
 * pointers stay valid until the FolderFiles is destroyed.
 */
#pragma once

#include "ScratchTestSupport.h"

#include <mirzel/FileAccess.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace mirzel::testing {

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// A host reader over bytes in memory that counts its reads and closes; a
// limit shortens every read, as a failing disk would.
class BytesReader final : public IStreamReader {
public:
    explicit BytesReader(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}

    size_t GetSize() override { return m_Bytes.size(); }
    size_t Read(size_t offset, void* destination, size_t length) override
    {
        // The counters add the requested length even when the read is past the end or cut short.
        ++Reads;
        BytesRead += length;
        if (offset >= m_Bytes.size())
            return 0;
        // The count is the smallest of the request, the bytes left and the limit: 10 bytes, offset
        // 8 and length 5 give 2.
        const size_t count = std::min({length, m_Bytes.size() - offset, ReadLimit});
        std::copy_n(m_Bytes.data() + offset, count, static_cast<uint8_t*>(destination));
        return count;
    }
    void Close() override { ++Closes; }

    size_t ReadLimit = SIZE_MAX;
    uint32_t Reads = 0;
    uint64_t BytesRead = 0;
    uint32_t Closes = 0;

private:
    std::vector<uint8_t> m_Bytes;
};

// Serves the files of a real folder in name order; keeps every reader it opened.
class FolderFiles final : public IFileManipulator {
public:
    bool OpenFolder(const char* path) override
    {
        m_Names.clear();
        m_Next = 0;
        std::error_code error;
        // The error_code overload reports a missing folder as false instead of throwing; sorting
        // makes the file order the same on every run.
        for (const auto& entry : std::filesystem::directory_iterator(path, error))
            m_Names.push_back(entry.path().filename().string());
        std::sort(m_Names.begin(), m_Names.end());
        return !error;
    }
    // Returns nullptr once every name has been handed out; each name stays valid until the next
    // OpenFolder clears the list.
    const char* NextFileName() override { return m_Next < m_Names.size() ? m_Names[m_Next++].c_str() : nullptr; }
    IStreamReader* OpenFile(const char* path) override
    {
        // The path is recorded even when it is not a regular file and the open fails.
        OpenedPaths.push_back(path);
        if (!std::filesystem::is_regular_file(path))
            return nullptr;
        Readers.push_back(std::make_unique<BytesReader>(ReadFileBytes(path)));
        return Readers.back().get();
    }

    std::vector<std::string> OpenedPaths;
    std::vector<std::unique_ptr<BytesReader>> Readers;

private:
    std::vector<std::string> m_Names;
    size_t m_Next = 0;
};

// The folder of the fonts made for the tests (made once per process).
inline const std::filesystem::path& TestFontFolder()
{
    // The static local runs the font script once per process, into a temp folder named by the
    // process id. A failing script is reported through EXPECT_EQ, but the path is returned anyway.
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("mirzel-test-fonts-" + std::to_string(::getpid()));
        const std::string command =
            std::string(MIRZEL_FONTTOOLS_PYTHON) + " " + MIRZEL_TEST_FONT_SCRIPT + " " + path.string();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }();
    return folder;
}

inline std::filesystem::path DejaVuSans()
{
    // A fixed system path: tests using it need this font installed there.
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

} // namespace mirzel::testing
