/*
 * Allocates constant-buffer CPU copies behind a 16-byte header: the size at offset 0 and the
 * written mark at offset 8. Copies that are given back are kept for reuse in up to four size
 * classes. Each class is a singly linked list whose links are stored in the kept copies' own first
 * data bytes. Take pops from a class, Give pushes to one, and Drain frees them all; the lists
 * change only under the conditional lock.
 */
#include "resources/ConstantCopyPool.h"

#include "memory/LibraryAllocation.h"
#include "threading/ConditionalMutexLock.h"

#include <algorithm>
#include <cstring>

namespace mirzel {
namespace {

constexpr uint64_t CopyPrefix = 16;   // keeps the data 16-byte aligned
constexpr uint64_t WrittenOffset = 8; // the mark follows the size

// A kept block's data starts with the next kept block of its size.
uint8_t* NextKept(uint8_t* data)
{
    uint8_t* next = nullptr;
    std::memcpy(&next, data, sizeof(next));
    return next;
}

void SetNextKept(uint8_t* data, uint8_t* next)
{
    std::memcpy(data, &next, sizeof(next));
}

} // namespace

uint8_t* AllocateConstantCopy(uint64_t size)
{
    auto* block = static_cast<uint8_t*>(LibraryAllocate(size_t(size + CopyPrefix), 16));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof(size));
    std::memcpy(block + WrittenOffset, &size, sizeof(size));
    return block + CopyPrefix;
}

void FreeConstantCopy(uint8_t* data)
{
    if (data)
        LibraryFree(data - CopyPrefix, 16);
}

uint64_t ConstantCopySize(const uint8_t* data)
{
    uint64_t size = 0;
    std::memcpy(&size, data - CopyPrefix, sizeof(size));
    return size;
}

uint64_t ConstantCopyWrittenBytes(const uint8_t* data)
{
    uint64_t written = 0;
    std::memcpy(&written, data - CopyPrefix + WrittenOffset, sizeof(written));
    return written;
}

void MarkConstantCopyWritten(uint8_t* data, uint64_t bytes)
{
    if (!data)
        return;
    // Never lowers the mark and never raises it past the size. With size 64 and mark 8: bytes 40
    // gives 40, bytes 100 gives 64, bytes 4 keeps 8.
    const uint64_t written = std::min(std::max(bytes, ConstantCopyWrittenBytes(data)), ConstantCopySize(data));
    std::memcpy(data - CopyPrefix + WrittenOffset, &written, sizeof(written));
}

// `data` must be a live copy; bytes past the mark are taken to be zero already and are not
// touched.
void ClearConstantCopy(uint8_t* data)
{
    std::memset(data, 0, size_t(ConstantCopyWrittenBytes(data)));
    const uint64_t none = 0;
    std::memcpy(data - CopyPrefix + WrittenOffset, &none, sizeof(none));
}

ConstantCopyPool::~ConstantCopyPool()
{
    Drain();
}

// The first class of exactly this size that holds a block gives up its head. The lock is released
// before falling back to a fresh allocation.
uint8_t* ConstantCopyPool::Take(uint64_t size)
{
    {
        ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
        for (SizeClass& sizeClass : m_Classes) {
            if (sizeClass.Size != size || !sizeClass.Head)
                continue;
            uint8_t* data = sizeClass.Head;
            sizeClass.Head = NextKept(data);
            m_HeldBytes -= size;
            return data;
        }
    }
    return AllocateConstantCopy(size);
}

void ConstantCopyPool::Give(uint8_t* data)
{
    if (!data)
        return;
    const uint64_t size = ConstantCopySize(data);
    {
        ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
        // A block smaller than a pointer cannot hold the list link, and a block that would push
        // the held total past HeldLimit is freed instead of kept.
        if (size >= sizeof(uint8_t*) && m_HeldBytes + size <= HeldLimit) {
            SizeClass* chosen = nullptr;
            // A class already of this size wins; otherwise the first empty class is taken and
            // relabelled. With neither, the block is freed.
            for (SizeClass& sizeClass : m_Classes) {
                if (sizeClass.Size == size) {
                    chosen = &sizeClass;
                    break;
                }
                if (!chosen && !sizeClass.Head)
                    chosen = &sizeClass;
            }
            if (chosen) {
                chosen->Size = size;
                // Writing the link makes those first bytes non-zero, so the mark must cover them
                // for the next ClearConstantCopy after Take.
                MarkConstantCopyWritten(data, sizeof(uint8_t*));
                SetNextKept(data, chosen->Head);
                chosen->Head = data;
                m_HeldBytes += size;
                return;
            }
        }
    }
    FreeConstantCopy(data);
}

void ConstantCopyPool::Drain()
{
    // The lists are detached under the lock and walked afterwards, so the frees run without
    // holding it.
    uint8_t* heads[SizeClassCount] = {};
    {
        ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
        for (uint32_t i = 0; i < SizeClassCount; ++i) {
            heads[i] = m_Classes[i].Head;
            m_Classes[i] = SizeClass{};
        }
        m_HeldBytes = 0;
    }
    for (uint8_t* data : heads) {
        while (data) {
            uint8_t* next = NextKept(data);
            FreeConstantCopy(data);
            data = next;
        }
    }
}

uint64_t ConstantCopyPool::HeldBytes()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    return m_HeldBytes;
}

void ReturnConstantCopy(ConstantCopyPool* pool, uint8_t* data)
{
    if (pool)
        pool->Give(data);
    else
        FreeConstantCopy(data);
}

} // namespace mirzel
