#pragma once

#include <cstdint>

namespace mirzel {

// Storage of the synthetic commands a frame files into its internal layers:
// size-prefixed library blocks of 1024 bytes (larger when one command needs
// more), the newest at the head of an intrusive list. Nothing is freed one
// by one; Free drops every block.
class FrameAllocations {
public:
    static constexpr uint64_t BlockBytes = 1024;

    FrameAllocations();
    ~FrameAllocations();
    FrameAllocations(const FrameAllocations&) = delete;
    FrameAllocations& operator=(const FrameAllocations&) = delete;

    // `bytes` zeroed bytes, 8-byte aligned, alive until Free; null when
    // memory runs out (logged).
    void* Allocate(uint64_t bytes);
    void Free();
    uint64_t NodeCount() const { return m_NodeCount; }

private:
    struct Node {
        Node* Next;
        Node* Previous;
        uint64_t Size; // bytes after the node
        uint64_t Used;
    };

    uint64_t m_NodeCount = 0;
    Node m_Head; // sentinel: Next the newest block
};

} // namespace mirzel
