#pragma once

#include "text/ColorPaintSink.h"

#include <mirzel/GeometryTypes.h>

namespace mirzel {

class InternalLayerBuilder;
struct LayerRecord;

// Where one colour glyph's paint walk draws: its atlas cell in the glyph's
// internal layer. Fills of "the clip" cover the clip paths' bounds within
// the cell; the clip paths themselves clip through the layer's stencil.
struct InternalLayerPaint {
    InternalLayerBuilder* Builder = nullptr;
    LayerRecord* Layer = nullptr;
    Rect Cell{};
    Rect ClipBounds{};
    // Clip records filed since the layer's last reset.
    bool ClipsFiled = false;

    // The sink whose context is an InternalLayerPaint.
    static const ColorPaintSink& Sink();
    // Leaves the layer unclipped for whatever is filed after this glyph.
    void Finish();
};

} // namespace mirzel
