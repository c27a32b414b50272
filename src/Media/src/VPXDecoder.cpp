/*
 * Create allocates the decoder and two zeroed contexts and counts it as live. For version 8 or 9
 * it then initializes both libvpx contexts with a thread share and installs the worker table. Each
 * task's DecodeNow decodes the colour bytes, then the alphaSize bytes that follow them. It passes
 * the latest colour planes, with alpha when the sizes match, to OnVideoFrame. Destroy waits for
 * queued tasks before the destructor tears the contexts down and lowers the live count.
 */
#include "VPXDecoder.h"

#include "VPXWorkers.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <cstring>

namespace velmor::media {

using namespace sondrel;

// Zeroed at creation, so Flags start at 0 and Initialized at false.
struct VPXDecoder::VPXContext {
    vpx_codec_ctx_t Codec;
    vpx_codec_flags_t Flags;
    vpx_codec_iter_t Iterator;
    vpx_image_t* Image; // the last picture; kept until a later decode yields one
    bool Initialized;
};

std::atomic<int32_t> VPXDecoder::s_LiveVPXDecoderCount{ 0 };

namespace {

// Decoding must not outlive a 32-bit size.
constexpr size_t kMaxDecodeBytes = UINT32_MAX;

// libvpx's VP8 decoder answers a failed frame allocation with -1, no member
// of vpx_codec_err_t: read the stored code as a plain integer and keep only
// codes libvpx names.
void KeepKnownError(vpx_codec_ctx_t& codec)
{
    int code = 0;
    std::memcpy(&code, &codec.err, sizeof(code));
    if (code < VPX_CODEC_OK || code >= VPX_CODEC_LIST_END) {
        const vpx_codec_err_t known = VPX_CODEC_ERROR;
        std::memcpy(&codec.err, &known, sizeof(known));
    }
}

} // namespace

uint32_t VPXDecoder::ThreadShare(int32_t requested, int32_t liveDecoders)
{
    // For example, requested 8 with 2 live decoders takes 4 and leaves 4. Requested 6 with 3 live
    // takes 8, leaving 0, which the clamp raises to 1.
    const uint32_t taken = 4u * uint32_t(std::max(liveDecoders - 1, 0));
    const uint32_t wanted = uint32_t(requested);
    uint32_t share = taken >= wanted ? 0 : wanted - taken;
    return std::clamp<uint32_t>(share, 1, 4);
}

VPXDecoder* VPXDecoder::Create(const DecoderCreateInfo& info)
{
    VPXDecoder* decoder = HostNew<VPXDecoder>(info.UserData);
    if (!decoder)
        return nullptr;
    for (VPXContext** context : { &decoder->m_Decoder, &decoder->m_AlphaDecoder }) {
        *context = static_cast<VPXContext*>(HostAllocate(sizeof(VPXContext)));
        // m_Counted is still false here, so the destructor does not lower the live count. Its loop
        // stops at the null context.
        if (!*context) {
            HostDelete(decoder);
            return nullptr;
        }
        std::memset(static_cast<void*>(*context), 0, sizeof(VPXContext));
    }
    // Counted before InitializeContexts, so ThreadShare sees this decoder included.
    ++s_LiveVPXDecoderCount;
    decoder->m_Counted = true;
    // Other versions leave both contexts uninitialized, and every decode then reports the "no
    // initialized" error.
    if (info.Version == 8 || info.Version == 9)
        decoder->InitializeContexts(info.Version, info.Threads);
    return decoder;
}

bool VPXDecoder::InitializeContexts(int32_t version, int32_t threads)
{
    const uint32_t share = ThreadShare(threads, s_LiveVPXDecoderCount.load());
    m_ContextThreads = version == 8 ? 1 : share;
    vpx_codec_iface_t* codec = version == 8 ? vpx_codec_vp8_dx() : vpx_codec_vp9_dx();
    m_CodecInterface = codec;
    const vpx_codec_dec_cfg_t config{ m_ContextThreads, 0, 0 };
    for (VPXContext* context : { m_Decoder, m_AlphaDecoder }) {
        const vpx_codec_err_t result = vpx_codec_dec_init(&context->Codec, codec, &config, context->Flags);
        if (result != VPX_CODEC_OK) {
            // Stored so that ReportError can print the code and the detail.
            context->Codec.err = result;
            ReportError("Failed to initialize decoder", context);
            return false;
        }
        context->Initialized = true;
    }
    if (!InstallVPXWorkerInterface()) {
        HostLog("VPX Error: Failed to install the worker interface");
        return false;
    }
    return true;
}

VPXDecoder::~VPXDecoder()
{
    for (VPXContext* context : { m_Decoder, m_AlphaDecoder }) {
        // The alpha context is initialized only after the colour one, so stopping at the first
        // uninitialized context skips only contexts that were never set up.
        if (!context || !context->Initialized)
            break;
        if (vpx_codec_destroy(&context->Codec) != VPX_CODEC_OK) {
            context->Codec.err = VPX_CODEC_ERROR;
            ReportError("Failed to destroy codec", context);
        }
        // Zeroing clears Initialized as well.
        std::memset(static_cast<void*>(context), 0, sizeof(VPXContext));
    }
    if (m_Counted)
        --s_LiveVPXDecoderCount;
    HostFree(m_Decoder);
    HostFree(m_AlphaDecoder);
}

void VPXDecoder::Destroy()
{
    // No queued task can still run DecodeNow once the decoder is deleted.
    WaitForPendingTasks();
    HostDelete(this);
}

void VPXDecoder::ReportError(const char* message, VPXContext* context)
{
    TaskDecoder::ReportError(message);
    // With no context there is no codec error to translate.
    const char* text = context ? vpx_codec_err_to_string(context->Codec.err) : "Invalid parameter";
    const char* detail = nullptr;
    // Detail is asked for only from a context with an interface, that is, one that was
    // initialized, and only when it holds an error.
    if (context && context->Codec.err != VPX_CODEC_OK && context->Codec.iface)
        detail = vpx_codec_error_detail(&context->Codec);
    HostLogFormat("VPX Error: %s %s Detail: %s", message, text, detail ? detail : "<None>");
}

bool VPXDecoder::DecodeInto(VPXContext& context, const uint8_t* data, size_t size)
{
    // Refuses a null pointer with bytes, bytes with no pointer, and sizes that do not fit the
    // unsigned count vpx_codec_decode takes.
    if ((!data && size != 0) || (data && size == 0) || size > kMaxDecodeBytes) {
        context.Codec.err = VPX_CODEC_INVALID_PARAM;
        return false;
    }
    // libvpx initializes its workers inside the decode, on this thread.
    SetWorkerUserDataForThisThread(reinterpret_cast<void*>(UserData()));
    const int result = vpx_codec_decode(&context.Codec, data, unsigned(size), reinterpret_cast<void*>(UserData()), 1);
    // Cleared so that workers initialized later on this thread do not pick up a stale value.
    SetWorkerUserDataForThisThread(nullptr);
    if (result != VPX_CODEC_OK) {
        KeepKnownError(context.Codec);
        return false;
    }
    // Drains every frame of this decode and keeps the last one. If none comes out, the previous
    // Image stays.
    while (vpx_image_t* image = vpx_codec_get_frame(&context.Codec, &context.Iterator))
        context.Image = image;
    return true;
}

bool VPXDecoder::DecodeNow(const uint8_t* data, size_t size, float timestamp, size_t alphaSize)
{
    if (!m_Decoder->Initialized || !m_AlphaDecoder->Initialized) {
        TaskDecoder::ReportError("VPX Decoder no initialized!");
        return false;
    }
    // Resetting the iterators makes vpx_codec_get_frame start afresh for this decode.
    m_Decoder->Iterator = nullptr;
    m_AlphaDecoder->Iterator = nullptr;
    if (!DecodeInto(*m_Decoder, data, size)) {
        ReportError("Failed to decode frame", m_Decoder);
        return false;
    }
    // The alpha bytes follow the colour bytes in the same buffer.
    if (alphaSize != 0 && !DecodeInto(*m_AlphaDecoder, data ? data + size : nullptr, alphaSize)) {
        ReportError("Failed to decode alpha", m_AlphaDecoder);
        return false;
    }
    // The picture can come from an earlier decode if this one produced none.
    const vpx_image_t* picture = m_Decoder->Image;
    if (!picture) {
        ReportError("Failed to decode frame", m_Decoder);
        return false;
    }
    if (!m_Callbacks)
        return true;
    VideoFrame frame{};
    frame.Width = int32_t(picture->w);
    frame.Height = int32_t(picture->h);
    frame.DisplayWidth = int32_t(picture->d_w);
    frame.DisplayHeight = int32_t(picture->d_h);
    frame.PlaneY = picture->planes[0];
    frame.PlaneU = picture->planes[1];
    frame.PlaneV = picture->planes[2];
    frame.StrideY = picture->stride[0];
    frame.StrideU = picture->stride[1];
    frame.StrideV = picture->stride[2];
    // An alpha picture of another size would be read out of its bounds.
    const vpx_image_t* alpha = m_AlphaDecoder->Image;
    if (alpha && alpha->d_w == picture->d_w && alpha->d_h == picture->d_h) {
        frame.PlaneA = alpha->planes[0];
        frame.StrideA = alpha->stride[0];
    }
    frame.Timestamp = timestamp;
    m_Callbacks->OnVideoFrame(this, &frame);
    return true;
}

} // namespace velmor::media
