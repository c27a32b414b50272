// The plug-in's C entry points; the VPX, Vorbis and MP3 factories are in
// CodecExports.cpp.
#include "H264Decoder.h"
#include "HostFunctions.h"
#include "MP4Demuxer.h"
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
    SetHostFunctions({ mallocFunc, reallocFunc, freeFunc, logFunc, createTaskFunc });
}

SONDREL_API IDecoder* CreateH264Decoder(const DecoderCreateInfo* info)
{
    if (!HostReady())
        return nullptr;
    if (info && info->UserData == 1)
        return velmor::media::H264Decoder::Probe() ? reinterpret_cast<IDecoder*>(uintptr_t(1)) : nullptr;
    return velmor::media::H264Decoder::Create(velmor::media::H264Decoder::DefaultLibraryName());
}

SONDREL_API IDemuxer* CreateMP4Demuxer(const DecoderCreateInfo*)
{
    if (!HostReady())
        return nullptr;
    return HostNew<velmor::media::MP4Demuxer>();
}

SONDREL_API IDemuxer* CreateWebMDemuxer(const DecoderCreateInfo*)
{
    if (!HostReady())
        return nullptr;
    velmor::media::WebMDemuxer* demuxer = HostNew<velmor::media::WebMDemuxer>();
    if (demuxer && !demuxer->Valid()) {
        HostDelete(demuxer);
        return nullptr;
    }
    return demuxer;
}
}
