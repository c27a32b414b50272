#pragma once

#include <cstdint>
#include <vector>

namespace resources {

// The first frame of an encoded image, decoded by the rendering library.
// Owns its pixels.
class DecodedImage {
public:
    // Empty (no pixels) when the bytes are no image the library reads, or
    // where this build has no rendering library.
    explicit DecodedImage(const std::vector<uint8_t>& encoded);
    ~DecodedImage();
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    const void* Pixels() const { return m_Pixels; }
    uint32_t Width() const { return m_Width; }
    uint32_t Height() const { return m_Height; }
    uint32_t MipLevelCount() const { return m_MipLevelCount; }
    uint32_t Format() const { return m_Format; } // a PixelFormat value

private:
    void* m_Pixels = nullptr;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_MipLevelCount = 1;
    uint32_t m_Format = 0;
};

} // namespace resources
