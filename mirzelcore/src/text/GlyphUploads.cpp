/*
 * Frees each pixel block the list owns when the list is destroyed.
 */
#include "text/GlyphUploads.h"

namespace mirzel {

GlyphImageUploadList::~GlyphImageUploadList()
{
    for (uint8_t* block : Blocks)
        FreeGlyphPixels(block);
}

} // namespace mirzel
