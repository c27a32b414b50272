#pragma once

#include <cstddef>
#include <cstdint>

// Host interfaces that the engine calls. The host implements them and keeps
// ownership; the engine only borrows them for as long as the record that
// carried them says.
namespace velmor {

class IAllocator;
class IAsyncResourceHandler;
class IDataStorageHandler;
class IFileSystemReader;
class IInternationalizationManager;
class ITextTransformationManager;
class IViewListener;

namespace Logging {

enum Severity : int {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    Critical = 5,
};

// Log sink. Called from every thread that logs, possibly at once. `text` is
// zero-terminated; `length` is its length without the zero.
class ILogHandler {
public:
    virtual ~ILogHandler() = default;
    virtual void WriteLog(Severity severity, const char* text, size_t length) = 0;
};

} // namespace Logging

namespace Profile {

// Receives the engine's performance warnings, from any thread.
class IPerformanceHandler {
public:
    virtual ~IPerformanceHandler() = default;
    virtual void OnPerformanceWarning(const char* text) = 0;
};

} // namespace Profile

// A file the engine writes. Close ends the writer: the object must not be used
// afterwards.
class ISyncStreamWriter {
public:
    virtual ~ISyncStreamWriter() = default;
    virtual void Write(const uint8_t* data, uint32_t size) = 0;
    virtual void Close() = 0;
};

// Opens files for the engine to write. OpenFile returns a writer that the
// caller owns until its Close, or null when the file cannot be opened.
class IFileSystemWriter {
public:
    virtual ~IFileSystemWriter() = default;
    virtual ISyncStreamWriter* OpenFile(const char* path) = 0;
};

} // namespace velmor
