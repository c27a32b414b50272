#pragma once

#include <cstdint>

namespace mirzel {

// Steps of the frame pipeline whose work arrives with later parts of the
// library. Each is reported once per processing call ("<what> is not
// supported yet!", error level) where it would act, and skipped cleanly.
enum SceneGap : uint32_t {
    GapClipMasks = 1u << 3,
    GapPathAtlas = 1u << 5,
};

// For a result that names the frame's pixel format: whether colours are
// converted to linear space. The start-up colour mode decides first.
bool IsLinearColorTarget(uint32_t pixelFormat);

} // namespace mirzel
