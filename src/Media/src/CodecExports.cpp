// The entry points of the decoders over Debian's codec libraries.
#include "HostFunctions.h"
#include "MP3Decoder.h"
#include "VPXDecoder.h"
#include "VorbisDecoder.h"

#include <sondrel/Sondrel.h>

using namespace sondrel;
using velmor::media::IDecoder;

extern "C" {

SONDREL_API IDecoder* CreateVPXDecoder(const DecoderCreateInfo* info)
{
    // VPX reads Version and Threads from info, so a null info yields null instead of a decoder.
    if (!HostReady() || !info)
        return nullptr;
    return velmor::media::VPXDecoder::Create(*info);
}

SONDREL_API IDecoder* CreateVorbisDecoder(const DecoderCreateInfo* info)
{
    if (!HostReady())
        return nullptr;
    // Vorbis and MP3 accept a null info and then pass 0 as the user data.
    return velmor::media::VorbisDecoder::Create(info ? info->UserData : 0);
}

SONDREL_API IDecoder* CreateMP3Decoder(const DecoderCreateInfo* info)
{
    if (!HostReady())
        return nullptr;
    return velmor::media::MP3Decoder::Create(info ? info->UserData : 0);
}
}
