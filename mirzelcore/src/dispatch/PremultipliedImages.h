#pragma once

#include "memory/MemorySources.h"
#include "resources/TextureManager.h"

#include <mirzel/GeometryTypes.h>

#include <pyq/InlineVector.h>

#include <cstdint>

namespace mirzel {

struct ExecutorTarget;
struct SublayerRouting;

// A premultiplied copy of an image: the image's content sits at `Region`'s
// origin in `Copy`'s texture.
struct PremultipliedImage {
    int32_t ImageId = -1;
    TextureRecord Copy{};
    Rect Region{};
};

// The copies a render context made, by image id; kept until the context's
// lists are reset, so an image shown twice is copied once.
using PremultipliedImageCache = pyq::InlineVector<PremultipliedImage, 2, LibraryMemory>;

// Replaces `texture` with a premultiplied copy of the image `imageId` (made
// now, or found in the routing's cache) and moves `source` into the copy.
// False (nothing changed) when no scratch region can be had, or when a new
// copy has no `source` to move (reported).
bool PremultiplyUserImageForSimpleLayer(ExecutorTarget& target, const SublayerRouting& routing, int32_t imageId,
                                        int32_t paintKind, TextureRecord& texture, Rect* source);

} // namespace mirzel
