/*
 * Formats each message into one fixed line buffer under a mutex, then writes it to a log file
 * opened at construction and echoes it to standard error. A line holds the thread id, " Time: ",
 * the seconds since the epoch, a severity letter, " | " and the message, cut to what fits the 2047
 * writable characters.
 */
#include "logging/DefaultFileLogHandler.h"

#include "platform/Platform.h"

#include <string_view>

namespace mirzel::Logging {
namespace {

char SeverityLetter(int severity)
{
    constexpr std::string_view letters = "TDIWAE";
    // Severity 3 gives 'W'; negative or out-of-range values give '?'.
    return severity >= 0 && static_cast<size_t>(severity) < letters.size() ? letters[severity] : '?';
}

} // namespace

DefaultFileLogHandler::DefaultFileLogHandler()
    : m_File(std::fopen(FileName, "w"))
{
    // A failed open only leaves m_File null; WriteLog still echoes to standard error.
    if (!m_File) {
        std::fputs("Unable to create log file in supposedly writable folder!\n", stderr);
        std::fflush(stderr);
    }
}

DefaultFileLogHandler::~DefaultFileLogHandler()
{
    if (m_File)
        std::fclose(m_File);
}

void DefaultFileLogHandler::WriteLog(int severity, const char* text, size_t length)
{
    // The lock guards the shared m_Line buffer, so lines from different threads never mix.
    std::lock_guard lock(m_Mutex);
    m_Writer.Reset();
    m_Writer.AppendUnsigned(platform::CurrentThreadId());
    m_Writer.Append(" Time: ");
    m_Writer.AppendSigned(platform::SecondsSinceEpoch());
    m_Writer.Append(' ');
    m_Writer.Append(SeverityLetter(severity));
    m_Writer.Append(" | ");
    // length counts the terminating zero (LibraryLogger passes Length() + 1), so one byte is
    // dropped; a zero length writes only the prefix.
    if (text && length > 0)
        m_Writer.Append(std::string_view(text, length - 1));

    if (m_File) {
        std::fwrite(m_Writer.Text(), 1, m_Writer.Length(), m_File);
        std::fputc('\n', m_File);
        std::fflush(m_File);
    }
    if (m_EchoToStandardError) {
        std::fwrite(m_Writer.Text(), 1, m_Writer.Length(), stderr);
        std::fputc('\n', stderr);
    }
}

} // namespace mirzel::Logging
