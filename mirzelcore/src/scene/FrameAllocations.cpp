/*
 * A bump allocator over a circular, doubly linked list of blocks, with m_Head as the sentinel. New
 * blocks go in at the front, only the front block is bumped, and Free returns every block at once.
 */
#include "scene/FrameAllocations.h"

#include "logging/LibraryLogger.h"
#include "memory/MemorySources.h"

#include <algorithm>
#include <cstring>

namespace mirzel {

namespace {

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
constexpr uint64_t Align8(uint64_t bytes) { return (bytes + 7) & ~uint64_t(7); }

} // namespace

FrameAllocations::FrameAllocations() : m_Head{&m_Head, &m_Head, 0, 0} {}

FrameAllocations::~FrameAllocations() { Free(); }

void* FrameAllocations::Allocate(uint64_t bytes)
{
    const uint64_t need = Align8(bytes);
    Node* head = m_Head.Next;
    // When the front block lacks room, a new block becomes the front. It holds at least
    // BlockBytes, more for a larger request, and the tail of the old block is never used.
    if (head == &m_Head || head->Size - head->Used < need) {
        const uint64_t size = std::max(BlockBytes, need);
        auto* node = static_cast<Node*>(LibraryMemory::Allocate(sizeof(Node) + size, alignof(Node)));
        if (!node) {
            Logging::LibraryLogger::LogAllocationFailure();
            return nullptr;
        }
        *node = Node{m_Head.Next, &m_Head, size, 0};
        m_Head.Next->Previous = node;
        m_Head.Next = node;
        ++m_NodeCount;
        head = node;
    }
    uint8_t* at = reinterpret_cast<uint8_t*>(head + 1) + head->Used;
    head->Used += need;
    // Every allocation comes back zeroed.
    std::memset(at, 0, need);
    return at;
}

void FrameAllocations::Free()
{
    Node* node = m_Head.Next;
    while (node != &m_Head) {
        Node* next = node->Next;
        LibraryMemory::Free(node, alignof(Node));
        node = next;
    }
    // Relinking the sentinel to itself leaves the allocator empty and ready for reuse.
    m_Head.Next = m_Head.Previous = &m_Head;
    m_NodeCount = 0;
}

} // namespace mirzel
