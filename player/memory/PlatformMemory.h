#pragma once

#include <cstddef>

// The few operating-system services the allocators and the memory tracker
// need besides virtual memory. Any thread.
namespace allocator::Platform {

// `alignment` is a power of two; null when it is not or memory is exhausted.
void* AlignedMalloc(size_t size, size_t alignment);
void AlignedFree(void* pointer);

// A debugger is attached to the process. Tests replace the answer.
bool IsDebuggerAttached();
using DebuggerCheck = bool (*)();
// Null: ask the system again.
void SetDebuggerCheckForTesting(DebuggerCheck check);
void BreakIntoDebugger();
// The debugger's output channel (standard error where the system has none).
void WriteDebuggerOutput(const char* text);

} // namespace allocator::Platform
