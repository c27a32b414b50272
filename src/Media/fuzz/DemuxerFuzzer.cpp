// libFuzzer target: one demultiplexer (MP4 or WebM, chosen at build time) fed
// the input in pieces whose sizes the input's first byte chooses, with seek
// callbacks for half of the inputs. Every byte handed to a callback is read,
// so that a frame pointing outside its buffer shows under AddressSanitizer.
//
// An input is one control byte, then the file. Control bits: 0-3 the piece
// size (1 << n bytes), 5 Reset at the end, 6 the whole file handed to
// ProcessHeaderBox as well, 7 seek callbacks set.
//
// Built by the preset `fuzz` and run by fuzz/run.sh with the others, from
// regressions/<container>/ and the seeds the fixture tests write (the clips
// make-fixtures.sh makes, behind a few control bytes).
#include <sondrel/Sondrel.h>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace velmor::media;

volatile uint8_t s_Sink;

void Touch(const uint8_t* data, uint64_t size)
{
    uint8_t sum = 0;
    for (uint64_t i = 0; i < size; ++i)
        sum = uint8_t(sum + data[i]);
    s_Sink = sum;
}

class Playback : public IDemuxerPlaybackCallbacks {
public:
    void OnDuration(IDemuxer*, const double* seconds) override { s_Sink = uint8_t(*seconds > 0); }
    void OnTrack(IDemuxer*, const IDemuxer::Track* track) override
    {
        if (track->CodecPrivate)
            Touch(track->CodecPrivate, track->CodecPrivateSize);
    }
    void OnFrames(IDemuxer*, const IDemuxer::Frame* frames, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            Touch(frames[i].Data, frames[i].Size);
            if (frames[i].AlphaData)
                Touch(frames[i].AlphaData, frames[i].AlphaSize);
        }
    }
    void OnParseError(IDemuxer*) override { }
};

class Seek : public IDemuxerSeekCallbacks {
public:
    void OnSeekEntries(IDemuxer*, const SeekEntry* entries, uint32_t count) override
    {
        Touch(reinterpret_cast<const uint8_t*>(entries), count * sizeof(SeekEntry));
    }
    void OnCuePoints(IDemuxer*, const CuePoint* cues, uint32_t count) override
    {
        Touch(reinterpret_cast<const uint8_t*>(cues), count * sizeof(CuePoint));
    }
    void OnUnindexedData(IDemuxer*) override { }
    void OnHeaderBox(IDemuxer*, const uint8_t* data, size_t size) override { Touch(data, size); }
};

void* HostMalloc(size_t size)
{
    return std::malloc(size);
}
void* HostRealloc(void* block, size_t size)
{
    return std::realloc(block, size);
}
void HostFree(void* block)
{
    std::free(block);
}
void HostLog(const char*) { }
void HostTask(SondrelTaskFunc task, void*, void* data, void*)
{
    task(data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized =
        (InitializeAllocatorAndLogger(&HostMalloc, &HostRealloc, &HostFree, &HostLog, &HostTask), true);
    (void)initialized;
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
#if defined(SONDREL_FUZZ_CONTAINER_MP4)
    IDemuxer* demuxer = CreateMP4Demuxer(nullptr);
#else
    IDemuxer* demuxer = CreateWebMDemuxer(nullptr);
#endif
    Playback playback;
    Seek seek;
    demuxer->SetPlaybackCallbacks(&playback);
    if (control & 0x80)
        demuxer->SetSeekCallbacks(&seek);
    const size_t piece = size_t(1) << (control & 15);
    for (size_t offset = 0; offset < size; offset += piece) {
        const size_t length = size - offset < piece ? size - offset : piece;
        // A copy per call: the demultiplexer must not keep the caller's bytes.
        auto* copy = static_cast<uint8_t*>(std::malloc(length));
        for (size_t i = 0; i < length; ++i)
            copy[i] = data[offset + i];
        demuxer->ProcessData(copy, length);
        std::free(copy);
    }
    if (control & 0x40)
        demuxer->ProcessHeaderBox(data, size);
    if (control & 0x20)
        demuxer->Reset();
    demuxer->Destroy();
    return 0;
}
