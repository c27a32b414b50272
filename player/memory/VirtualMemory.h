#pragma once

#include <cstddef>
#include <cstdint>

// The operating system's virtual memory in the engine's reserve-and-commit
// terms (velmor::IAllocator's VirtualAllocate and VirtualFree): Win32's
// Virtual* calls, or mmap and friends with a table of reservations. Any
// thread.
namespace allocator::VirtualMemory {

// Protection bits: 0 read, 1 write, 2 execute; only these five values.
constexpr uint32_t NoAccess = 0;
constexpr uint32_t ReadOnly = 1;
constexpr uint32_t ReadWrite = 3;
constexpr uint32_t ExecuteRead = 5;
constexpr uint32_t ExecuteReadWrite = 7;

// Allocation flags; 0 means Commit alone.
constexpr uint32_t Reserve = 1;
constexpr uint32_t Commit = 2;

// Free kinds.
constexpr uint32_t Decommit = 4;
constexpr uint32_t Release = 8; // the whole reservation, whatever the size given

size_t PageSize();

// Reserves and/or commits `size` bytes at `address` (null: anywhere). A fixed
// address is taken only when the whole range there is free; committing
// without reserving needs an address inside a reservation, or null to reserve
// and commit fresh memory. Returns the start of the range, or null when the
// system refuses or the protection or flags are not among the values above.
void* Allocate(void* address, size_t size, uint32_t protection, uint32_t flags);

// Decommit: the pages of the range stay reserved, their contents are gone
// (size 0 at the start of a reservation: all of it). Release: frees the whole
// reservation that starts at `address`; `size` is not looked at. Any other
// kind fails. Returns whether the system call succeeded.
bool Free(void* address, size_t size, uint32_t kind);

// Changes the protection of committed pages.
bool Protect(void* address, size_t size, uint32_t protection);

// The system's text for the last failed call.
const char* LastErrorText();

} // namespace allocator::VirtualMemory
