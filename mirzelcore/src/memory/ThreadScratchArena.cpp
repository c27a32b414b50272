/*
 * Each arena is a bump allocator over a growable table of blocks. It carves from the current block
 * and moves to the next entry when a request does not fit. A position is the sum of the full sizes
 * of the blocks below the current one plus the current block's Used, so a value from GetPosition
 * can later go to Rewind. Blocks are taken from and given back to the kept scratch block store.
 * Three thread-local pointers name the calling thread's scope, secondary and third arenas, and the
 * static Allocate functions go through them.
 */
#include "memory/ThreadScratchArena.h"

#include "logging/LibraryLogger.h"
#include "memory/KeptScratchBlocks.h"
#include "memory/LibraryAllocation.h"

#include <algorithm>
#include <new>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

thread_local ThreadScratchArena* t_ScopeArena = nullptr;
thread_local ThreadScratchArena* t_SecondaryArena = nullptr;
thread_local ThreadScratchArena* t_ThirdArena = nullptr;

bool IsPowerOfTwo(uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

ThreadScratchArena::ThreadScratchArena(uint64_t blockSize)
    : m_BlockSize(blockSize)
{
}

ThreadScratchArena::~ThreadScratchArena()
{
    FreeBlocks();
}

// The arena's memory comes from AllocateAligned and goes back through Destroy's FreeAligned. The
// first block is opened at once with length 0, so it gets max(m_BlockSize, 1) bytes or more.
ThreadScratchArena* ThreadScratchArena::Create(uint64_t blockSize, uint32_t blockEntries)
{
    IAllocator* allocator = GetLibraryAllocator();
    if (!allocator || blockEntries == 0)
        return nullptr;
    void* memory = allocator->AllocateAligned(sizeof(ThreadScratchArena), alignof(ThreadScratchArena));
    if (!memory)
        return nullptr;
    ThreadScratchArena* arena = new (memory) ThreadScratchArena(blockSize);
    // On failure, Destroy runs the destructor, which frees whatever was opened.
    if (!arena->m_Blocks.Resize(blockEntries) || !arena->OpenBlock(arena->m_Blocks[0], 0, 1)) {
        Destroy(arena);
        return nullptr;
    }
    // m_BlockEnd is one past the highest entry that may hold a block.
    arena->m_BlockEnd = 1;
    return arena;
}

void ThreadScratchArena::Destroy(ThreadScratchArena* arena)
{
    if (!arena)
        return;
    arena->~ThreadScratchArena();
    if (IAllocator* allocator = GetLibraryAllocator())
        allocator->FreeAligned(arena);
}

void ThreadScratchArena::FreeBlocks()
{
    IAllocator* allocator = GetLibraryAllocator();
    // Blocks go straight to the allocator here, not to the kept store.
    for (ScratchBlock& block : m_Blocks) {
        if (block.Address && allocator)
            allocator->Free(block.Address);
        block = ScratchBlock{};
    }
    m_Blocks = {};
    m_Current = 0;
    m_BlockEnd = 0;
}

bool ThreadScratchArena::OpenBlock(ScratchBlock& block, uint64_t length, uint64_t alignment) const
{
    IAllocator* allocator = GetLibraryAllocator();
    // Length plus alignment is reserved so that any alignment gap still leaves length bytes.
    // Example: length 100000 and alignment 16 with a 65536-byte block size asks for 100016 bytes.
    if (!allocator || length > UINT64_MAX - alignment)
        return false;
    const uint64_t size = m_BlockSize > length + alignment ? m_BlockSize : length + alignment;
    if (size > SIZE_MAX)
        return false;
    size_t granted = 0;
    // A kept block of up to twice the request may be granted; block.Size records the real size.
    void* address = TakeScratchBlock(size_t(size), granted);
    if (!address)
        return false;
    block = ScratchBlock{static_cast<uint8_t*>(address), 0, granted};
    return true;
}

void* ThreadScratchArena::Carve(ScratchBlock& block, uint64_t length, uint64_t alignment)
{
    const uintptr_t next = reinterpret_cast<uintptr_t>(block.Address) + block.Used;
    // Alignments are powers of two (checked by the callers): a mask, not a
    // division, which costs more than the rest of the carve together.
    const uint64_t gap = (0 - next) & (alignment - 1);
    const uint64_t room = block.Size - block.Used;
    // Comparing length with room - gap, only after gap <= room, avoids overflowing gap + length.
    if (gap > room || length > room - gap)
        return nullptr;
    block.Used += gap + length;
    // Used now lies past the allocation, so its start is Used - length.
    return block.Address + (block.Used - length);
}

void* ThreadScratchArena::AllocateAligned(uint64_t length, uint64_t alignment)
{
    if (!IsPowerOfTwo(alignment)) {
        LibraryLogger::LogAssertValue("Scratch alignment is not a power of two:", alignment);
        return nullptr;
    }
    // Nearly every request fits the open block; the rest, out of line, keeps
    // this path free of the registers it saves.
    if (m_Current < m_Blocks.Size()) {
        ScratchBlock& current = m_Blocks[uint32_t(m_Current)];
        if (current.Address) {
            if (void* memory = Carve(current, length, alignment))
                return memory;
        }
    }
    return AllocateBeyondBlock(length, alignment);
}

void* ThreadScratchArena::AllocateBeyondBlock(uint64_t length, uint64_t alignment)
{
    // After FreeBlocks the table is empty and there is no current entry.
    if (m_Current >= m_Blocks.Size())
        return nullptr;
    ScratchBlock& current = m_Blocks[uint32_t(m_Current)];
    if (!current.Address) {
        if (!OpenBlock(current, length, alignment))
            return nullptr;
        // Opening an empty current entry sizes it for this request.
        m_BlockEnd = std::max(m_BlockEnd, uint32_t(m_Current) + 1);
    }
    if (void* memory = Carve(current, length, alignment))
        return memory;

    // An entry above the current one is empty, or a block kept by Recycle.
    const uint64_t next = m_Current + 1;
    // The table doubles when the next entry would lie past its end, so 4 entries become 8.
    if (next == m_Blocks.Size() && !m_Blocks.Resize(m_Blocks.Size() * 2))
        return nullptr;
    ScratchBlock& fresh = m_Blocks[uint32_t(next)];
    // An entry kept by Recycle is reset and tried first. When the request is too large for it, the
    // block goes to the kept store and a larger one is opened in the same entry.
    if (fresh.Address) {
        fresh.Used = 0;
        if (void* memory = Carve(fresh, length, alignment)) {
            m_Current = next;
            return memory;
        }
        FreeScratchBlock(fresh);
    }
    if (!OpenBlock(fresh, length, alignment))
        return nullptr;
    m_Current = next;
    m_BlockEnd = std::max(m_BlockEnd, uint32_t(next) + 1);
    return Carve(fresh, length, alignment);
}

void ThreadScratchArena::FreeScratchBlock(ScratchBlock& block)
{
    // Rewinds and recycles free blocks per item in busy loops; the next
    // block opened takes one of them back without the host allocator.
    GiveBackScratchBlock(block.Address, size_t(block.Size));
    // Clearing the entry makes a later use see it as empty and open a new block.
    block = ScratchBlock{};
}

void ThreadScratchArena::Recycle(uint32_t retainedBlocks)
{
    // Only blocks of the ordinary size are worth keeping: an oversized one
    // served a single large request and would pin that memory for good.
    const uint32_t end = std::min(m_BlockEnd, m_Blocks.Size());
    uint32_t kept = 0;
    for (uint32_t i = 0; i < end; ++i) {
        ScratchBlock& block = m_Blocks[i];
        // Entry 0 is always kept. Example: retaining 3 with entry 1 oversized keeps entries 0 and
        // 2 and sets m_BlockEnd to 3; the hole at entry 1 is reopened by AllocateBeyondBlock.
        if (i == 0 || (i < retainedBlocks && block.Size == m_BlockSize)) {
            block.Used = 0;
            kept = i + 1;
        } else {
            FreeScratchBlock(block);
        }
    }
    m_BlockEnd = kept;
    m_Current = 0;
}

uint64_t ThreadScratchArena::GetPosition() const
{
    if (m_Current >= m_Blocks.Size())
        return 0;
    // Blocks below the current one count at their full Size, unused tails included. Two 4096-byte
    // blocks with 100 bytes used in the second give 4196.
    uint64_t position = m_Blocks[uint32_t(m_Current)].Used;
    for (uint32_t i = 0; i < m_Current; ++i)
        position += m_Blocks[i].Size;
    return position;
}

void ThreadScratchArena::Rewind(uint64_t marker)
{
    if (m_Current >= m_Blocks.Size())
        return;
    if (marker > GetPosition()) {
        LibraryLogger::LogAssertValue("Scratch marker is beyond the arena's position:", marker);
        return;
    }
    uint32_t index = 0;
    uint64_t below = 0;
    // Finds the lowest block whose running end reaches the marker. Because the test is strict, a
    // marker exactly at a block's end stays in that block: with 4096-byte blocks, marker 4096
    // leaves block 0 full and frees block 1.
    while (index < m_Current && below + m_Blocks[index].Size < marker) {
        below += m_Blocks[index].Size;
        ++index;
    }
    // Blocks above the target go to the kept store; entries past the current one are left as they
    // are.
    for (uint64_t i = index + 1; i <= m_Current; ++i)
        FreeScratchBlock(m_Blocks[uint32_t(i)]);
    m_Blocks[index].Used = marker - below;
    // A later allocation that does not fit the target block moves on to the next entry, which it
    // reopens because this loop emptied it.
    m_Current = index;
}

ThreadScratchArena* ThreadScratchArena::Get()
{
    return t_ScopeArena;
}

ThreadScratchArena* ThreadScratchArena::GetSecondary()
{
    return t_SecondaryArena;
}

ThreadScratchArena* ThreadScratchArena::GetThird()
{
    return t_ThirdArena;
}

void ThreadScratchArena::SetSecondary(ThreadScratchArena* arena)
{
    t_SecondaryArena = arena;
}

void ThreadScratchArena::SetThird(ThreadScratchArena* arena)
{
    t_ThirdArena = arena;
}

void ThreadScratchArena::SetScope(ThreadScratchArena* arena)
{
    t_ScopeArena = arena;
}

void* ThreadScratchArena::Allocate(uint64_t length, uint64_t alignment)
{
    if (!t_ScopeArena) {
        LibraryLogger::LogAssert("Scratch memory requested outside a thread scratch scope!");
        return nullptr;
    }
    return t_ScopeArena->AllocateAligned(length, alignment);
}

void* ThreadScratchArena::AllocateSecondary(uint64_t length, uint64_t alignment)
{
    if (!t_SecondaryArena) {
        LibraryLogger::LogAssert("Secondary scratch memory requested without a secondary arena!");
        return nullptr;
    }
    return t_SecondaryArena->AllocateAligned(length, alignment);
}

uint64_t ThreadScratchArena::GetMarker()
{
    // Returns 0 when the thread has no scope arena.
    return t_ScopeArena ? t_ScopeArena->GetPosition() : 0;
}

} // namespace mirzel
