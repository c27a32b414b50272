/*
 * Decodes an in-memory encoded image with stb_image into a packed 8-bit pixel vector with the
 * requested channel count, returning an empty vector when decoding fails and freeing stb's own
 * buffer after copying it.
 */
#include "ReferenceStbDecoder.h"

#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace mirzel::testing {

std::vector<uint8_t> DecodeWithStb(const std::vector<uint8_t>& encoded, int channels)
{
    int width = 0, height = 0, fileChannels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(encoded.data(), int(encoded.size()), &width, &height, &fileChannels, channels);
    if (!pixels)
        return {};
    std::vector<uint8_t> copy(pixels, pixels + size_t(width) * size_t(height) * size_t(channels));
    stbi_image_free(pixels);
    return copy;
}

} // namespace mirzel::testing
