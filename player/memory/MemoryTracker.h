#pragma once

#include "memory/CallStack.h"

#include <velmor/Interfaces.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace memtrack {

// The memory tags' names, by tag number, as the allocation report prints them.
constexpr std::array<const char*, velmor::Memory::TagCount> TagNames = {
    "Unknown",
    "Untagged",
    "System",
    "Logging",
    "Loader",
    "DOM",
    "DOMStatic",
    "Layout",
    "CSS",
    "CSSStatic",
    "TaskSystemMemory",
    "Display",
    "Profiling",
    "HTMLParser",
    "TempAllocator",
    "PoolAllocator",
    "Dump",
    "Script",
    "XML",
    "Server",
    "Inspector",
    "SVG",
    "UnityPlugin",
    "UriParser",
    "Media",
    "JSON",
    "ScriptEngine",
};

// The allocator the engine receives: forwards every call to the allocator
// chosen for the run and, when switched on, records every live block per tag
// (and the call stack that made it). Without either switch it is a plain
// pass-through. All operations may run on any thread at once: one mutex
// guards the records, and the wrapped allocator is called outside it.
//
// Blocks it never recorded (made before the switches, or by someone else) are
// forwarded and leave the records alone; a block freed under another tag than
// it was made with is found under its own; tags past the last count as
// "Unknown"; failures (null results) are never recorded, and a failed
// Reallocate keeps the old block's record.
class MemoryTracker final : public velmor::IAllocator {
public:
    using TagFlags = std::array<bool, velmor::Memory::TagCount>;

    struct TagLive {
        uint64_t Count = 0;
        uint64_t Bytes = 0;
    };

    MemoryTracker() = default;
    MemoryTracker(const MemoryTracker&) = delete;
    MemoryTracker& operator=(const MemoryTracker&) = delete;

    // Set before the engine starts, not while allocations run. The wrapped
    // allocator is borrowed.
    void SetWrapped(velmor::IAllocator* wrapped) { m_Wrapped = wrapped; }
    velmor::IAllocator* Wrapped() const { return m_Wrapped; }
    void SetSwitches(bool trackAllocations, bool collectCallStacks);
    bool TracksAllocations() const { return m_Track; }
    bool CollectsCallStacks() const { return m_CallStacks; }

    void* Allocate(uint32_t size, uint32_t tag) override;
    void* Reallocate(void* pointer, uint32_t size, uint32_t tag) override;
    void Deallocate(void* pointer, uint32_t tag) override;
    void* AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t tag) override;
    void AlignedDeallocate(void* pointer, uint32_t tag) override;
    void* VirtualAllocate(void* address, uint32_t size, uint32_t protection, uint32_t flags) override;
    bool VirtualFree(void* address, uint32_t size, uint32_t kind) override;

    // Live blocks of the tags whose flag is false.
    uint64_t LiveAllocationCount(const TagFlags& excluded) const;
    uint64_t LiveAllocationCount() const { return LiveAllocationCount(TagFlags{}); }
    uint64_t LiveBytes() const;
    // Allocations and reallocations made since the start, overall and per tag.
    uint64_t TotalAllocationCount() const;
    uint64_t TagAllocationCount(uint32_t tag) const;
    TagLive LiveByTag(uint32_t tag) const;
    // The call stacks of the live blocks, tags in order.
    std::vector<StackRecord> LiveCallStacks() const;
    // Forgets every record and count.
    void Clear();

private:
    using LiveMap = std::unordered_map<const void*, uint64_t>;
    using StackMap = std::unordered_map<const void*, StackRecord>;
    struct Removed {
        uint32_t Tag;
        uint64_t Size;
    };

    static uint32_t KnownTag(uint32_t tag) { return tag < velmor::Memory::TagCount ? tag : 0; }
    // Caller holds m_Mutex.
    void RecordLocked(const void* block, uint64_t size, uint32_t tag);
    bool RemoveLiveLocked(const void* block, uint32_t tag, Removed& removed);
    bool RemoveStackLocked(const void* block, uint32_t tag, StackRecord& removed, uint32_t& foundTag);
    void* Recorded(void* block, uint64_t size, uint32_t tag);
    void Forget(void* block, uint32_t tag);

    velmor::IAllocator* m_Wrapped = nullptr;
    bool m_Track = false;
    bool m_CallStacks = false;
    mutable std::mutex m_Mutex;
    std::array<LiveMap, velmor::Memory::TagCount> m_Live;
    std::array<StackMap, velmor::Memory::TagCount> m_Stacks;
    uint64_t m_TotalAllocations = 0;
    uint64_t m_LiveBytes = 0;
    std::array<uint64_t, velmor::Memory::TagCount> m_TagAllocations{};
};

// The end-of-run allocation report through the global log handler: the
// allocations made per tag and overall and, when blocks are still alive, the
// leak section with their call stacks (a line to the debugger output, and a
// break into an attached debugger).
void WriteAllocationReport(const MemoryTracker& tracker);

} // namespace memtrack
