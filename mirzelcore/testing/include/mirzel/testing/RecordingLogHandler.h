/*
 * Stores each log call's severity, text and reported length under a mutex, and hands tests copies
 * of them. Messages() returns the whole list, Texts() returns only the strings, and Clear()
 * empties the list between phases of a test.
 */
#pragma once

#include <mirzel/Logging.h>

#include <mutex>
#include <string>
#include <vector>

namespace mirzel::testing {

// Keeps every message it is handed, for tests to inspect.
class RecordingLogHandler final : public Logging::ILogHandler {
public:
    struct Message {
        int Severity;
        std::string Text;
        size_t Length;
    };

    void WriteLog(int severity, const char* text, size_t length) override
    {
        std::lock_guard lock(m_Mutex);
        // The text is copied only up to its first null, while Length keeps the caller's value, so
        // the two can disagree.
        m_Messages.push_back(Message{severity, std::string(text), length});
    }

    std::vector<Message> Messages() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Messages;
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        // Goes through Messages(), so the lock is taken once and the loop runs over a private
        // copy.
        for (const Message& message : Messages())
            texts.push_back(message.Text);
        return texts;
    }

    void Clear()
    {
        std::lock_guard lock(m_Mutex);
        m_Messages.clear();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<Message> m_Messages;
};

} // namespace mirzel::testing
