/*
 * Turns SceneShape and SceneImage descriptions into public CommandBuffer calls. RecordSceneImages
 * must run first: it records each image's creation and returns the names in the same order, and
 * RecordShape looks them up by ImageIndex. RecordShape wraps one drawing call in the shape's
 * transform when that transform is not the default, and afterwards resets it to the default.
 */
#include "support/RecordedScene.h"

#include <mirzel/RenderingLibrary.h>

#include <cstring>

namespace mirzel::testing {
namespace {

// The image flag that marks texels as premultiplied.
constexpr uint32_t PremultipliedAlpha = 4;

bool IsIdentity(const Matrix4& matrix)
{
    // A byte comparison with a default-constructed Matrix4; any bit difference counts as
    // transformed, including -0.0 against 0.0.
    return std::memcmp(matrix.M, Matrix4{}.M, sizeof(matrix.M)) == 0;
}

Paint ShapePaint(const SceneShape& shape)
{
    Paint paint;
    paint.PaintColor.Alpha = shape.Color.Alpha;
    paint.PaintColor.Red = shape.Color.Red;
    paint.PaintColor.Green = shape.Color.Green;
    paint.PaintColor.Blue = shape.Color.Blue;
    paint.StrokeWidth = shape.StrokeWidth;
    paint.ImageSampling = shape.Smooth ? 0 : 1; // 0 samples bilinearly
    return paint;
}

} // namespace

std::vector<Image> RecordSceneImages(CommandBuffer& buffer, const std::vector<SceneImage>& images)
{
    std::vector<Image> names;
    for (const SceneImage& image : images) {
        ImageDescription desc;
        desc.Width = desc.ContentWidth = image.Width;
        desc.Height = desc.ContentHeight = image.Height;
        desc.MipLevels = 1;
        // Without the flag, the texels are taken as not premultiplied.
        desc.Usage = image.Premultiplied ? PremultipliedAlpha : 0;
        const Image name = Library::GetImageName();
        // The const_cast only matches the call's non-const parameter.
        buffer.CreateImageWithData(name, desc, const_cast<uint8_t*>(image.Texels.data()), uint32_t(image.Texels.size()),
                                   false);
        names.push_back(name);
    }
    return names;
}

void RecordShape(CommandBuffer& buffer, const SceneShape& shape, const std::vector<Image>& imageNames)
{
    const bool transformed = !IsIdentity(shape.Transform);
    if (transformed)
        buffer.SetTransform(shape.Transform);
    const Paint paint = ShapePaint(shape);
    const Rect& b = shape.Bounds;
    switch (shape.Kind) {
    case SceneShapeKind::Rect:
        buffer.FillRect(b, paint);
        break;
    case SceneShapeKind::RoundedRect:
        buffer.FillRoundedRect(b, shape.Radii, paint);
        break;
    case SceneShapeKind::StrokedRoundedRect:
        buffer.StrokeRoundedRect(b, shape.Radii, paint);
        break;
    case SceneShapeKind::Circle:
        // The circle is built from fields of the same Bounds rectangle the other shapes use.
        buffer.FillCircle(Circle{b.X, b.Y, b.Z, b.Width}, paint);
        break;
    case SceneShapeKind::Ellipse:
        buffer.FillEllipse(b, paint);
        break;
    case SceneShapeKind::Quad: {
        Quad quad;
        for (int k = 0; k < 4; ++k)
            quad.Points[k] = Point3{shape.Corners[k].X, shape.Corners[k].Y, 0.0f};
        buffer.FillQuad(quad, paint, shape.EdgeFlags);
        break;
    }
    case SceneShapeKind::Image:
        // An image index beyond the recorded names draws nothing.
        if (shape.ImageIndex < imageNames.size())
            buffer.DrawImage(imageNames[shape.ImageIndex], shape.Source, b, paint);
        break;
    }
    // Resets to the default matrix so the next shape starts untransformed; shapes with no
    // transform leave the current one untouched.
    if (transformed)
        buffer.SetTransform(Matrix4{});
}

} // namespace mirzel::testing
