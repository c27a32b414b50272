#pragma once

#include "support/SceneTable.h"

#include <mirzel/CommandBuffer.h>

#include <vector>

namespace mirzel::testing {

// Records the creation of the scene's images (RGBA8, one level, their texels
// kept by the caller until the buffer is released) and returns their names.
std::vector<Image> RecordSceneImages(CommandBuffer& buffer, const std::vector<SceneImage>& images);

// Records one shape through the public drawing calls, inside its transform.
void RecordShape(CommandBuffer& buffer, const SceneShape& shape, const std::vector<Image>& imageNames);

} // namespace mirzel::testing
