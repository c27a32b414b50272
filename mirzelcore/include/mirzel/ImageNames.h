#pragma once

#include <cstdint>

namespace mirzel {

inline constexpr uint32_t InvalidImageId = 0xFFFFFFFFu;

// Names of images and render surfaces; InvalidImageId means none.
struct Image {
    uint32_t Id = InvalidImageId;
};

struct Surface {
    uint32_t Id = InvalidImageId;
};

} // namespace mirzel
