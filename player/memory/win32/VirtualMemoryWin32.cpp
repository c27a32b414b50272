/*
 * Maps the engine's protection, allocation and free constants onto the matching VirtualAlloc,
 * VirtualFree and VirtualProtect arguments. Errors are left in the thread's last-error value,
 * which LastErrorText turns into text.
 */
#include "memory/VirtualMemory.h"

#include "platform/win32/WindowsLean.h"

namespace allocator::VirtualMemory {
namespace {

// No PAGE_ constant is 0, so 0 marks a value outside the five supported ones.
DWORD ToProtection(uint32_t protection)
{
    switch (protection) {
    case NoAccess:
        return PAGE_NOACCESS;
    case ReadOnly:
        return PAGE_READONLY;
    case ReadWrite:
        return PAGE_READWRITE;
    case ExecuteRead:
        return PAGE_EXECUTE_READ;
    case ExecuteReadWrite:
        return PAGE_EXECUTE_READWRITE;
    default:
        return 0;
    }
}

// One buffer per thread, so the text one thread gets stays valid until that same thread calls
// again.
thread_local char t_ErrorText[512];

} // namespace

size_t PageSize()
{
    static const size_t pageSize = [] {
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        return static_cast<size_t>(info.dwPageSize);
    }();
    return pageSize;
}

void* Allocate(void* address, size_t size, uint32_t protection, uint32_t flags)
{
    const DWORD native = ToProtection(protection);
    // Also sets the last error, so LastErrorText describes the refusal.
    if (native == 0 || (flags & ~(Reserve | Commit)) != 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD type = 0;
    if (flags & Reserve)
        type |= MEM_RESERVE;
    // Flags of 0 mean commit alone.
    if ((flags & Commit) || flags == 0)
        type |= MEM_COMMIT;
    return ::VirtualAlloc(address, size, type, native);
}

bool Free(void* address, size_t size, uint32_t kind)
{
    if (kind == Decommit)
        return ::VirtualFree(address, size, MEM_DECOMMIT) != 0;
    // MEM_RELEASE needs a size of 0, so the size given is dropped.
    if (kind == Release)
        return ::VirtualFree(address, 0, MEM_RELEASE) != 0;
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

bool Protect(void* address, size_t size, uint32_t protection)
{
    const DWORD native = ToProtection(protection);
    DWORD previous = 0;
    // VirtualProtect needs somewhere to write the old protection, even though it is not used.
    return native != 0 && ::VirtualProtect(address, size, native, &previous) != 0;
}

const char* LastErrorText()
{
    // Read first, before any other call can overwrite it.
    const DWORD code = ::GetLastError();
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                         MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), t_ErrorText, sizeof(t_ErrorText), nullptr);
    // If the code has no message, the text is empty.
    if (length == 0)
        t_ErrorText[0] = '\0';
    return t_ErrorText;
}

} // namespace allocator::VirtualMemory
