#pragma once

#include <sondrel/MediaInterfaces.h>

#include <cstddef>
#include <cstdint>

// The plug-in's C entry points. Call InitializeAllocatorAndLogger once, with
// all five functions, before any factory; a factory called before that (or
// when the host allocator fails) returns null.
extern "C" {

typedef void* (*SondrelMallocFunc)(size_t size);
typedef void* (*SondrelReallocFunc)(void* block, size_t size);
typedef void (*SondrelFreeFunc)(void* block);
typedef void (*SondrelLogFunc)(const char* line);
typedef void (*SondrelTaskFunc)(void* taskData);
// Queues task(taskData) on an engine thread. Tasks with the same non-null
// owner must run one at a time, in creation order; null-owner tasks may run
// side by side and must run even while other tasks wait for them.
typedef void (*SondrelCreateTaskFunc)(SondrelTaskFunc task, void* owner, void* taskData, void* userData);

struct DecoderCreateInfo {
    int32_t Version;    // VPX: 8 or 9
    int32_t Threads;    // VPX only
    uintptr_t UserData; // passed back to createTaskFunc; H.264: 1 asks for a probe
};

static_assert(sizeof(DecoderCreateInfo) == 16 && offsetof(DecoderCreateInfo, Threads) == 4 &&
              offsetof(DecoderCreateInfo, UserData) == 8);

SONDREL_API void InitializeAllocatorAndLogger(SondrelMallocFunc mallocFunc, SondrelReallocFunc reallocFunc,
                                              SondrelFreeFunc freeFunc, SondrelLogFunc logFunc,
                                              SondrelCreateTaskFunc createTaskFunc);
// A probe (UserData 1) returns the value 1 in place of a decoder when the
// OpenH264 library loads, null otherwise.
SONDREL_API velmor::media::IDecoder* CreateH264Decoder(const DecoderCreateInfo* info);
SONDREL_API velmor::media::IDecoder* CreateVPXDecoder(const DecoderCreateInfo* info);
SONDREL_API velmor::media::IDecoder* CreateVorbisDecoder(const DecoderCreateInfo* info);
SONDREL_API velmor::media::IDecoder* CreateMP3Decoder(const DecoderCreateInfo* info);
SONDREL_API velmor::media::IDemuxer* CreateMP4Demuxer(const DecoderCreateInfo* info);
SONDREL_API velmor::media::IDemuxer* CreateWebMDemuxer(const DecoderCreateInfo* info);
}
