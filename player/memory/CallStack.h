#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace memtrack {

// The return addresses of one call stack, innermost first.
struct StackRecord {
    static constexpr uint16_t MaxFrames = 62;
    uint64_t Frames[MaxFrames];
    uint16_t Count = 0;
};

// Fills `record` with the calling thread's stack, no frame skipped.
void CaptureCallStack(StackRecord& record);

// Writes the stack, one line a frame, symbolized where the system can
// ("(No symbol)" where it cannot); when the symbol handler could not start,
// the raw addresses after "Error initializing symbols (N).". Addresses are 16
// upper-case hexadecimal digits. Stops when `out` fails.
void DumpCallStack(const StackRecord& record, std::ostream& out);

// The platform's symbol handler. InitializeSymbols runs once per process and
// returns the system's error code of the first failing step, 0 on success.
namespace symbols {

struct Symbol {
    std::string Name;
    uint64_t Displacement = 0;
};
struct SourceLine {
    std::string File;
    uint32_t Line = 0;
};

uint32_t InitializeSymbols();
bool FindSymbol(uint64_t address, Symbol& symbol);
bool FindLine(uint64_t address, SourceLine& line);

// Tests force the outcome of the symbol handler's start (0: the real one).
void ForceInitializationErrorForTesting(uint32_t errorCode);

} // namespace symbols
} // namespace memtrack
