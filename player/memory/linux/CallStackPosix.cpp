/*
 * Records return addresses with backtrace and turns them into names with dladdr, demangling C++
 * names where it can; source lines are never found.
 */
#include "memory/CallStack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace memtrack {

void CaptureCallStack(StackRecord& record)
{
    void* frames[StackRecord::MaxFrames];
    const int count = backtrace(frames, StackRecord::MaxFrames);
    // A negative count from backtrace is stored as an empty stack.
    record.Count = static_cast<uint16_t>(count > 0 ? count : 0);
    for (uint16_t i = 0; i < record.Count; ++i)
        record.Frames[i] = reinterpret_cast<uint64_t>(frames[i]);
}

namespace symbols {

// dladdr needs no start-up.
uint32_t InitializeSymbols()
{
    return 0;
}

bool FindSymbol(uint64_t address, Symbol& symbol)
{
    Dl_info info{};
    // Fails for addresses outside any loaded object and for code that has no exported name.
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || !info.dli_sname)
        return false;
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
    // A name that does not demangle keeps its raw form.
    symbol.Name = status == 0 && demangled ? demangled.get() : info.dli_sname;
    // The offset of the address from the start of the symbol it falls in.
    symbol.Displacement = address - reinterpret_cast<uint64_t>(info.dli_saddr);
    return true;
}

// No line numbers without reading debug information.
bool FindLine(uint64_t, SourceLine&)
{
    return false;
}

} // namespace symbols
} // namespace memtrack
