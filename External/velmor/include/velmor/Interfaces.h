#pragma once

#include <cstddef>
#include <cstdint>

// Host interfaces that the engine calls. The host implements them and keeps
// ownership; the engine only borrows them for as long as the record that
// carried them says.
namespace velmor {

class IAsyncResourceHandler;
class IDataStorageHandler;
class IFileSystemReader;
class IInternationalizationManager;
class ITextTransformationManager;
class IViewListener;

namespace Memory {

// What an engine allocation is for; every allocation carries one.
enum Tag : uint32_t {
    MT_Unknown = 0,
    MT_Untagged,
    MT_System,
    MT_Logging,
    MT_Loader,
    MT_DOM,
    MT_DOMStatic,
    MT_Layout,
    MT_CSS,
    MT_CSSStatic,
    MT_TaskSystemMemory,
    MT_Display,
    MT_Profiling,
    MT_HTMLParser,
    MT_TempAllocator,
    MT_PoolAllocator,
    MT_Dump,
    MT_Script,
    MT_XML,
    MT_Server,
    MT_Inspector,
    MT_SVG,
    MT_UnityPlugin,
    MT_UriParser,
    MT_Media,
    MT_JSON,
    MT_ScriptEngine,
};
constexpr uint32_t TagCount = 27;

} // namespace Memory

// The host's allocator: every allocation of the engine goes through it, from
// every engine thread at once, so implementations must be thread-safe. Sizes
// and alignments are 32-bit; `tag` is a Memory::Tag. The virtual-memory calls
// follow the operating system's reserve and commit model: protection bits 0
// read, 1 write, 2 execute (0, 1, 3, 5 and 7 only); flags bit 0 reserve, bit 1
// commit (0: commit); free kind 4 decommits the range, 8 releases the whole
// reservation that starts at the address.
class IAllocator {
public:
    virtual void* Allocate(uint32_t size, uint32_t tag) = 0;
    virtual void* Reallocate(void* pointer, uint32_t size, uint32_t tag) = 0;
    virtual void Deallocate(void* pointer, uint32_t tag) = 0;
    virtual void* AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t tag) = 0;
    virtual void AlignedDeallocate(void* pointer, uint32_t tag) = 0;
    virtual void* VirtualAllocate(void* address, uint32_t size, uint32_t protection, uint32_t flags) = 0;
    virtual bool VirtualFree(void* address, uint32_t size, uint32_t kind) = 0;
    virtual ~IAllocator() = default;
};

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
