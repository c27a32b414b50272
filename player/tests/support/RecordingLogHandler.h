/*
 * Captures every log message as its severity and text for tests to inspect. The object installs
 * itself as the global handler on construction and restores the previous one on destruction, so
 * nested handlers must end in reverse order. Writes may come from any thread, so the list is
 * guarded by m_Mutex and handed out as a copy.
 */
#pragma once

#include "logging/Log.h"

#include <mutex>
#include <string>
#include <vector>

// Keeps every message it receives; installed as the global handler for its
// lifetime.
class RecordingLogHandler final : public velmor::Logging::ILogHandler {
public:
    struct Line {
        int Level;
        std::string Text;
    };

    RecordingLogHandler()
        : m_Previous(GlobalLogHandler())
    {
        SetGlobalLogHandler(this);
    }
    ~RecordingLogHandler() override { SetGlobalLogHandler(m_Previous); }

    void WriteLog(velmor::Logging::Severity severity, const char* text, size_t) override
    {
        std::lock_guard lock(m_Mutex);
        // The length argument is ignored. The text is copied up to its terminating null.
        m_Lines.push_back({static_cast<int>(severity), text});
    }

    // Returns a copy, so callers such as Contains iterate without holding the lock.
    std::vector<Line> Lines()
    {
        std::lock_guard lock(m_Mutex);
        return m_Lines;
    }

    bool Contains(int level, const std::string& text)
    {
        for (const Line& line : Lines()) {
            // Matches only the exact severity and the whole text.
            if (line.Level == level && line.Text == text)
                return true;
        }
        return false;
    }

private:
    velmor::Logging::ILogHandler* m_Previous;
    std::mutex m_Mutex;
    std::vector<Line> m_Lines;
};
