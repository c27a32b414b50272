// The media plug-in: demultiplexing rate on large synthetic files (per MB, so
// that sizes from 5 to 50 MB should read flat) against bare libwebm, and
// decode rate of each codec against libavcodec on the same packets, one
// thread each. The decode clips come from src/Media/tests/make-fixtures.sh.
#include <sondrel/Sondrel.h>

#include <benchmark/benchmark.h>
#include <webm/reader.h>
#include <webm/callback.h>
#include <webm/webm_parser.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace velmor::media;
using Bytes = std::vector<uint8_t>;

// The host's allocation hooks, handed to the plug-in by Host, go straight to the C runtime's heap.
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
// Log messages are dropped.
void HostLog(const char*) { }
// One thread: every task runs at once on the caller's thread.
void HostTask(SondrelTaskFunc task, void*, void* data, void*)
{
    // The task runs to completion before HostTask returns; the other two pointers are ignored.
    task(data);
}

struct Host {
    // A function-local static Host in Demux and in ClipPackets installs these hooks the first time
    // either function is reached, before any demuxer is created there.
    Host() { InitializeAllocatorAndLogger(&HostMalloc, &HostRealloc, &HostFree, &HostLog, &HostTask); }
};

void Put(Bytes& out, uint64_t value, int bytes)
{
    // Writes big-endian: the low `bytes` bytes of value, most significant first, so Put(out,
    // 0x1234, 2) appends 0x12 then 0x34.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

Bytes Box(const char* type, const Bytes& payload)
{
    // The size written first counts its own 8-byte header, so a 4-byte payload gives 12, written
    // as 00 00 00 0C, followed by the four type characters.
    Bytes out(payload.size() + 8);
    const uint64_t size = out.size();
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = uint8_t(size >> (24 - 8 * i));
    std::memcpy(out.data() + 4, type, 4);
    if (!payload.empty())
        std::memcpy(out.data() + 8, payload.data(), payload.size());
    return out;
}

Bytes FullBox(const char* type, const Bytes& payload)
{
    // Four zero bytes go ahead of the payload, which is then boxed as usual.
    Bytes body(4, 0);
    body.insert(body.end(), payload.begin(), payload.end());
    return Box(type, body);
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes U32s(std::initializer_list<uint64_t> values)
{
    Bytes out;
    for (uint64_t value : values)
        Put(out, value, 4);
    return out;
}

constexpr size_t kSampleBytes = 50000;

// A faststart movie of one H.264 track: samples of one NAL unit each.
const Bytes& SyntheticMP4(size_t megabytes)
{
    static std::map<size_t, Bytes> files;
    // files[megabytes] creates an empty entry on first use, and an empty file means it has not
    // been built yet. std::map keeps the reference valid as other sizes are added.
    Bytes& file = files[megabytes];
    if (!file.empty())
        return file;
    // One sample per kSampleBytes, so 5 MB gives 5,000,000 / 50,000 = 100 samples.
    const size_t samples = megabytes * 1000000 / kSampleBytes;
    // Builds the movie header with sample offsets starting at firstOffset; every field has a fixed
    // width, so its size does not depend on the offsets.
    auto moov = [&](uint32_t firstOffset) {
        // The size table holds a sample size of 0, then the count, then each sample's own size;
        // the offset table holds the count, then one 32-bit offset per sample.
        Bytes stsz = U32s({ 0, samples });
        Bytes stco = U32s({ samples });
        for (size_t i = 0; i < samples; ++i) {
            Put(stsz, kSampleBytes, 4);
            Put(stco, firstOffset + i * kSampleBytes, 4);
        }
        const Bytes avcC =
            Box("avcC", Bytes{ 1, 66, 0xC0, 30, 0xFF, 0xE1, 0, 4, 0x67, 0x42, 0xC0, 0x1E, 1, 0, 2, 0x68, 0xCE });
        Bytes avc1(78, 0);
        avc1.insert(avc1.end(), avcC.begin(), avcC.end());
        const Bytes stbl =
            Cat({ FullBox("stsd", Cat({ U32s({ 1 }), Box("avc1", avc1) })), FullBox("stts", U32s({ 1, samples, 40 })),
                  FullBox("stsc", U32s({ 1, 1, 1, 1 })), FullBox("stsz", stsz), FullBox("stco", stco) });
        const Bytes trak =
            Box("trak",
                Cat({ FullBox("tkhd", Cat({ Bytes(8, 0), U32s({ 1 }), Bytes(68, 0) })),
                      Box("mdia", Cat({ FullBox("mdhd", Cat({ Bytes(8, 0), U32s({ 1000, 0, 0 }) })),
                                        Box("minf", Cat({ FullBox("vmhd", Bytes(8, 0)), Box("stbl", stbl) })) })) }));
        return Box("moov", Cat({ FullBox("mvhd", Cat({ Bytes(8, 0), U32s({ 1000, 0 }), Bytes(80, 0) })), trak }));
    };
    // A first build at offset 0 measures the header, and adding 8 bytes for the data box's header
    // gives where the first sample starts. The second build is the same size but carries the real
    // offsets.
    const uint32_t head = uint32_t(moov(0).size() + 8);
    file = moov(head);
    // The data box size includes its own 8-byte header.
    Put(file, samples * kSampleBytes + 8, 4);
    for (char c : { 'm', 'd', 'a', 't' })
        file.push_back(uint8_t(c));
    for (size_t i = 0; i < samples; ++i) {
        // Each sample is a 4-byte length of 49,996, one 0x65 byte and 49,995 filler bytes of value
        // i truncated to a byte. That makes 50,000 bytes, matching the size and offset tables.
        Put(file, kSampleBytes - 4, 4);
        file.push_back(0x65);
        file.resize(file.size() + kSampleBytes - 5, uint8_t(i));
    }
    return file;
}

Bytes Element(uint32_t id, const Bytes& payload)
{
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Leading zero bytes of the id are dropped, but the last byte is always written: 0xA3
        // gives one byte and 0x1F43B675 gives four.
        if ((id >> shift) != 0 || shift == 0)
            out.push_back(uint8_t(id >> shift));
    }
    // The length field always takes eight bytes: 0x01 followed by the payload length in seven
    // big-endian bytes.
    out.push_back(0x01);
    Put(out, payload.size(), 7);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Clusters of ten SimpleBlocks of one VP8 track.
const Bytes& SyntheticWebM(size_t megabytes)
{
    static std::map<size_t, Bytes> files;
    Bytes& file = files[megabytes];
    if (!file.empty())
        return file;
    const size_t blocks = megabytes * 1000000 / kSampleBytes;
    Bytes video;
    Put(video, 0xB0, 1), Put(video, 0x81, 1), Put(video, 64, 1), Put(video, 0xBA, 1), Put(video, 0x81, 1),
        Put(video, 48, 1);
    const Bytes track = Element(0xAE, Cat({ Bytes{ 0xD7, 0x81, 1, 0x73, 0xC5, 0x81, 1, 0x83, 0x81, 1 },
                                            Element(0x86, Bytes{ 'V', '_', 'V', 'P', '8' }), Element(0xE0, video) }));
    Bytes segment = Element(0x1654AE6B, track);
    // Clusters hold up to ten blocks; with 100 blocks the last cluster starts at block 90.
    for (size_t first = 0; first < blocks; first += 10) {
        Bytes cluster = Bytes{ 0xE7, 0x84 };
        // The cluster's first child is written by hand and holds first * 40 in four bytes, which
        // is 400 for the cluster starting at block 10.
        Put(cluster, first * 40, 4);
        for (size_t i = first; i < blocks && i < first + 10; ++i) {
            Bytes block = { 0x81 };
            // The time within the cluster, (i - first) * 40, runs from 0 to 360 in two bytes. It
            // is followed by the byte 0x80 and kSampleBytes filler bytes of value i.
            Put(block, (i - first) * 40, 2);
            block.push_back(0x80);
            block.resize(block.size() + kSampleBytes, uint8_t(i));
            const Bytes element = Element(0xA3, block);
            cluster.insert(cluster.end(), element.begin(), element.end());
        }
        const Bytes element = Element(0x1F43B675, cluster);
        segment.insert(segment.end(), element.begin(), element.end());
    }
    // One element holding the bytes 'webm', then the segment element built above with the track
    // and every cluster.
    file = Cat({ Element(0x1A45DFA3, Element(0x4282, Bytes{ 'w', 'e', 'b', 'm' })), Element(0x18538067, segment) });
    return file;
}

class CountingPlayback : public IDemuxerPlaybackCallbacks {
public:
    void OnDuration(IDemuxer*, const double*) override { }
    void OnTrack(IDemuxer*, const IDemuxer::Track*) override { }
    void OnFrames(IDemuxer*, const IDemuxer::Frame* frames, uint32_t count) override
    {
        Frames += count;
        // Touches one byte of the last frame so the delivery is not optimized away.
        benchmark::DoNotOptimize(frames[count - 1].Data[0]);
    }
    void OnParseError(IDemuxer*) override { ++Errors; }
    uint64_t Frames = 0;
    int Errors = 0;
};

void Demux(benchmark::State& state, IDemuxer* (*create)(const DecoderCreateInfo*), const Bytes& file)
{
    static Host host;
    constexpr size_t kPiece = 64 * 1024;
    for (auto _ : state) {
        CountingPlayback playback;
        // A new demuxer is made per iteration, so its creation and teardown are timed along with
        // parsing.
        IDemuxer* demuxer = create(nullptr);
        demuxer->SetPlaybackCallbacks(&playback);
        // The file is fed in 64 KiB pieces, the last one holding whatever remains; a file just
        // over 5,000,000 bytes takes 77 pieces.
        for (size_t offset = 0; offset < file.size(); offset += kPiece)
            demuxer->ProcessData(file.data() + offset, std::min(kPiece, file.size() - offset));
        demuxer->Destroy();
        // A run fails when any parse error was reported or no frame came out.
        if (playback.Errors || playback.Frames == 0)
            state.SkipWithError("demultiplexing failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_DemuxMP4(benchmark::State& state)
{
    Demux(state, &CreateMP4Demuxer, SyntheticMP4(size_t(state.range(0))));
}

void BM_DemuxWebM(benchmark::State& state)
{
    Demux(state, &CreateWebMDemuxer, SyntheticWebM(size_t(state.range(0))));
}

// Reads the file in place. libwebm's own BufferReader would copy it with the
// parser's allocator and leave the copy to this program's to free.
class InPlaceReader : public webm::Reader {
public:
    explicit InPlaceReader(const Bytes& bytes)
        : m_Bytes(bytes)
    {
    }
    webm::Status Read(std::size_t count, std::uint8_t* destination, std::uint64_t* actual) override
    {
        *actual = Take(count);
        // Take has already advanced the position, so the copy starts actual bytes back from it.
        std::memcpy(destination, m_Bytes.data() + m_Position - *actual, *actual);
        return Result(count, *actual);
    }
    webm::Status Skip(std::uint64_t count, std::uint64_t* actual) override
    {
        *actual = Take(count);
        return Result(count, *actual);
    }
    std::uint64_t Position() const override { return m_Position; }

private:
    std::uint64_t Take(std::uint64_t count)
    {
        // Clamped to what remains, so the position never passes the end.
        const std::uint64_t taken = std::min<std::uint64_t>(count, m_Bytes.size() - m_Position);
        m_Position += taken;
        return taken;
    }
    // All wanted bytes give kOkCompleted, none give kEndOfFile and some give kOkPartial. With 10
    // bytes left, Read(64) returns 10 and kOkPartial, and the next read returns kEndOfFile.
    static webm::Status Result(std::uint64_t wanted, std::uint64_t taken)
    {
        if (taken == wanted)
            return webm::Status(webm::Status::kOkCompleted);
        return webm::Status(taken == 0 ? webm::Status::kEndOfFile : webm::Status::kOkPartial);
    }

    // A reference, so the bytes must outlive the reader, as the cached synthetic files do.
    const Bytes& m_Bytes;
    std::uint64_t m_Position = 0;
};

// libwebm alone over the whole file in memory, skipping every frame.
void BM_BareLibwebm(benchmark::State& state)
{
    const Bytes& file = SyntheticWebM(size_t(state.range(0)));
    for (auto _ : state) {
        InPlaceReader reader(file);
        webm::Callback callback;
        webm::WebmParser parser;
        // One Feed over the whole in-memory file; anything but a completed status fails the run.
        const webm::Status status = parser.Feed(&callback, &reader);
        if (!status.completed_ok())
            state.SkipWithError("libwebm failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

BENCHMARK(BM_DemuxMP4)->Arg(5)->Arg(10)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemuxWebM)->Arg(5)->Arg(10)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibwebm)->Arg(5)->Arg(10)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);

// --- Decoding ---

Bytes ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as empty, as does an empty one.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string FixtureDir()
{
    // Runs once per process, on the first call.
    static const std::string dir = [] {
        const std::string folder = SONDREL_BENCH_FIXTURE_DIR;
        // Together the two tests mean the marker file named done cannot be opened; a marker that
        // exists but is empty counts as done.
        if (ReadFile(folder + "/done").empty() && std::ifstream(folder + "/done").fail()) {
            // The script path must be a string literal to join the adjacent literals; a failing
            // script aborts the run.
            const std::string command = "bash " SONDREL_FIXTURE_SCRIPT " " + folder;
            if (std::system(command.c_str()) != 0)
                std::abort();
        }
        return folder;
    }();
    return dir;
}

struct Packets {
    std::vector<Bytes> Frames;
    Bytes CodecPrivate;
};

class PacketCollector : public IDemuxerPlaybackCallbacks {
public:
    explicit PacketCollector(std::string codec)
        : m_Codec(std::move(codec))
    {
    }
    void OnDuration(IDemuxer*, const double*) override { }
    void OnTrack(IDemuxer*, const IDemuxer::Track* track) override
    {
        // A prefix match on the codec name; when several tracks match, the last one reported is
        // kept.
        if (std::string(track->Codec).rfind(m_Codec, 0) == 0) {
            m_Track = track->TrackNumber;
            if (track->CodecPrivate)
                Result.CodecPrivate.assign(track->CodecPrivate, track->CodecPrivate + track->CodecPrivateSize);
        }
    }
    void OnFrames(IDemuxer*, const IDemuxer::Frame* frames, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            // Frames of other tracks, and any that arrive before a matching track, are skipped,
            // since m_Track starts at UINT64_MAX.
            if (frames[i].TrackNumber == m_Track)
                Result.Frames.emplace_back(frames[i].Data, frames[i].Data + frames[i].Size);
        }
    }
    void OnParseError(IDemuxer*) override { }
    Packets Result;

private:
    std::string m_Codec;
    uint64_t m_Track = UINT64_MAX;
};

struct Clip {
    const char* File;
    const char* Codec;
    AVCodecID LibavcodecId;
};

// Indexed by the benchmark argument, so DenseRange(0, 4) covers all five clips.
const Clip kClips[] = { { "h264_faststart.mp4", "h264", AV_CODEC_ID_H264 },
                        { "vp8_vorbis.webm", "vp8", AV_CODEC_ID_VP8 },
                        { "vp9_tiles.webm", "vp9", AV_CODEC_ID_VP9 },
                        { "vorbis.webm", "vorbis", AV_CODEC_ID_VORBIS },
                        { "stereo44.mp3", "mp3", AV_CODEC_ID_MP3 } };

const Packets& ClipPackets(const Clip& clip)
{
    static Host host;
    static std::map<std::string, Packets> cache;
    // Cached by file name; an entry with no frames is rebuilt on the next call.
    Packets& packets = cache[clip.File];
    if (!packets.Frames.empty())
        return packets;
    const Bytes file = ReadFile(FixtureDir() + "/" + clip.File);
    if (std::string(clip.Codec) == "mp3") {
        // Frames by their headers: 1,152 samples, 44.1 kHz.
        size_t offset = 0;
        while (offset + 4 <= file.size()) {
            static const int kRates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
            // The high four bits of the third header byte index kRates, and bit 1 of that byte is
            // added. Index 9 gives 144 * 128 * 1000 / 44100 = 417, plus 1 when that bit is set.
            const size_t size = 144 * kRates[file[offset + 2] >> 4] * 1000 / 44100 + ((file[offset + 2] >> 1) & 1);
            // A zero size, or a frame running past the end, stops the scan.
            if (size == 0 || offset + size > file.size())
                break;
            packets.Frames.emplace_back(file.begin() + ptrdiff_t(offset), file.begin() + ptrdiff_t(offset + size));
            offset += size;
        }
        return packets;
    }
    PacketCollector collector(clip.Codec);
    IDemuxer* demuxer =
        std::string(clip.File).ends_with(".mp4") ? CreateMP4Demuxer(nullptr) : CreateWebMDemuxer(nullptr);
    demuxer->SetPlaybackCallbacks(&collector);
    demuxer->ProcessData(file.data(), file.size());
    demuxer->Destroy();
    packets = std::move(collector.Result);
    return packets;
}

class NullDecoderCallbacks : public IDecoderCallbacks {
public:
    void OnVideoFrame(IDecoder*, const VideoFrame* frame) override { benchmark::DoNotOptimize(frame->PlaneY[0]); }
    void OnAudioFrame(IDecoder*, const AudioFrame* frame) override { benchmark::DoNotOptimize(frame->Planes[0][0]); }
    void OnError(IDecoder*, const char*) override { ++Errors; }
    int Errors = 0;
};

IDecoder* MakeSondrelDecoder(const std::string& codec, const Packets& packets)
{
    // The same info goes to the VPX, Vorbis and MP3 decoders, with 8 as its first field for vp8
    // and 9 otherwise; H.264 gets none.
    const DecoderCreateInfo info{ codec == "vp8" ? 8 : 9, 1, 0 };
    if (codec == "h264")
        return CreateH264Decoder(nullptr);
    if (codec == "vp8" || codec == "vp9")
        return CreateVPXDecoder(&info);
    if (codec == "vorbis") {
        IDecoder* decoder = CreateVorbisDecoder(&info);
        // Vorbis is initialized with the track's codec private data collected from the demuxer.
        decoder->Initialize(packets.CodecPrivate.data(), packets.CodecPrivate.size());
        return decoder;
    }
    IDecoder* decoder = CreateMP3Decoder(&info);
    // MP3 gets a fixed StreamInfo of 2, 44100 and 0 in place of codec private data.
    const StreamInfo stream{ 2, 44100, 0 };
    decoder->Initialize(&stream, sizeof(stream));
    return decoder;
}

void BM_DecodeSondrel(benchmark::State& state)
{
    const Clip& clip = kClips[state.range(0)];
    const Packets& packets = ClipPackets(clip);
    state.SetLabel(clip.Codec);
    for (auto _ : state) {
        NullDecoderCallbacks callbacks;
        // Decoder setup and teardown are both inside the timed loop.
        IDecoder* decoder = MakeSondrelDecoder(clip.Codec, packets);
        decoder->SetCallbacks(&callbacks);
        for (const Bytes& packet : packets.Frames)
            decoder->Decode(packet.data(), packet.size(), 0, 0);
        decoder->Destroy();
        if (callbacks.Errors)
            state.SkipWithError("decoding failed");
    }
    // Items are packets, so rates read as packets per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(packets.Frames.size()));
}

void BM_DecodeLibavcodec(benchmark::State& state)
{
    const Clip& clip = kClips[state.range(0)];
    const Packets& packets = ClipPackets(clip);
    state.SetLabel(clip.Codec);
    const AVCodec* codec = avcodec_find_decoder(clip.LibavcodecId);
    // The packet and frame are allocated once and reused across iterations; only the codec context
    // is rebuilt each time.
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        AVCodecContext* context = avcodec_alloc_context3(codec);
        // One thread, like the plug-in's host, which runs every task inline.
        context->thread_count = 1;
        if (!packets.CodecPrivate.empty() && std::string(clip.Codec) == "vorbis") {
            // The extradata is zero-padded by AV_INPUT_BUFFER_PADDING_SIZE beyond the copied
            // bytes, as libavcodec expects of input buffers.
            context->extradata =
                static_cast<uint8_t*>(av_mallocz(packets.CodecPrivate.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::memcpy(context->extradata, packets.CodecPrivate.data(), packets.CodecPrivate.size());
            context->extradata_size = int(packets.CodecPrivate.size());
        }
        if (avcodec_open2(context, codec, nullptr) < 0) {
            state.SkipWithError("libavcodec did not open");
            break;
        }
        for (const Bytes& data : packets.Frames) {
            av_new_packet(packet, int(data.size()));
            std::memcpy(packet->data, data.data(), data.size());
            avcodec_send_packet(context, packet);
            // Unreferenced after sending, so the same packet can be refilled for the next piece.
            av_packet_unref(packet);
            // Drains every frame that is ready after each packet before sending the next.
            while (avcodec_receive_frame(context, frame) == 0)
                benchmark::DoNotOptimize(frame->data[0][0]);
        }
        avcodec_free_context(&context);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(packets.Frames.size()));
}

BENCHMARK(BM_DecodeSondrel)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibavcodec)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
