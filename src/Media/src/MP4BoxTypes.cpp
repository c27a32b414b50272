/*
 * Maps a box's four type bytes to its MP4Box value by a linear search that starts at index 1, so
 * the Unknown row is never matched, and renders type bytes printably for log lines.
 */
#include "MP4BoxTypes.h"

#include <cstring>

namespace sondrel {

MP4Box ClassifyMP4Box(const uint8_t* type)
{
    for (uint32_t index = 1; index < uint32_t(MP4Box::Count); ++index) {
        if (std::memcmp(type, MP4BoxTypeTable[index], 4) == 0)
            return MP4Box(index);
    }
    return MP4Box::Unknown;
}

MP4BoxName NameOfMP4Box(const uint8_t* type)
{
    MP4BoxName name{};
    for (int i = 0; i < 4; ++i)
        name.Text[i] = (type[i] >= 0x20 && type[i] < 0x7F) ? char(type[i]) : '?';
    return name;
}

} // namespace sondrel
