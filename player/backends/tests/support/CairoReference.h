#pragma once

#include "support/RgbaImage.h"
#include "support/SceneTable.h"

#include <string>
#include <vector>

namespace mirzel::testing {

// Draws the shapes in order, source over, onto a transparent premultiplied
// ARGB32 surface of width x height and returns it as RGBA8.
RgbaImage DrawWithCairo(const std::vector<SceneShape>& shapes, const std::vector<SceneImage>& images, uint32_t width,
                        uint32_t height);

// For looking at a failed comparison; false when the file cannot be written.
bool WritePng(const RgbaImage& image, const std::string& path);

} // namespace mirzel::testing
