#pragma once

#include "execution/ExecutorTarget.h"

#include <cstdint>

namespace mirzel {

struct FillRectWithRepeatedShaderCommand;

// A rectangle covered with tiles of a paint object: the tiles of
// DrawRepeatedPattern, their texture coordinates in pattern units. A mask
// image that is not a render target of the scene draws nothing.
void ExecuteFillRectWithRepeatedShader(ExecutorTarget& target, const FillRectWithRepeatedShaderCommand& command);

} // namespace mirzel
