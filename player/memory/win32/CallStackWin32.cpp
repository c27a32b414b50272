/*
 * Records return addresses with RtlCaptureStackBackTrace and resolves them through DbgHelp. Symbol
 * loading starts once, on the first call to InitializeSymbols, which adds the program's folder to
 * the search path. Every DbgHelp call is made under one mutex.
 */
#include "memory/CallStack.h"

#include "platform/win32/WindowsLean.h"

#include <dbghelp.h>

#include <mutex>
#include <string>
#include <vector>

namespace memtrack {

void CaptureCallStack(StackRecord& record)
{
    void* frames[StackRecord::MaxFrames];
    record.Count = ::RtlCaptureStackBackTrace(0, StackRecord::MaxFrames, frames, nullptr);
    for (uint16_t i = 0; i < record.Count; ++i)
        record.Frames[i] = reinterpret_cast<uint64_t>(frames[i]);
}

namespace symbols {
namespace {

// DbgHelp is single-threaded.
std::mutex g_Mutex;

// Returns 0 on success, otherwise the system error code of the step that failed, so callers can
// report it.
uint32_t StartSymbolHandler()
{
    ::SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
    // The third argument loads symbols for every module already in the process; with deferred
    // loads set, a module's symbols are read only when first needed.
    if (!::SymInitialize(::GetCurrentProcess(), nullptr, TRUE))
        return ::GetLastError();
    std::vector<wchar_t> path(2048);
    if (!::SymGetSearchPathW(::GetCurrentProcess(), path.data(), static_cast<DWORD>(path.size())))
        return ::GetLastError();
    std::wstring searchPath = path.data();
    // The program's folder, however long its path.
    std::vector<wchar_t> program(MAX_PATH);
    // GetModuleFileNameW returns the full buffer length when it truncates, so the buffer doubles
    // (260, 520, ...) until the path fits with room to spare.
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0)
            return ::GetLastError();
        if (length < program.size())
            break;
        program.resize(program.size() * 2);
    }
    std::wstring folder = program.data();
    const size_t slash = folder.find_last_of(L"\\/");
    // Cuts at the last separator, so "C:\\app\\player.exe" gives "C:\\app", and a path with no
    // separator gives an empty folder.
    folder.erase(slash == std::wstring::npos ? 0 : slash);
    searchPath += L";" + folder;
    if (!::SymSetSearchPathW(::GetCurrentProcess(), searchPath.c_str()))
        return ::GetLastError();
    return 0;
}

} // namespace

uint32_t InitializeSymbols()
{
    // The lambda runs once, so a failed start is kept and returned on later calls without being
    // retried.
    static const uint32_t outcome = [] {
        std::lock_guard lock(g_Mutex);
        return StartSymbolHandler();
    }();
    return outcome;
}

bool FindSymbol(uint64_t address, Symbol& symbol)
{
    constexpr size_t NameLength = 255;
    // SYMBOL_INFO ends in a one-character name array, so the buffer adds room for a longer name
    // and MaxNameLen tells DbgHelp how much there is.
    alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + NameLength];
    auto* info = reinterpret_cast<SYMBOL_INFO*>(buffer);
    info->SizeOfStruct = sizeof(SYMBOL_INFO);
    info->MaxNameLen = NameLength;
    DWORD64 displacement = 0;
    std::lock_guard lock(g_Mutex);
    if (!::SymFromAddr(::GetCurrentProcess(), address, &displacement, info))
        return false;
    symbol.Name = info->Name;
    symbol.Displacement = displacement;
    return true;
}

bool FindLine(uint64_t address, SourceLine& line)
{
    IMAGEHLP_LINE64 record{};
    record.SizeOfStruct = sizeof(record);
    DWORD displacement = 0;
    std::lock_guard lock(g_Mutex);
    if (!::SymGetLineFromAddr64(::GetCurrentProcess(), address, &displacement, &record))
        return false;
    // A missing file name becomes an empty string.
    line.File = record.FileName ? record.FileName : "";
    line.Line = record.LineNumber;
    return true;
}

} // namespace symbols
} // namespace memtrack
