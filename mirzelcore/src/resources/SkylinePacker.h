#pragma once

#include <cstdint>

struct stbrp_context;
struct stbrp_node;

namespace mirzel {

// One texture's rectangle packer: stb_rect_pack's skyline with the
// bottom-left heuristic, alignment 1, one rectangle at a time. Nodes come from
// the library allocator. Not thread-safe.
class SkylinePacker {
public:
    SkylinePacker() = default;
    ~SkylinePacker();
    SkylinePacker(SkylinePacker&& other) noexcept;
    SkylinePacker& operator=(SkylinePacker&& other) noexcept;
    SkylinePacker(const SkylinePacker&) = delete;
    SkylinePacker& operator=(const SkylinePacker&) = delete;

    // Starts over, empty, for a width x height area with `nodeCount` nodes
    // (at least the width). False when memory runs out or a side is 0.
    bool Init(uint32_t width, uint32_t height, uint32_t nodeCount);
    // False when the rectangle does not fit (or the packer is not set up).
    bool Pack(uint32_t width, uint32_t height, uint32_t& x, uint32_t& y);

    uint32_t NodeCount() const { return m_NodeCount; }
    bool Ready() const { return m_Context != nullptr; }

private:
    void Free();

    stbrp_context* m_Context = nullptr;
    stbrp_node* m_Nodes = nullptr;
    uint32_t m_NodeCount = 0;
};

} // namespace mirzel
