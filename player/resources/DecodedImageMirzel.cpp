/*
 * Decodes the first frame of an encoded image through the rendering library into RGBA8 pixels. The
 * object owns those pixels until its destructor hands them back to the library.
 */
#include "resources/DecodedImage.h"

#include <mirzel/ImageCodec.h>
#include <mirzel/RenderingLibrary.h>

namespace resources {

DecodedImage::DecodedImage(const std::vector<uint8_t>& encoded)
{
    // Empty input, or input too long for the library's 32-bit length, leaves the image empty.
    if (encoded.empty() || encoded.size() > UINT32_MAX)
        return;
    mirzel::ImageInfo info;
    uint32_t firstFrame = 0;
    uint32_t decoded = 0;
    mirzel::FrameResult frame;
    mirzel::Library::DecodeImageMemory(encoded.data(), static_cast<uint32_t>(encoded.size()), 0, 1, false, info,
                                       firstFrame, decoded, &frame, mirzel::PixelFormat::RGBA8);
    if (decoded == 0 || !frame.Pixels)
        return;
    m_Pixels = frame.Pixels;
    // A negative width becomes 0, which ImageLoader treats as no image.
    m_Width = info.Width > 0 ? static_cast<uint32_t>(info.Width) : 0;
    m_Height = info.Height;
    m_MipLevelCount = info.MipLevelCount;
    m_Format = static_cast<uint32_t>(info.Format);
}

DecodedImage::~DecodedImage()
{
    if (m_Pixels)
        mirzel::Library::FreeDecodedImage(m_Pixels);
}

} // namespace resources
