#include "PageRecording.h"

#include <velmor/DemonstrationPage.h>

#include <mirzel/CommandBuffer.h>

namespace velmor::standin {
namespace {

mirzel::Color ToColor(page::PageColor color)
{
    mirzel::Color result;
    result.Alpha = color.A / 255.0f;
    result.Red = color.R / 255.0f;
    result.Green = color.G / 255.0f;
    result.Blue = color.B / 255.0f;
    return result;
}

mirzel::Paint Filled(page::PageColor color)
{
    mirzel::Paint paint;
    paint.PaintColor = ToColor(color);
    return paint;
}

mirzel::Rect Bounds(const page::Shape& shape)
{
    return {shape.X, shape.Y, 0.0f, shape.Width, shape.Height};
}

void RecordShape(mirzel::CommandBuffer& buffer, const page::Shape& shape, mirzel::Image image, uint32_t frameId)
{
    switch (shape.Kind) {
    case page::ShapeKind::Rectangle:
        buffer.FillRect(Bounds(shape), Filled(shape.Color));
        break;
    case page::ShapeKind::RoundedRectangle: {
        const mirzel::CornerRadii radii{shape.Radius, shape.Radius, shape.Radius, shape.Radius};
        buffer.FillRoundedRect(Bounds(shape), radii, Filled(shape.Color));
        break;
    }
    case page::ShapeKind::Circle: {
        const float radius = shape.Width / 2.0f;
        buffer.FillCircle({shape.X + radius, shape.Y + radius, 0.0f, radius}, Filled(shape.Color));
        break;
    }
    case page::ShapeKind::Image: {
        // Opacity 1 and a white tint: the image as it is.
        const mirzel::Rect source{0.0f, 0.0f, 0.0f, float(page::ImageSize), float(page::ImageSize)};
        buffer.DrawImage(image, source, Bounds(shape), Filled({255, 255, 255, 255}));
        break;
    }
    case page::ShapeKind::FrameSquare:
        buffer.FillRect(Bounds(shape), Filled(page::FrameSquareColor(frameId)));
        break;
    }
}

} // namespace

std::vector<uint8_t> MakePageImagePixels()
{
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t{page::ImageSize} * page::ImageSize * 4);
    for (uint32_t y = 0; y < page::ImageSize; ++y) {
        for (uint32_t x = 0; x < page::ImageSize; ++x) {
            const page::PageColor texel = page::ImageTexel(x, y);
            // Opaque texels are their own premultiplied form.
            pixels.insert(pixels.end(), {texel.R, texel.G, texel.B, texel.A});
        }
    }
    return pixels;
}

void RecordPageImageCreation(mirzel::CommandBuffer& buffer, mirzel::Image image, const std::vector<uint8_t>& pixels)
{
    mirzel::ImageDescription desc;
    desc.Width = page::ImageSize;
    desc.Height = page::ImageSize;
    desc.ContentWidth = page::ImageSize;
    desc.ContentHeight = page::ImageSize;
    desc.MipLevels = 1;
    // Borrowed pixels: the caller keeps them until the buffer is released.
    buffer.CreateImageWithData(image, desc, const_cast<uint8_t*>(pixels.data()), uint32_t(pixels.size()), false);
}

void RecordDemonstrationPage(mirzel::CommandBuffer& buffer, mirzel::Image image, uint32_t frameId)
{
    buffer.Clear(ToColor(page::Background), false);
    for (const page::Shape& shape : page::Shapes)
        RecordShape(buffer, shape, image, frameId);
    const page::Shape& clip = page::ClippingShape;
    buffer.ClipRoundedRect(Bounds(clip), mirzel::CornerRadii{clip.Radius, clip.Radius, clip.Radius, clip.Radius}, 0);
    RecordShape(buffer, page::ClippedShape, image, frameId);
    buffer.ResetClip();
}

} // namespace velmor::standin
