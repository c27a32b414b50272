#pragma once

#include "text/ColorPaintSink.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

namespace mirzel {

class InternalLayerBuilder;

// Where one colour glyph's paint walk draws: its atlas cell in the glyph's
// internal layer. Fills of "the clip" cover the clip paths' bounds within
// the cell; the clip paths themselves clip through the layer's stencil.
// Groups are layers nested in the one they are drawn into, each covering
// the cell.
struct InternalLayerPaint {
    // Groups open at once; the walk's depth limit keeps below it.
    static constexpr uint32_t MaxGroups = 160;

    struct Group {
        uint32_t Layer;
        Rect ClipBounds;
        bool ClipsFiled;
    };

    InternalLayerBuilder* Builder = nullptr;
    uint32_t Layer = 0; // the builder's index of the layer drawn into
    Rect Cell{};
    Rect ClipBounds{};
    // Clip records filed since the layer's last reset.
    bool ClipsFiled = false;
    // The layers the open groups are drawn into, innermost last.
    Group Parents[MaxGroups];
    uint32_t OpenGroups = 0;
    // Groups that could not be made, drawn into their parents; every group
    // opened after one is.
    uint32_t InlineGroups = 0;

    // The sink whose context is an InternalLayerPaint.
    static const ColorPaintSink& Sink();
    // Leaves the layer unclipped for whatever is filed after this glyph.
    void Finish();
};

} // namespace mirzel
