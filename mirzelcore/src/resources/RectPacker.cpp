/*
 * Packs rectangles into an area that starts at the powers of two of the first rectangle and grows
 * one strip at a time. Each strip has its own skyline packer, and a placed corner is the strip's
 * origin plus the corner within the strip. Reset keeps the strips' storage for reuse.
 */
#include "resources/RectPacker.h"

#include <algorithm>
#include <bit>

namespace mirzel {

void RectPacker::Reset(uint32_t maximumSize)
{
    m_Width = m_Height = 0;
    m_Maximum = maximumSize;
    m_UsedWidth = m_UsedHeight = 0;
    m_StripCount = 0;
}

bool RectPacker::AddStrip(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // A stored strip past the used count is reused in place; a new one is pushed only when every
    // stored strip is in use.
    if (m_StripCount == m_Strips.Size() && !m_Strips.PushBack(Strip{0, 0, 0, 0, SkylinePacker{}}))
        return false;
    Strip& strip = m_Strips[m_StripCount];
    // A kept strip of another width is made again by Init.
    if (!strip.Packer.Init(width, height, 2 * width))
        return false;
    strip.X = x;
    strip.Y = y;
    strip.Width = width;
    strip.Height = height;
    ++m_StripCount;
    return true;
}

bool RectPacker::Insert(uint32_t width, uint32_t height, uint32_t& x, uint32_t& y)
{
    // Zero or oversized sides are refused before any strip exists.
    if (std::max(width, height) > m_Maximum || width == 0 || height == 0)
        return false;
    if (m_StripCount == 0) {
        // Example: a first 100x30 rectangle with maximum 2048 starts the area at 128x32.
        m_Width = std::min(m_Maximum, std::bit_ceil(width));
        m_Height = std::min(m_Maximum, std::bit_ceil(height));
        if (!AddStrip(0, 0, m_Width, m_Height))
            return false;
    }
    for (;;) {
        for (uint32_t i = 0; i < m_StripCount; ++i) {
            Strip& strip = m_Strips[i];
            uint32_t px = 0;
            uint32_t py = 0;
            if (strip.Packer.Pack(width, height, px, py)) {
                x = strip.X + px;
                y = strip.Y + py;
                return true;
            }
        }
        // No strip took the rectangle and both sides are at the maximum, so it cannot fit.
        if (m_Width >= m_Maximum && m_Height >= m_Maximum)
            return false;
        // Only the newest strip can take what the others could not.
        if (m_Width < m_Height) {
            // Example: from 64x128 the width grows to 128, adding a 64x128 strip at (64, 0).
            const uint32_t grown = std::min(m_Maximum, m_Width * 2);
            if (!AddStrip(m_Width, 0, grown - m_Width, m_Height))
                return false;
            m_Width = grown;
        } else {
            // Example: from 128x32 the height grows to 64, adding a 128x32 strip at (0, 32).
            const uint32_t grown = std::min(m_Maximum, m_Height * 2);
            if (!AddStrip(0, m_Height, m_Width, grown - m_Height))
                return false;
            m_Height = grown;
        }
    }
}

bool RectPacker::InsertPadded(uint32_t width, uint32_t height, uint32_t& x, uint32_t& y)
{
    // Tested before padding: a padded empty rectangle would look like a real
    // 4-texel one.
    if (width == 0 || height == 0) {
        x = 0;
        y = 0;
        return true;
    }
    // These bounds keep width + 4 and height + 4 from wrapping around.
    if (width > UINT32_MAX - 4 || height > UINT32_MAX - 4 || !Insert(width + 4, height + 4, x, y))
        return false;
    // Example: a 10x10 rectangle is packed as 14x14 at (0, 0), answers (2, 2), and raises the used
    // extent to 2 + 10 + 2 = 14, padding included.
    x += 2;
    y += 2;
    m_UsedWidth = std::max(m_UsedWidth, x + width + 2);
    m_UsedHeight = std::max(m_UsedHeight, y + height + 2);
    return true;
}

} // namespace mirzel
