// The VPX, Vorbis and MP3 entry points of a build without the codec libraries
// (the Windows DLL): they make nothing, and say why once per decoder.
#include "HostFunctions.h"

#include <sondrel/Sondrel.h>

#include <atomic>

using namespace sondrel;
using velmor::media::IDecoder;

namespace {

IDecoder* Unavailable(std::atomic<bool>& logged, const char* line)
{
    if (HostReady() && !logged.exchange(true))
        HostLog(line);
    return nullptr;
}

std::atomic<bool> g_VPXLogged{ false };
std::atomic<bool> g_VorbisLogged{ false };
std::atomic<bool> g_MP3Logged{ false };

} // namespace

extern "C" {

SONDREL_API IDecoder* CreateVPXDecoder(const DecoderCreateInfo*)
{
    return Unavailable(g_VPXLogged, "VPX decoding is not supported on Windows yet");
}

SONDREL_API IDecoder* CreateVorbisDecoder(const DecoderCreateInfo*)
{
    return Unavailable(g_VorbisLogged, "Vorbis decoding is not supported on Windows yet");
}

SONDREL_API IDecoder* CreateMP3Decoder(const DecoderCreateInfo*)
{
    return Unavailable(g_MP3Logged, "MP3 decoding is not supported on Windows yet");
}
}
