/*
 * Implements the tracking allocator. Each allocating call goes to the wrapped allocator first, and
 * its non-null result is then recorded under the mutex; frees drop the record before forwarding.
 * Records live in per-tag maps from block address to size and, separately, to call stack. Removal
 * searches the given tag first and then every other tag.
 */
#include "memory/MemoryTracker.h"

namespace memtrack {

void MemoryTracker::SetSwitches(bool trackAllocations, bool collectCallStacks)
{
    // Plain stores: the switches are read without the mutex, so they must be set before
    // allocations run.
    m_Track = trackAllocations;
    m_CallStacks = collectCallStacks;
}

void MemoryTracker::RecordLocked(const void* block, uint64_t size, uint32_t tag)
{
    if (m_Track) {
        // An address already present has its size overwritten instead of being inserted twice.
        auto [entry, inserted] = m_Live[tag].insert_or_assign(block, size);
        (void)entry;
        (void)inserted;
        // The totals count every recorded allocation, reallocations included, and frees never
        // decrease them.
        ++m_TotalAllocations;
        ++m_TagAllocations[tag];
        m_LiveBytes += size;
    }
    if (m_CallStacks)
        CaptureCallStack(m_Stacks[tag][block]);
}

bool MemoryTracker::RemoveLiveLocked(const void* block, uint32_t tag, Removed& removed)
{
    // Its own tag first; a block freed under another tag is still found.
    for (uint32_t i = 0; i < velmor::Memory::TagCount; ++i) {
        // Visits the given tag first, then the slot it displaced. With tag 3, i = 0, 1, 2, 3, 4
        // gives 3, 1, 2, 0, 4, so every tag is checked once.
        const uint32_t candidate = i == 0 ? tag : (i == tag ? 0 : i);
        auto found = m_Live[candidate].find(block);
        if (found == m_Live[candidate].end())
            continue;
        removed = {candidate, found->second};
        // Live bytes fall by the size recorded at allocation, not by anything the caller passes.
        m_LiveBytes -= found->second;
        m_Live[candidate].erase(found);
        return true;
    }
    return false;
}

bool MemoryTracker::RemoveStackLocked(const void* block, uint32_t tag, StackRecord& removed, uint32_t& foundTag)
{
    for (uint32_t i = 0; i < velmor::Memory::TagCount; ++i) {
        const uint32_t candidate = i == 0 ? tag : (i == tag ? 0 : i);
        auto found = m_Stacks[candidate].find(block);
        if (found == m_Stacks[candidate].end())
            continue;
        removed = found->second;
        foundTag = candidate;
        m_Stacks[candidate].erase(found);
        return true;
    }
    return false;
}

void* MemoryTracker::Recorded(void* block, uint64_t size, uint32_t tag)
{
    // Null results are never recorded, and with both switches off the mutex is not taken.
    if (block && (m_Track || m_CallStacks)) {
        std::lock_guard lock(m_Mutex);
        // Out-of-range tags are stored as tag 0 ("Unknown").
        RecordLocked(block, size, KnownTag(tag));
    }
    return block;
}

void MemoryTracker::Forget(void* block, uint32_t tag)
{
    if (!m_Track && !m_CallStacks)
        return;
    std::lock_guard lock(m_Mutex);
    Removed removed{};
    if (m_Track)
        RemoveLiveLocked(block, KnownTag(tag), removed);
    // The removed stack is discarded; an unrecorded block is simply not found.
    StackRecord stack;
    uint32_t stackTag = 0;
    if (m_CallStacks)
        RemoveStackLocked(block, KnownTag(tag), stack, stackTag);
}

void* MemoryTracker::Allocate(uint32_t size, uint32_t tag)
{
    // The requested size is recorded, not whatever the wrapped allocator rounded it to.
    return Recorded(m_Wrapped->Allocate(size, tag), size, tag);
}

void* MemoryTracker::AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t tag)
{
    return Recorded(m_Wrapped->AlignedAllocate(size, alignment, tag), size, tag);
}

