/*
 * Maps a channel count and sample width to an OpenAL buffer format by direct lookup in a fixed
 * table, after refusing shapes that IsPlayableShape rejects.
 */
#include "audio/OpenALFormats.h"

#include "audio/AudioSystem.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <cassert>

namespace audiosys {
namespace {

// Rows by channel count (1-8), columns by bytes per sample (1-4); 3-byte
// samples and 3 or 5 channels have no format. Values of the core and of the
// float32 and multichannel extensions.
constexpr uint32_t kFormats[8][4] = {
    {0x1100, 0x1101, 0, 0x10010},
    {0x1102, 0x1103, 0, 0x10011},
    {0, 0, 0, 0},
    {0x1204, 0x1205, 0, 0x1206},
    {0, 0, 0, 0},
    {0x120A, 0x120B, 0, 0x120C},
    {0x120D, 0x120E, 0, 0x120F},
    {0x1210, 0x1211, 0, 0x1212},
};

// Each nonzero entry is checked against the matching constant of the OpenAL headers, so a mistyped
// value stops the build.
static_assert(kFormats[0][0] == AL_FORMAT_MONO8 && kFormats[0][1] == AL_FORMAT_MONO16 &&
              kFormats[0][3] == AL_FORMAT_MONO_FLOAT32);
static_assert(kFormats[1][0] == AL_FORMAT_STEREO8 && kFormats[1][1] == AL_FORMAT_STEREO16 &&
              kFormats[1][3] == AL_FORMAT_STEREO_FLOAT32);
static_assert(kFormats[3][0] == AL_FORMAT_QUAD8 && kFormats[3][1] == AL_FORMAT_QUAD16 &&
              kFormats[3][3] == AL_FORMAT_QUAD32);
static_assert(kFormats[5][0] == AL_FORMAT_51CHN8 && kFormats[5][1] == AL_FORMAT_51CHN16 &&
              kFormats[5][3] == AL_FORMAT_51CHN32);
static_assert(kFormats[6][0] == AL_FORMAT_61CHN8 && kFormats[6][1] == AL_FORMAT_61CHN16 &&
              kFormats[6][3] == AL_FORMAT_61CHN32);
static_assert(kFormats[7][0] == AL_FORMAT_71CHN8 && kFormats[7][1] == AL_FORMAT_71CHN16 &&
              kFormats[7][3] == AL_FORMAT_71CHN32);

} // namespace

uint32_t OpenALFormatFor(uint32_t channels, uint32_t bytesPerSample)
{
    // The assert catches callers that skip the shape check in debug builds; the test below still
    // returns 0 when asserts are compiled out.
    assert(IsPlayableShape(channels, bytesPerSample));
    if (!IsPlayableShape(channels, bytesPerSample))
        return 0;
    // Both arguments count from one: 2 channels of 2 bytes read row 1, column 1.
    return kFormats[channels - 1][bytesPerSample - 1];
}

} // namespace audiosys
