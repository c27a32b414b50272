/*
 * Turns the fixed demonstration page into rendering-library commands. Page colours become 0..1
 * floats, and shapes become rects, circles and rounded rects with flat paints. Resources made
 * once, namely the image pixels, the shadow surface and the gradient and blend-mode shaders, come
 * in through PageResources, and the per-frame recording only draws with them. The shadow is
 * recorded into its own surface's buffer by RecordShadow before the page buffer draws that
 * surface. The page is recorded in a fixed order, so later commands are drawn over earlier ones.
 */
#include "PageRecording.h"

#include <velmor/DemonstrationPage.h>

#include <mirzel/CommandBuffer.h>
#include <mirzel/Path.h>
#include <mirzel/Shader.h>
#include <mirzel/ShaderManager.h>

#include <cstring>
#include <iterator>

namespace velmor::standin {
namespace {

// Each 0..255 channel is divided by 255, so 128 becomes about 0.502 and 255 becomes 1.
mirzel::Color ToColor(page::PageColor color)
{
    mirzel::Color result;
    result.Alpha = color.A / 255.0f;
    result.Red = color.R / 255.0f;
    result.Green = color.G / 255.0f;
    result.Blue = color.B / 255.0f;
    return result;
}

// Only the colour is set; every other paint field keeps its default.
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

// The image is used only by Image shapes, and the frame id only by FrameSquare. A kind missing
// from the switch records nothing.
void RecordShape(mirzel::CommandBuffer& buffer, const page::Shape& shape, mirzel::Image image, uint32_t frameId)
{
    switch (shape.Kind) {
    case page::ShapeKind::Rectangle:
        buffer.FillRect(Bounds(shape), Filled(shape.Color));
        break;
    case page::ShapeKind::RoundedRectangle: {
        // All four corners share the shape's one radius.
        const mirzel::CornerRadii radii{shape.Radius, shape.Radius, shape.Radius, shape.Radius};
        buffer.FillRoundedRect(Bounds(shape), radii, Filled(shape.Color));
        break;
    }
    case page::ShapeKind::Circle: {
        // The width is the diameter and the height is ignored: X 10 and width 40 give centre 30
        // and radius 20.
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
        // The colour comes from the frame id, so this square changes from frame to frame.
        buffer.FillRect(Bounds(shape), Filled(page::FrameSquareColor(frameId)));
        break;
    }
}

mirzel::Vec2 ToVec(page::PagePoint point)
{
    return {point.X, point.Y};
}

// Paths are made each frame: the buffer copies their geometry and the
// library's tessellation cache finds equal paths again.
void RecordPaths(mirzel::CommandBuffer& buffer)
{
    // Each figure is created, recorded and released on its own, so a failed Create skips only that
    // figure.
    if (mirzel::Path* holed = mirzel::Path::Create()) {
        const page::Shape& square = page::HoledSquare;
        holed->Rect(Bounds(square));
        const float inset = page::HoleInset;
        // The inner rect is inset on every side, so it is twice the inset narrower: width 100 with
        // inset 20 gives 60, starting 20 in.
        holed->Rect({square.X + inset, square.Y + inset, 0.0f, square.Width - 2 * inset, square.Height - 2 * inset});
        buffer.FillPath(holed, Filled(square.Color)); // even-odd: the inner square is a hole
        holed->Release();
    }
    if (mirzel::Path* joined = mirzel::Path::Create()) {
        // The first point starts the line, and every later point joins the previous one.
        joined->MoveTo(ToVec(page::JoinedStroke[0]));
        for (size_t i = 1; i < std::size(page::JoinedStroke); ++i)
            joined->LineTo(ToVec(page::JoinedStroke[i]));
        mirzel::Paint paint = Filled(page::JoinedStrokeColor);
        paint.StrokeWidth = page::JoinedStrokeWidth;
        paint.LineJoin = 2; // round
        buffer.StrokePath(joined, paint, nullptr);
        joined->Release();
    }
    if (mirzel::Path* dashed = mirzel::Path::Create()) {
        dashed->MoveTo(ToVec(page::DashedLine[0]));
        dashed->LineTo(ToVec(page::DashedLine[1]));
        mirzel::Paint paint = Filled(page::DashedLineColor);
        paint.StrokeWidth = page::DashedLineWidth;
        // The pattern is the length drawn, then the length skipped. The count is 2 and the phase
        // starts at 0.
        const float pattern[2] = {page::DashOn, page::DashOff};
        const mirzel::DashDescription dash{pattern, 2, 0.0f};
        buffer.StrokePath(dashed, paint, &dash);
        dashed->Release();
    }
}

// An outline with zero alpha means no outline, and the plain run is drawn. Otherwise DrawText gets
// the outline colour, with StrokeWidth as the outline's width.
void RecordTextLine(mirzel::CommandBuffer& buffer, const page::TextLine& line, int32_t typeface)
{
    mirzel::Paint paint = Filled(line.Color);
    paint.TextSize = line.Size;
    paint.TextValue = typeface;
    const mirzel::Point3 pen{line.PenX, line.PenY, 0.0f};
    // The text must end in a NUL for strlen.
    const auto length = uint32_t(std::strlen(line.Text));
    if (line.Outline.A == 0) {
        buffer.DrawTextRun(line.Text, length, pen, nullptr, paint);
        return;
    }
    paint.StrokeWidth = line.OutlineWidth;
    buffer.DrawText(line.Text, length, pen, nullptr, ToColor(line.Outline), paint);
}

void RecordSublayer(mirzel::CommandBuffer& buffer, mirzel::Shader* blendMode)
{
    // The backdrop is drawn even when the blend mode is null or the sublayer cannot begin. Only
    // the blended shapes are skipped.
    RecordShape(buffer, page::SublayerBackdrop, {}, 0);
    if (!blendMode)
        return;
    mirzel::SublayerDesc desc;
    desc.PaintColor = ToColor({255, 255, 255, 255});
    // White at SublayerOpacity: the whole sublayer is blended at that opacity.
    desc.PaintColor.Alpha = page::SublayerOpacity;
    mirzel::CommandBuffer* child = buffer.BeginSublayer(256, desc, &blendMode, 1, false);
    if (!child)
        return;
    for (const page::Shape& shape : page::SublayerShapes)
        RecordShape(*child, shape, {}, 0);
    child->EndSublayer();
}

} // namespace

// Rows run top to bottom with four bytes per texel, so the size is ImageSize squared times 4
// (ImageSize 64 gives 16384 bytes). The reserve means the vector never reallocates.
std::vector<uint8_t> MakePageImagePixels()
{
    std::vector<uint8_t> pixels;
    // ImageSize is widened to size_t first, so the product is computed in size_t.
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

// One mip level, with the content size equal to the full image size.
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

void RecordDemonstrationPage(mirzel::CommandBuffer& buffer, const PageResources& resources, uint32_t frameId)
{
    // Clearing first hides the previous frame's content.
    buffer.Clear(ToColor(page::Background), false);
    for (const page::Shape& shape : page::Shapes)
        RecordShape(buffer, shape, resources.Image, frameId);
    const page::Shape& clip = page::ClippingShape;
    // The clip covers only ClippedShape. Without ResetClip, everything recorded after it would be
    // clipped too.
    buffer.ClipRoundedRect(Bounds(clip), mirzel::CornerRadii{clip.Radius, clip.Radius, clip.Radius, clip.Radius}, 0);
    RecordShape(buffer, page::ClippedShape, resources.Image, frameId);
    buffer.ResetClip();
    if (resources.Gradient)
        buffer.FillRect(Bounds(page::GradientShape), Filled({255, 255, 255, 255}), resources.Gradient);
    // The blurred shadow as it is, then the card over it.
    const page::Shape& area = page::ShadowArea;
    // The source is the whole shadow surface, which is ShadowArea's size, drawn 1:1 at
    // ShadowArea's bounds.
    const mirzel::Rect whole{0.0f, 0.0f, 0.0f, area.Width, area.Height};
    buffer.DrawSurface(resources.Shadow, whole, Bounds(area), Filled({255, 255, 255, 255}));
    RecordShape(buffer, page::CardShape, resources.Image, frameId);
    RecordPaths(buffer);
    // A negative typeface id means the font was not registered, so no text is recorded.
    if (resources.Typeface >= 0) {
        for (const page::TextLine& line : page::TextLines)
            RecordTextLine(buffer, line, resources.Typeface);
    }
    if (resources.ColorTypeface >= 0) {
        mirzel::Paint paint = Filled({255, 255, 255, 255});
        paint.TextSize = page::ColorGlyphSize;
        paint.TextValue = resources.ColorTypeface;
        const mirzel::Point3 pen{page::ColorGlyphPen.X, page::ColorGlyphPen.Y, 0.0f};
        buffer.DrawTextRun(page::ColorGlyphText, uint32_t(std::strlen(page::ColorGlyphText)), pen, nullptr, paint);
    }
    // Recorded last, so the sublayer lies over everything else on the page.
    RecordSublayer(buffer, resources.BlendMode);
}

mirzel::Shader* MakePageGradient(mirzel::ShaderManager& manager)
{
    const page::Shape& shape = page::GradientShape;
    // A horizontal gradient along the shape's top edge, from its left side to its right.
    const mirzel::Vec2 points[2] = {{shape.X, shape.Y}, {shape.X + shape.Width, shape.Y}};
    const page::PageColor a = page::GradientStart;
    const page::PageColor b = page::GradientEnd;
    // Stops are alpha, blue, green, red.
    const float colors[8] = {a.A / 255.0f, a.B / 255.0f, a.G / 255.0f, a.R / 255.0f,
                             b.A / 255.0f, b.B / 255.0f, b.G / 255.0f, b.R / 255.0f};
    // The start colour sits at the left edge and the end colour at the right edge.
    const float offsets[2] = {0.0f, 1.0f};
    mirzel::GradientDescription desc;
    desc.Colors = colors;
    desc.Offsets = offsets;
    desc.StopCount = 2;
    return manager.CreateLinearGradient(points, desc);
}

mirzel::Shader* MakePageBlendMode(mirzel::ShaderManager& manager)
{
    return manager.CreateBlendModeShader(page::SublayerMode);
}

void RecordShadowCreation(mirzel::CommandBuffer& buffer, mirzel::Surface shadow)
{
    const page::Shape& area = page::ShadowArea;
    // The surface takes ShadowArea's size converted to whole pixels, so a width of 120.7 becomes
    // 120.
    buffer.CreateSurface(shadow, mirzel::SurfaceSize{uint32_t(area.Width), uint32_t(area.Height), 1}, false);
}

// Recorded into the shadow surface's own buffer, which must already be created by
// RecordShadowCreation.
void RecordShadow(mirzel::CommandBuffer& buffer)
{
    mirzel::Color transparent;
    transparent.Alpha = 0.0f;
    // Clearing to transparent leaves only the blurred card visible where the page draws the
    // surface.
    buffer.Clear(transparent, false);
    const page::Shape& card = page::CardShape;
    // A card-sized rounded rect, placed margin plus offset in from the surface's corner. The blur
    // is recorded after it, over what the buffer holds.
    const mirzel::Rect shadow{page::ShadowMargin + page::ShadowOffset, page::ShadowMargin + page::ShadowOffset, 0.0f,
                              card.Width, card.Height};
    const mirzel::CornerRadii radii{card.Radius, card.Radius, card.Radius, card.Radius};
    buffer.FillRoundedRect(shadow, radii, Filled(page::ShadowColor));
    buffer.ApplyBlurEffect(page::ShadowBlur);
}

} // namespace velmor::standin
