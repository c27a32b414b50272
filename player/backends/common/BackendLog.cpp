/*
 * Builds back-end log messages in a fixed stack buffer and hands them to the logger's current
 * target, which is the logger itself unless SetTarget installed another; the logger's own Log
 * prints level name and text to standard output.
 */
#include "common/BackendLog.h"

#include <cstdio>
#include <cstring>

namespace mirzel {

namespace {
constexpr const char* LevelNames[] = { "Trace", "Debug", "Info", "Warning", "Error", "Critical" };

// Messages are built on the stack: logging must not allocate through the
// back-end allocator (it may be the thing being reported).
constexpr size_t MessageCapacity = 2048;

class MessageText {
public:
    void Append(const char* text)
    {
        if (!text)
            return;
        const size_t length = std::strlen(text);
        // At most 2047 characters are kept in all, leaving room for the terminator; longer text is
        // cut, not refused.
        const size_t room = MessageCapacity - 1 - m_Length;
        const size_t copied = length < room ? length : room;
        std::memcpy(m_Text + m_Length, text, copied);
        m_Length += copied;
        m_Text[m_Length] = '\0';
    }
    void Send(uint32_t level) const { StandardBackendLogger::Instance().Target()->Log(level, m_Text, m_Length); }

private:
    char m_Text[MessageCapacity] = {};
    size_t m_Length = 0;
};
} // namespace

StandardBackendLogger& StandardBackendLogger::Instance()
{
    // The heap object is never deleted, so it stays valid even for logging during static
    // destruction.
    static StandardBackendLogger* logger = new StandardBackendLogger(); // never destroyed
    return *logger;
}

StandardBackendLogger::StandardBackendLogger()
    : m_Target(this)
{
}

void StandardBackendLogger::SetTarget(IBackendLogHandler* target)
{
    m_Target = target ? target : this;
}

void StandardBackendLogger::Log(uint32_t level, const char* text, uint64_t)
{
    // LevelNames has one name for each level 0 to 5; a higher level is dropped rather than read
    // past the array.
    if (level > BackendLogCritical)
        return;
    // The length is ignored: the text prints up to its terminator, which MessageText always
    // writes.
    std::fprintf(stdout, "%s: %s\n", LevelNames[level], text ? text : "");
    std::fflush(stdout);
}

void BackendLog(uint32_t level, const char* message)
{
    MessageText text;
    text.Append(message);
    text.Send(level);
}

void BackendLogWithText(uint32_t level, const char* message, const char* extra)
{
    MessageText text;
    text.Append(message);
    text.Append(extra);
    text.Send(level);
}

void BackendLogWithNumber(uint32_t level, const char* message, int32_t number)
{
    // Sixteen bytes hold any int32 in decimal, the longest being eleven characters with its sign.
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%d", static_cast<int>(number));
    BackendLogWithText(level, message, digits);
}

void BackendLogWithTwoTexts(uint32_t level, const char* message, const char* first, const char* second)
{
    MessageText text;
    text.Append(message);
    text.Append(first);
    text.Append(second);
    text.Send(level);
}

} // namespace mirzel
