#include "StbReferenceDecoding.h"

#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace mirzel::bench {

int64_t DecodeWithStb(const uint8_t* data, size_t size)
{
    // stb leaves the fields for callback input unset when reading from
    // memory.
    stbi__context context{};
    stbi__start_mem(&context, data, int(size));
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi__load_and_postprocess_8bit(&context, &width, &height, &channels, 4);
    if (!pixels)
        return -1;
    const int64_t first = pixels[0];
    stbi_image_free(pixels);
    return first;
}

} // namespace mirzel::bench
