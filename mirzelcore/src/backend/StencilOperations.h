#pragma once

#include <cstdint>

namespace mirzel {

// Stencil operations and comparisons as pipeline descriptions store them and
// the back ends read them; a comparison passes when the reference compares so
// with the stored value.
enum StencilOp : uint32_t {
    StencilKeep = 0,
    StencilZero = 1,
    StencilReplace = 2,
    StencilInvert = 3,
    StencilIncrementWrap = 6,
    StencilDecrementWrap = 7,
};
enum StencilComparison : uint32_t {
    StencilLess = 1,
    StencilEqual = 5,
    StencilNotEqual = 6,
    StencilAlways = 7,
};

} // namespace mirzel
