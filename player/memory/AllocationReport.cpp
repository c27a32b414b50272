/*
 * Writes the tracker's end-of-run report through Log. The per-tag and total allocation counts are
 * always written. The leak section follows only when live blocks remain: live counts and bytes per
 * tag, a line to the debugger output, the recorded call stacks when collection was on, and a break
 * into an attached debugger.
 */
#include "logging/Log.h"
#include "memory/MemoryTracker.h"
#include "memory/PlatformMemory.h"

#include <sstream>

namespace memtrack {

void WriteAllocationReport(const MemoryTracker& tracker)
{
    using velmor::Logging::Error;
    using velmor::Logging::Info;

    Log(Info, "Allocations by type");
    for (uint32_t tag = 0; tag < velmor::Memory::TagCount; ++tag)
        Log(Info, TagNames[tag], " Total Allocations: ", tracker.TagAllocationCount(tag));
    Log(Info, "Total allocations: ", tracker.TotalAllocationCount());

    const uint64_t live = tracker.LiveAllocationCount();
    // With no live blocks the report ends after the counts, with no error lines.
    if (live == 0)
        return;
    Log(Error, "Memory leaks detected: ", live, "!");
    Log(Error, "Alive allocations by type:");
    for (uint32_t tag = 0; tag < velmor::Memory::TagCount; ++tag) {
        const MemoryTracker::TagLive tagLive = tracker.LiveByTag(tag);
        Log(Error, TagNames[tag], " Allocations: ", tagLive.Count, " Bytes: ", tagLive.Bytes);
    }
    allocator::Platform::WriteDebuggerOutput("Critical error! Memory still referenced in library allocator!");
    if (tracker.CollectsCallStacks()) {
        Log(Error, "Callstack for allocations:");
        for (const StackRecord& stack : tracker.LiveCallStacks()) {
            // Each stack is rendered into its own string, so it goes out as a single log call.
            std::ostringstream text;
            DumpCallStack(stack, text);
            Log(Error, text.str());
        }
    }
    if (allocator::Platform::IsDebuggerAttached())
        allocator::Platform::BreakIntoDebugger();
}

} // namespace memtrack
