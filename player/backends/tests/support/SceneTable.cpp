#include "support/SceneTable.h"

namespace mirzel::testing {

SceneImage MakePatternImage(uint32_t width, uint32_t height, bool premultiplied)
{
    SceneImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4), premultiplied};
    const auto scaled = [&](uint32_t value, uint32_t alpha) {
        return uint8_t(premultiplied ? (value * alpha + 127) / 255 : value);
    };
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* t = &image.Texels[(size_t(y) * width + x) * 4];
            const bool dark = ((x / 4) + (y / 4)) % 2 == 0;
            const uint32_t alpha = x < width / 2 ? 255u : 160u;
            const uint32_t red = dark ? 230u : 20u;
            const uint32_t green = (y * 255u) / (height > 1 ? height - 1 : 1);
            const uint32_t blue = 255u - (x * 255u) / (width > 1 ? width - 1 : 1);
            t[0] = scaled(red, alpha);
            t[1] = scaled(green, alpha);
            t[2] = scaled(blue, alpha);
            t[3] = uint8_t(alpha);
        }
    }
    return image;
}

SceneShape AsCoverageShape(SceneShape shape)
{
    if (shape.Kind == SceneShapeKind::Image)
        shape.Kind = SceneShapeKind::Rect;
    shape.Color = SceneColor{1.0f, 1.0f, 1.0f, 1.0f};
    return shape;
}

} // namespace mirzel::testing
