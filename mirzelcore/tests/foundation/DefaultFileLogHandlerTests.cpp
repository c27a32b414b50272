/*
 * Tests the handler that writes each log message as a line to a fixed file and echoes it to
 * stderr. Each test removes the file first, captures stderr around the handler's lifetime, then
 * reads the file back and checks the line format, the length cut and the severity letter. The
 * handler lives inside braces so its destructor closes the file before the final read.
 */
#include "logging/DefaultFileLogHandler.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using Logging::DefaultFileLogHandler;

std::vector<std::string> ReadLines(const char* path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

void Write(DefaultFileLogHandler& handler, int severity, const std::string& text)
{
    // The length passed counts the terminating null, so it is size() + 1.
    handler.WriteLog(severity, text.c_str(), text.size() + 1);
}

TEST(DefaultFileLogHandler, WritesOneFlushedLinePerMessageWithThreadTimeAndLetter)
{
    std::remove(DefaultFileLogHandler::FileName);
    const std::string threadId = std::to_string(platform::CurrentThreadId());
    ::testing::internal::CaptureStderr();
    {
        DefaultFileLogHandler handler;
        // Severities 0 to 5 index this string for their letters, as the regex below expects.
        const char* letters = "TDIWAE";
        for (int severity = 0; severity <= 5; ++severity)
            Write(handler, severity, std::string("message ") + letters[severity]);
        // Flushed each line: readable before the handler closes the file.
        EXPECT_EQ(ReadLines(DefaultFileLogHandler::FileName).size(), 6u);
    }
    const std::string echoed = ::testing::internal::GetCapturedStderr();

    const std::vector<std::string> lines = ReadLines(DefaultFileLogHandler::FileName);
    ASSERT_EQ(lines.size(), 6u);
    const std::string letters = "TDIWAE";
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line is the thread id, "Time:" and a decimal number, the severity letter, then " | "
        // and the text; the timestamp's value is not checked.
        const std::regex format(threadId + " Time: [0-9]+ " + letters[i] + " \\| message " + letters[i]);
        EXPECT_TRUE(std::regex_match(lines[i], format)) << lines[i];
    }
    std::ostringstream expectedEcho;
    for (const std::string& line : lines)
        expectedEcho << line << '\n';
    // The stderr echo must be exactly the file's lines, each ended by a newline.
    EXPECT_EQ(echoed, expectedEcho.str());
}

TEST(DefaultFileLogHandler, CutsLinesAt2047Characters)
{
    std::remove(DefaultFileLogHandler::FileName);
    ::testing::internal::CaptureStderr();
    {
        DefaultFileLogHandler handler;
        Write(handler, Logging::Warning, std::string(3000, 'x'));
    }
    ::testing::internal::GetCapturedStderr();
    const std::vector<std::string> lines = ReadLines(DefaultFileLogHandler::FileName);
    ASSERT_EQ(lines.size(), 1u);
    // The 3000 characters come back as a 2047-character line that still ends in message text.
    EXPECT_EQ(lines[0].size(), 2047u);
    EXPECT_EQ(lines[0].back(), 'x');
}

TEST(DefaultFileLogHandler, SeveritiesOutsideTheTableGetAPlaceholderLetter)
{
    std::remove(DefaultFileLogHandler::FileName);
    ::testing::internal::CaptureStderr();
    {
        DefaultFileLogHandler handler;
        // Both 9, above the table, and -1, below it, must print "?" as their letter.
        Write(handler, 9, "odd");
        Write(handler, -1, "odd");
    }
    ::testing::internal::GetCapturedStderr();
    for (const std::string& line : ReadLines(DefaultFileLogHandler::FileName))
        EXPECT_NE(line.find(" ? | odd"), std::string::npos) << line;
}

} // namespace
} // namespace mirzel
