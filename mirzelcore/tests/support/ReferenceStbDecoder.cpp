/*
 * Decodes an in-memory image through stb_image's internal context routines and returns an owned
 * copy of its 8-bit pixels, freeing stb's buffer before returning.
 */
#include "ReferenceStbDecoder.h"

#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace mirzel::testing {

std::vector<uint8_t> DecodeWithStb(const std::vector<uint8_t>& encoded, int channels)
{
    // stb leaves the fields for callback input unset when reading from
    // memory.
    stbi__context context{};
    stbi__start_mem(&context, encoded.data(), int(encoded.size()));
    int width = 0, height = 0, fileChannels = 0;
    stbi_uc* pixels = stbi__load_and_postprocess_8bit(&context, &width, &height, &fileChannels, channels);
    if (!pixels)
        return {};
    // The copy is sized with the requested channel count rather than fileChannels, and each factor
    // is widened to size_t before multiplying so large images cannot overflow int.
    std::vector<uint8_t> copy(pixels, pixels + size_t(width) * size_t(height) * size_t(channels));
    stbi_image_free(pixels);
    return copy;
}

} // namespace mirzel::testing