void* MemoryTracker::Reallocate(void* pointer, uint32_t size, uint32_t tag)
{
    if (!m_Track && !m_CallStacks)
        return m_Wrapped->Reallocate(pointer, size, tag);

    // The old record goes before the call: once the wrapped allocator frees
    // the block, another thread may be handed (and record) the same address.
    const uint32_t known = KnownTag(tag);
    Removed removed{};
    bool hadLive = false;
    StackRecord stack;
    uint32_t stackTag = 0;
    bool hadStack = false;
    // A null pointer has no record to remove, and the call then acts as an allocation.
    if (pointer) {
        std::lock_guard lock(m_Mutex);
        hadLive = m_Track && RemoveLiveLocked(pointer, known, removed);
        hadStack = m_CallStacks && RemoveStackLocked(pointer, known, stack, stackTag);
    }
    // Called without the lock, so concurrent allocations are not held up behind it.
    void* result = m_Wrapped->Reallocate(pointer, size, tag);
    std::lock_guard lock(m_Mutex);
    // A null result with size 0 is a free, so the old record stays removed.
    if (!result && size != 0) {
        // Failed: the old block is still there, and so is its record.
        if (hadLive) {
            m_Live[removed.Tag][pointer] = removed.Size;
            m_LiveBytes += removed.Size;
        }
        if (hadStack)
            m_Stacks[stackTag][pointer] = stack;
        return nullptr;
    }
    if (result)
        RecordLocked(result, size, known);
    return result;
}

void MemoryTracker::Deallocate(void* pointer, uint32_t tag)
{
    if (!pointer)
        return;
    // The record goes before the block is freed, for the same reason as in Reallocate.
    Forget(pointer, tag);
    m_Wrapped->Deallocate(pointer, tag);
}

void MemoryTracker::AlignedDeallocate(void* pointer, uint32_t tag)
{
    if (!pointer)
        return;
    Forget(pointer, tag);
    m_Wrapped->AlignedDeallocate(pointer, tag);
}

void* MemoryTracker::VirtualAllocate(void* address, uint32_t size, uint32_t protection, uint32_t flags)
{
    return m_Wrapped->VirtualAllocate(address, size, protection, flags);
}

bool MemoryTracker::VirtualFree(void* address, uint32_t size, uint32_t kind)
{
    return m_Wrapped->VirtualFree(address, size, kind);
}

uint64_t MemoryTracker::LiveAllocationCount(const TagFlags& excluded) const
{
    std::lock_guard lock(m_Mutex);
    uint64_t count = 0;
    for (uint32_t tag = 0; tag < velmor::Memory::TagCount; ++tag) {
        // Only tags whose flag is false are counted, so the default all-false flags count
        // everything.
        if (!excluded[tag])
            count += m_Live[tag].size();
    }
    return count;
}

uint64_t MemoryTracker::LiveBytes() const
{
    std::lock_guard lock(m_Mutex);
    return m_LiveBytes;
}

uint64_t MemoryTracker::TotalAllocationCount() const
{
    std::lock_guard lock(m_Mutex);
    return m_TotalAllocations;
}

uint64_t MemoryTracker::TagAllocationCount(uint32_t tag) const
{
    std::lock_guard lock(m_Mutex);
    return m_TagAllocations[KnownTag(tag)];
}

MemoryTracker::TagLive MemoryTracker::LiveByTag(uint32_t tag) const
{
    std::lock_guard lock(m_Mutex);
    TagLive live;
    // Walks the tag's whole map, so the cost grows with its live blocks.
    for (const auto& [block, size] : m_Live[KnownTag(tag)]) {
        ++live.Count;
        live.Bytes += size;
    }
    return live;
}

std::vector<StackRecord> MemoryTracker::LiveCallStacks() const
{
    std::lock_guard lock(m_Mutex);
    std::vector<StackRecord> stacks;
    for (const StackMap& map : m_Stacks) {
        for (const auto& [block, stack] : map)
            stacks.push_back(stack);
    }
    return stacks;
}

void MemoryTracker::Clear()
{
    std::lock_guard lock(m_Mutex);
    for (LiveMap& map : m_Live)
        LiveMap().swap(map);
    for (StackMap& map : m_Stacks)
        StackMap().swap(map);
    m_TotalAllocations = 0;
    m_LiveBytes = 0;
    m_TagAllocations.fill(0);
}

} // namespace memtrack
