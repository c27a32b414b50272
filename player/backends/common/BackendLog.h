#pragma once

#include <cstdint>

namespace mirzel {

// Log levels of the back ends (they write 4 and 5).
enum BackendLogLevel : uint32_t {
    BackendLogTrace = 0,
    BackendLogDebug = 1,
    BackendLogInfo = 2,
    BackendLogWarning = 3,
    BackendLogError = 4,
    BackendLogCritical = 5,
};

// The log sink of the back ends. `text` is not terminated; `length` bytes.
class IBackendLogHandler {
public:
    virtual ~IBackendLogHandler() = default;
    virtual void Log(uint32_t level, const char* text, uint64_t length) = 0;
};

// The process-wide back-end logger: forwards to its target, or prints to
// standard output ("Level: text") when it is its own target. Created on first
// use, never destroyed. Render thread only.
class StandardBackendLogger final : public IBackendLogHandler {
public:
    static StandardBackendLogger& Instance();

    // Null makes the logger print itself.
    void SetTarget(IBackendLogHandler* target);
    IBackendLogHandler* Target() const { return m_Target; }

    void Log(uint32_t level, const char* text, uint64_t length) override;

private:
    StandardBackendLogger();
    IBackendLogHandler* m_Target;
};

// The message builders every back-end message goes through. The variants
// append a text, a decimal signed number or two texts directly behind the
// message. Null texts append nothing.
void BackendLog(uint32_t level, const char* message);
void BackendLogWithText(uint32_t level, const char* message, const char* text);
void BackendLogWithNumber(uint32_t level, const char* message, int32_t number);
void BackendLogWithTwoTexts(uint32_t level, const char* message, const char* first, const char* second);

} // namespace mirzel
