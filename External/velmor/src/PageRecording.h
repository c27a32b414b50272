#pragma once

#include <mirzel/ImageNames.h>

#include <cstdint>
#include <vector>

namespace mirzel {
class CommandBuffer;
}

namespace velmor::standin {

// The demonstration page's generated image, premultiplied RGBA rows from the top.
std::vector<uint8_t> MakePageImagePixels();

// Records the demonstration page (velmor/DemonstrationPage.h) of frame
// `frameId` into `buffer`, drawing `image`, which holds MakePageImagePixels.
void RecordDemonstrationPage(mirzel::CommandBuffer& buffer, mirzel::Image image, uint32_t frameId);

// Records the creation of `image` from `pixels`, which must stay alive until
// the buffer is released.
void RecordPageImageCreation(mirzel::CommandBuffer& buffer, mirzel::Image image, const std::vector<uint8_t>& pixels);

} // namespace velmor::standin
