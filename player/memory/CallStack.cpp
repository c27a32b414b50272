/*
 * Renders a captured call stack as text, symbolizing each frame through the platform symbol
 * handler, with a test hook that forces the handler's start to fail. DumpCallStack first gets
 * InitializeSymbols' result (or the forced code), then writes either raw addresses or symbolized
 * frames.
 */
#include "memory/CallStack.h"

#include <atomic>
#include <cstdio>

namespace memtrack {
namespace {

std::atomic<uint32_t> g_ForcedError{0};

void WriteAddress(std::ostream& out, uint64_t address)
{
    // Sixteen hex digits plus the terminator.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(address));
    out << text;
}

} // namespace

void symbols::ForceInitializationErrorForTesting(uint32_t errorCode)
{
    g_ForcedError.store(errorCode, std::memory_order_release);
}

void DumpCallStack(const StackRecord& record, std::ostream& out)
{
    const uint32_t forced = g_ForcedError.load(std::memory_order_acquire);
    // A nonzero forced code wins, and the real handler is not started at all.
    const uint32_t error = forced != 0 ? forced : symbols::InitializeSymbols();
    // Clamps Count to the array size, so a bad record never reads past Frames.
    const uint16_t count = record.Count <= StackRecord::MaxFrames ? record.Count : StackRecord::MaxFrames;
    if (error != 0) {
        out << "Error initializing symbols (" << error << ").  Dumping unresolved backtrace:\n";
        for (uint16_t i = 0; i < count && out; ++i) {
            out << '\t';
            WriteAddress(out, record.Frames[i]);
            out << '\n';
        }
        return;
    }
    out << "\n------Start of trace------------------------------------\n";
    for (uint16_t i = 0; i < count && out; ++i) {
        const uint64_t address = record.Frames[i];
        out << '\t';
        symbols::Symbol symbol;
        if (symbols::FindSymbol(address, symbol)) {
            out << symbol.Name << " [0x";
            WriteAddress(out, address);
            // The displacement prints in decimal: a symbol at 0x1000 with address 0x1010 gives
            // "Name [0x0000000000001010+16]".
            out << '+' << symbol.Displacement;
        } else {
            out << "(No symbol) [0x";
            WriteAddress(out, address);
        }
        out << ']';
        symbols::SourceLine line;
        if (symbols::FindLine(address, line))
            out << " (" << line.File << ':' << line.Line << ')';
        out << '\n';
    }
    if (out)
        out << "\n------End of trace--------------------------------------\n";
}

} // namespace memtrack
