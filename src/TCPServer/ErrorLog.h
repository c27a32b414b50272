#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace harbex {

// Failures of the server thread, written to the debugger output at most once
// a second as "<text> failed (error=<number>)\n". A text already waiting is
// not added again, so a failure repeated within the second is written once.
// The error number is the one current when the failure was recorded.
// Used by the server thread only.
class ErrorLog {
public:
    using Clock = std::chrono::steady_clock;
    using Output = std::function<void(const char* line)>;

    explicit ErrorLog(Output output);

    void Record(const std::string& text, int error);
    // Writes what is waiting when a second has passed since the last write.
    void FlushIfDue(Clock::time_point now);
    // Writes what is waiting now.
    void FlushAll();

private:
    struct Pending {
        std::string text;
        int error;
    };

    Output m_Output;
    std::vector<Pending> m_Pending;
    std::unordered_set<std::string> m_PendingTexts;
    Clock::time_point m_LastFlush{};
};

} // namespace harbex
