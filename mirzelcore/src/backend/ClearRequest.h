#pragma once

#include "stream/PayloadLayout.h"

#include <cstdint>

namespace mirzel {

// What to clear when a render target is bound. The default clears nothing.
struct ClearRequest {
    uint8_t ClearColor = 0;
    uint8_t ClearDepth = 0;
    uint8_t ClearStencil = 0;
    uint8_t StencilValue = 1;
    float Color[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // r, g, b, a
    float Depth = 1.0f;
};
MIRZEL_PAYLOAD_SIZE(ClearRequest, 24);
MIRZEL_PAYLOAD_OFFSET(ClearRequest, StencilValue, 3);
MIRZEL_PAYLOAD_OFFSET(ClearRequest, Color, 4);
MIRZEL_PAYLOAD_OFFSET(ClearRequest, Depth, 20);

} // namespace mirzel
