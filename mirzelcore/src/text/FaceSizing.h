#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

namespace mirzel {

// Sizes the face to `size` pixels unless it already has that size: sizing
// it again, even to the size it has, recomputes every metric, which cost as
// much as loading a small glyph when it ran once per glyph.
inline void SizeFace(FT_Face face, FT_UInt size)
{
    if (face->size) {
        const FT_Size_Metrics& metrics = face->size->metrics;
        const FT_Fixed scale = FT_DivFix(FT_Long(size) * 64, face->units_per_EM);
        if (metrics.x_ppem == size && metrics.y_ppem == size && metrics.x_scale == scale && metrics.y_scale == scale)
            return;
    }
    FT_Set_Pixel_Sizes(face, 0, size);
}

} // namespace mirzel
