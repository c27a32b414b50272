/*
 * Wraps an stb_rect_pack context and its node array for packing rectangles one at a time into a
 * fixed area. Init must come first: it allocates the context and nodes only when none exist or the
 * node count differs, and restarts the packing on every call. Pack then places one rectangle per
 * call. Moves hand both buffers over and leave the source empty.
 */
#include "resources/SkylinePacker.h"

#include "memory/LibraryAllocation.h"

#include <utility>

#define STB_RECT_PACK_IMPLEMENTATION
#define STBRP_STATIC
#include <stb/stb_rect_pack.h>

namespace mirzel {

SkylinePacker::~SkylinePacker()
{
    Free();
}

SkylinePacker::SkylinePacker(SkylinePacker&& other) noexcept
    : m_Context(std::exchange(other.m_Context, nullptr))
    , m_Nodes(std::exchange(other.m_Nodes, nullptr))
    , m_NodeCount(std::exchange(other.m_NodeCount, 0))
{
}

SkylinePacker& SkylinePacker::operator=(SkylinePacker&& other) noexcept
{
    if (this != &other) {
        // This packer's own buffers are freed before the other's are taken.
        Free();
        m_Context = std::exchange(other.m_Context, nullptr);
        m_Nodes = std::exchange(other.m_Nodes, nullptr);
        m_NodeCount = std::exchange(other.m_NodeCount, 0);
    }
    return *this;
}

void SkylinePacker::Free()
{
    LibraryDelete(m_Context);
    LibraryFree(m_Nodes, alignof(stbrp_node));
    m_Context = nullptr;
    m_Nodes = nullptr;
    m_NodeCount = 0;
}

bool SkylinePacker::Init(uint32_t width, uint32_t height, uint32_t nodeCount)
{
    // Sizes above STBRP__MAXVAL would not fit the library's coordinates; fewer nodes than the
    // width are refused.
    if (width == 0 || height == 0 || width > STBRP__MAXVAL || height > STBRP__MAXVAL || nodeCount < width)
        return false;
    // An unchanged node count reuses the buffers; either way Init discards every earlier
    // placement.
    if (nodeCount != m_NodeCount || !m_Context) {
        Free();
        m_Context = LibraryNew<stbrp_context>();
        m_Nodes = static_cast<stbrp_node*>(LibraryAllocate(sizeof(stbrp_node) * nodeCount, alignof(stbrp_node)));
        if (!m_Context || !m_Nodes) {
            // After a partial allocation both are freed, so m_Context stays null and Pack refuses.
            Free();
            return false;
        }
        m_NodeCount = nodeCount;
    }
    stbrp_init_target(m_Context, int(width), int(height), m_Nodes, int(nodeCount));
    stbrp_setup_heuristic(m_Context, STBRP_HEURISTIC_Skyline_BL_sortHeight);
    return true;
}

bool SkylinePacker::Pack(uint32_t width, uint32_t height, uint32_t& x, uint32_t& y)
{
    // Before a successful Init, Pack fails.
    if (!m_Context || width > STBRP__MAXVAL || height > STBRP__MAXVAL)
        return false;
    stbrp_rect rect{};
    rect.w = int(width);
    rect.h = int(height);
    // A rectangle that does not fit returns false and leaves x and y unchanged.
    if (!stbrp_pack_rects(m_Context, &rect, 1) || !rect.was_packed)
        return false;
    x = uint32_t(rect.x);
    y = uint32_t(rect.y);
    return true;
}

} // namespace mirzel
