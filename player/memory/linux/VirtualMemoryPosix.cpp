#include "memory/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace allocator::VirtualMemory {
namespace {

// mmap has no reservations of its own: the table remembers each reserved
// range so that a release frees all of it and commits stay inside one.
struct Reservations {
    std::mutex Mutex;
    std::map<uintptr_t, size_t> Sizes; // base -> size
};

Reservations& Table()
{
    static Reservations table;
    return table;
}

thread_local int t_LastError = 0;

std::optional<int> ToProtection(uint32_t protection)
{
    switch (protection) {
    case NoAccess:
        return PROT_NONE;
    case ReadOnly:
        return PROT_READ;
    case ReadWrite:
        return PROT_READ | PROT_WRITE;
    case ExecuteRead:
        return PROT_READ | PROT_EXEC;
    case ExecuteReadWrite:
        return PROT_READ | PROT_WRITE | PROT_EXEC;
    default:
        return std::nullopt;
    }
}

size_t RoundUp(size_t value, size_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Caller holds the table's mutex. The reservation that holds [begin, end), or none.
std::map<uintptr_t, size_t>::iterator FindReservation(uintptr_t begin, uintptr_t end)
{
    std::map<uintptr_t, size_t>& sizes = Table().Sizes;
    auto next = sizes.upper_bound(begin);
    if (next == sizes.begin())
        return sizes.end();
    auto found = std::prev(next);
    return end <= found->first + found->second ? found : sizes.end();
}

void* ReserveRange(void* address, size_t size, int protection)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (address)
        flags |= MAP_FIXED_NOREPLACE;
    void* base = mmap(address, size, protection, flags, -1, 0);
    if (base == MAP_FAILED) {
        t_LastError = errno;
        return nullptr;
    }
    // Kernels before 4.17 take MAP_FIXED_NOREPLACE as a mere hint.
    if (address && base != address) {
        munmap(base, size);
        t_LastError = EEXIST;
        return nullptr;
    }
    std::lock_guard lock(Table().Mutex);
    Table().Sizes[reinterpret_cast<uintptr_t>(base)] = size;
    return base;
}

} // namespace

size_t PageSize()
{
    static const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return pageSize;
}

void* Allocate(void* address, size_t size, uint32_t protection, uint32_t flags)
{
    const std::optional<int> native = ToProtection(protection);
    if (!native || (flags & ~(Reserve | Commit)) != 0 || size == 0) {
        t_LastError = EINVAL;
        return nullptr;
    }
    const bool reserve = (flags & Reserve) != 0;
    const bool commit = (flags & Commit) != 0 || flags == 0;
    const size_t page = PageSize();
    if (reserve || !address) {
        if (reinterpret_cast<uintptr_t>(address) % page != 0) {
            t_LastError = EINVAL;
            return nullptr;
        }
        return ReserveRange(address, RoundUp(size, page), commit ? *native : PROT_NONE);
    }

    const uintptr_t begin = reinterpret_cast<uintptr_t>(address) / page * page;
    const uintptr_t end = RoundUp(reinterpret_cast<uintptr_t>(address) + size, page);
    std::lock_guard lock(Table().Mutex);
    if (FindReservation(begin, end) == Table().Sizes.end()) {
        t_LastError = EFAULT;
        return nullptr;
    }
    if (mprotect(reinterpret_cast<void*>(begin), end - begin, *native) != 0) {
        t_LastError = errno;
        return nullptr;
    }
    return reinterpret_cast<void*>(begin);
}

bool Free(void* address, size_t size, uint32_t kind)
{
    const size_t page = PageSize();
    const auto begin = reinterpret_cast<uintptr_t>(address);
    std::lock_guard lock(Table().Mutex);
    if (kind == Release) {
        auto found = Table().Sizes.find(begin);
        if (found == Table().Sizes.end()) {
            t_LastError = EINVAL;
            return false;
        }
        // The entry goes first: erasing it frees memory, and a heap that maps
        // new pages then would be handed the range just unmapped, hiding a
        // use after free of it.
        const size_t reserved = found->second;
        Table().Sizes.erase(found);
        if (munmap(address, reserved) != 0) {
            t_LastError = errno;
            Table().Sizes[begin] = reserved;
            return false;
        }
        return true;
    }
    if (kind == Decommit) {
        // Size 0 at the start of a reservation decommits all of it, as on Windows.
        if (size == 0) {
            auto whole = Table().Sizes.find(begin);
            if (whole == Table().Sizes.end()) {
                t_LastError = EINVAL;
                return false;
            }
            size = whole->second;
        }
        const uintptr_t first = begin / page * page;
        const uintptr_t end = RoundUp(begin + size, page);
        if (FindReservation(first, end) == Table().Sizes.end()) {
            t_LastError = EINVAL;
            return false;
        }
        // Dropped pages read as zero when committed again, as on Windows.
        void* range = reinterpret_cast<void*>(first);
        if (madvise(range, end - first, MADV_DONTNEED) != 0 || mprotect(range, end - first, PROT_NONE) != 0) {
            t_LastError = errno;
            return false;
        }
        return true;
    }
    t_LastError = EINVAL;
    return false;
}

bool Protect(void* address, size_t size, uint32_t protection)
{
    const std::optional<int> native = ToProtection(protection);
    if (!native) {
        t_LastError = EINVAL;
        return false;
    }
    if (mprotect(address, size, *native) != 0) {
        t_LastError = errno;
        return false;
    }
    return true;
}

const char* LastErrorText()
{
    return std::strerror(t_LastError);
}

} // namespace allocator::VirtualMemory
