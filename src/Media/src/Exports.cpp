// The plug-in's C entry points.
#include "CodecAllocators.h"
#include "H264Decoder.h"
#include "HostFunctions.h"
#include "MP3Decoder.h"
#include "MP4Demuxer.h"
#include "VPXDecoder.h"
#include "VorbisDecoder.h"
#include "WebMDemuxer.h"

#include <sondrel/Sondrel.h>

using namespace sondrel;
using velmor::media::IDecoder;
using velmor::media::IDemuxer;

extern "C" {

SONDREL_API void InitializeAllocatorAndLogger(SondrelMallocFunc mallocFunc, SondrelReallocFunc reallocFunc,
                                              SondrelFreeFunc freeFunc, SondrelLogFunc logFunc,
                                              SondrelCreateTaskFunc createTaskFunc)
{
    // The host table is filled before the hooks are installed; the hooks read it on each call, so
    // calling this again only replaces the table.
    SetHostFunctions({ mallocFunc, reallocFunc, freeFunc, logFunc, createTaskFunc });
    InstallCodecAllocators();
}

SONDREL_API IDecoder* CreateH264Decoder(const DecoderCreateInfo* info)
{
    if (!HostReady())
        return nullptr;
    // A probe returns the sentinel pointer 1, not an object, so a caller must never call through
    // it or delete it.
    if (info && info->UserData == 1)
        return velmor::media::H264Decoder::Probe() ? reinterpret_cast<IDecoder*>(uintptr_t(1)) : nullptr;
    // Outside a probe the info is ignored, and the library is opened by its default name.
    return velmor::media::H264Decoder::Create(velmor::media::H264Decoder::DefaultLibraryName());
}

SONDREL_API IDecoder* CreateVPXDecoder(const DecoderCreateInfo* info)
{
    // VPX reads Version and Threads from info, so a null info gives null.
    if (!HostReady() || !info)
        return nullptr;
    return velmor::media::VPXDecoder::Create(*info);
}

SONDREL_API IDecoder* CreateVorbisDecoder(const DecoderCreateInfo* info)
{
    if (!HostReady())
        return nullptr;
    return velmor::media::VorbisDecoder::Create(info ? info->UserData : 0);
}

SONDREL_API IDecoder* CreateMP3Decoder(const DecoderCreateInfo* info)
{
    if (!HostReady())
        return nullptr;
    return velmor::media::MP3Decoder::Create(info ? info->UserData : 0);
}

SONDREL_API IDemuxer* CreateMP4Demuxer(const DecoderCreateInfo*)
{
    if (!HostReady())
        return nullptr;
    // MP4 takes nothing from info.
    return HostNew<velmor::media::MP4Demuxer>();
}

SONDREL_API IDemuxer* CreateWebMDemuxer(const DecoderCreateInfo*)
{
    if (!HostReady())
        return nullptr;
    velmor::media::WebMDemuxer* demuxer = HostNew<velmor::media::WebMDemuxer>();
    // A demuxer that was built but reports itself not valid is freed with HostDelete, the pair of
    // HostNew, and the caller gets null.
    if (demuxer && !demuxer->Valid()) {
        HostDelete(demuxer);
        return nullptr;
    }
    return demuxer;
}
}
