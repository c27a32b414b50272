/*
 * Wraps libvorbis. Initialize finds the three headers in one block and feeds each to
 * vorbis_synthesis_headerin, then sets up the synthesis and block states. Each task's DecodeNow
 * feeds one packet, hands the available PCM to OnAudioFrame and marks it read. Flags in the state
 * record which libvorbis structures need clearing, so ReleaseState can reset the state at any
 * point, including before a new Initialize.
 */
#include "VorbisDecoder.h"

#include <vorbis/codec.h>

#include <cstring>

namespace velmor::media {

using namespace sondrel;

// Zero-filled by Create and by ReleaseState, so all flags start false.
struct VorbisDecoder::VorbisState {
    bool Initialized;
    bool InfoInitialized; // info and comment need clearing
    bool SynthesisInitialized;
    ogg_packet Packet;
    vorbis_info Info;
    vorbis_comment Comment;
    vorbis_dsp_state Synthesis;
    vorbis_block Block;
};

namespace {

// The three headers: identification, comment, setup, each a type byte and
// "vorbis". Matching the type byte keeps a comment that mentions "vorbis"
// from being taken for the next header.
constexpr uint8_t kHeaderTypes[3] = { 1, 3, 5 };

// Position of the next header of `type` at or after `from`, or size.
size_t FindHeader(const uint8_t* block, size_t size, size_t from, uint8_t type)
{
    // A match needs 7 bytes: the type byte and the six letters. For size 10, the start positions
    // are 0 to 3.
    for (size_t p = from; p + 7 <= size; ++p) {
        if (block[p] == type && std::memcmp(block + p + 1, "vorbis", 6) == 0)
            return p;
    }
    return size;
}

} // namespace

VorbisDecoder* VorbisDecoder::Create(uintptr_t userData)
{
    VorbisDecoder* decoder = HostNew<VorbisDecoder>(userData);
    if (!decoder)
        return nullptr;
    decoder->m_State = static_cast<VorbisState*>(HostAllocate(sizeof(VorbisState)));
    if (!decoder->m_State) {
        HostDelete(decoder);
        return nullptr;
    }
    std::memset(static_cast<void*>(decoder->m_State), 0, sizeof(VorbisState));
    return decoder;
}

VorbisDecoder::~VorbisDecoder()
{
    if (m_State)
        ReleaseState();
    HostFree(m_State);
}

void VorbisDecoder::Destroy()
{
    WaitForPendingTasks();
    HostDelete(this);
}

void VorbisDecoder::ReleaseState()
{
    VorbisState& state = *m_State;
    if (state.SynthesisInitialized) {
        vorbis_block_clear(&state.Block);
        vorbis_dsp_clear(&state.Synthesis);
    }
    if (state.InfoInitialized) {
        vorbis_comment_clear(&state.Comment);
        vorbis_info_clear(&state.Info);
    }
    std::memset(static_cast<void*>(&state), 0, sizeof(VorbisState));
}

bool VorbisDecoder::ReportWithCode(const char* message, int code)
{
    ReportError(message);
    HostLogFormat("Vorbis Error: %s, code: %d", message, code);
    return false;
}

void VorbisDecoder::Initialize(const void* data, size_t size)
{
    // Clears any earlier headers and synthesis state, so Initialize can be called again.
    ReleaseState();
    VorbisState& state = *m_State;
    vorbis_info_init(&state.Info);
    vorbis_comment_init(&state.Comment);
    state.InfoInitialized = true;
    state.Packet.b_o_s = 1;
    state.Packet.granulepos = 0;
    state.Packet.packetno = 0;
    const auto* block = static_cast<const uint8_t*>(data);
    // A null block is searched as empty and fails with OV_EBADHEADER.
    if (!block)
        size = 0;
    size_t search = 0;
    for (int header = 0; header < 3; ++header) {
        const size_t p = FindHeader(block, size, search, kHeaderTypes[header]);
        if (p == size) {
            ReportWithCode("vorbis_synthesis_headerin failed", OV_EBADHEADER);
            return;
        }
        state.Packet.packet = const_cast<unsigned char*>(block + p);
        // Each packet runs from its header to the end of the block, not to the next header.
        state.Packet.bytes = long(size - p);
        state.Packet.b_o_s = header == 0 ? 1 : 0;
        const int result = vorbis_synthesis_headerin(&state.Info, &state.Comment, &state.Packet);
        if (result < 0) {
            ReportWithCode("vorbis_synthesis_headerin failed", result);
            return;
        }
        ++state.Packet.packetno;
        // The next header must start after this one.
        search = p + 1;
    }
    // Set to -1 so that the first DecodeNow's increment makes it 0, the value the priming check
    // looks for.
    state.Packet.packetno = -1;
    vorbis_synthesis_init(&state.Synthesis, &state.Info);
    vorbis_block_init(&state.Synthesis, &state.Block);
    state.SynthesisInitialized = true;
    state.Initialized = true;
}

bool VorbisDecoder::DecodeNow(const uint8_t* data, size_t size, float timestamp, size_t)
{
    VorbisState& state = *m_State;
    if (!state.Initialized) {
        ReportError("Vorbis Decoder not initialized!");
        return false;
    }
    // packet.bytes is a long, so sizes of 2^31 or more are refused.
    if (size >= (size_t(1) << 31))
        return ReportWithCode("Vorbis DecodeFrame error!", 0);
    ogg_packet& packet = state.Packet;
    packet.packet = const_cast<unsigned char*>(data);
    packet.bytes = long(size);
    packet.b_o_s = 0;
    // Marks the packet as the last one when m_EndOfStream is set.
    packet.e_o_s = m_EndOfStream ? 1 : 0;
    packet.granulepos = -1;
    ++packet.packetno;
    auto synthesize = [&] {
        // With null data, nothing is synthesized and only PCM already buffered is read out.
        if (data && vorbis_synthesis(&state.Block, &packet) == 0)
            vorbis_synthesis_blockin(&state.Synthesis, &state.Block);
    };
    synthesize();
    float** pcm = nullptr;
    int available = vorbis_synthesis_pcmout(&state.Synthesis, &pcm);
    // The first packet only primes the overlap; decoded twice it yields samples.
    if (available <= 0 && packet.packetno == 0) {
        synthesize();
        available = vorbis_synthesis_pcmout(&state.Synthesis, &pcm);
    }
    if (available <= 0)
        return ReportWithCode("Vorbis DecodeFrame error!", 0);
    // The channel count below is read through this pointer.
    if (!state.Synthesis.vi)
        return ReportWithCode("Vorbis DSP state doesn't contain a valid Vorbis info struct!", -1);
    if (m_Callbacks) {
        const AudioFrame frame{ uint32_t(available), uint32_t(state.Synthesis.vi->channels), pcm, timestamp };
        m_Callbacks->OnAudioFrame(this, &frame);
    }
    // Marks the samples as read after the callback, because pcm points into libvorbis's buffers.
    // The next pcmout then returns only new samples.
    vorbis_synthesis_read(&state.Synthesis, available);
    return true;
}

} // namespace velmor::media
