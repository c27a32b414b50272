/*
 * Binds OpenH264 at run time and turns its decoded pictures into VideoFrame callbacks. Create
 * allocates the object and sizes a three-slot plane array, then InitializeOpenH264 opens the
 * library, looks up the create and destroy entry points and builds and initializes one decoder
 * instance, all kept in an OpenH264Binding. Decode passes each buffer to DecodeFrameNoDelay and,
 * when a picture is ready, fills a frame whose plane pointers come from the plane array.
 * ReleaseBinding, run by the destructor and before any rebind, tears the binding down in the
 * reverse order.
 */
#include "H264Decoder.h"

#include "DynamicLibrary.h"

#include <wels/codec_api.h>

#include <climits>

namespace velmor::media {

using namespace sondrel;

namespace {

// Codes passed to ReportError when the library does not open or lacks an entry point; they share
// the long slot with the codes WelsCreateDecoder returns.
constexpr long kLibraryNotFound = 65537;
constexpr long kEntryPointMissing = 65538;

} // namespace

const char* H264Decoder::DefaultLibraryName()
{
#if defined(_WIN32)
    return "openh264-1.8.0-win64.dll";
#else
    return "libopenh264.so.7";
#endif
}

bool H264Decoder::Probe(const char* libraryName)
{
    void* library = DynamicLibrary::Open(libraryName);
    DynamicLibrary::Close(library);
    return library != nullptr;
}

H264Decoder* H264Decoder::Create(const char* libraryName)
{
    // The plane array must hold three pointers before any decode, because DecodeFrameNoDelay
    // writes the Y, U and V addresses into it. The result of InitializeOpenH264 is dropped, so a
    // decoder is returned even when binding fails. No callbacks are set yet at this point, so
    // failures during creation reach only the log.
    H264Decoder* decoder = HostNew<H264Decoder>();
    if (!decoder)
        return nullptr;
    if (!decoder->m_OutputPlanes.Resize(3)) {
        HostDelete(decoder);
        return nullptr;
    }
    decoder->InitializeOpenH264(libraryName);
    return decoder;
}

H264Decoder::~H264Decoder()
{
    ReleaseBinding();
}

void H264Decoder::Destroy()
{
    HostDelete(this);
}

void H264Decoder::ReportError(const char* message, long code)
{
    // Errors go to the callbacks when they are set, and always to the log, where the long code is
    // printed through an int cast.
    if (m_Callbacks)
        m_Callbacks->OnError(this, message);
    HostLogFormat("H264 Error: %s: error code %d", message, int(code));
}

void H264Decoder::ReleaseBinding()
{
    // m_Binding is cleared before teardown so the object never points at a half-released binding.
    // The instance is uninitialized and then destroyed through the library's own function before
    // the library is closed, because DestroyDecoder's code lives in that library.
    OpenH264Binding* binding = m_Binding;
    m_Binding = nullptr;
    if (!binding)
        return;
    if (binding->Decoder) {
        binding->Decoder->Uninitialize();
        if (binding->DestroyDecoder)
            binding->DestroyDecoder(binding->Decoder);
    }
    binding->CreateDecoder = nullptr;
    binding->DestroyDecoder = nullptr;
    DynamicLibrary::Close(binding->Library);
    HostDelete(binding);
}

bool H264Decoder::InitializeOpenH264(const char* libraryName)
{
    // Releasing any earlier binding first means repeated calls never hold two library handles. On
    // failure the partial binding stays in m_Binding, and Decode's check on Library and Decoder
    // turns it into the not-initialized error.
    ReleaseBinding();
    m_Binding = HostNew<OpenH264Binding>();
    if (!m_Binding) {
        ReportError("Unable to create decoder!", 0);
        return false;
    }
    OpenH264Binding& binding = *m_Binding;
    long code = 0;
    binding.Library = DynamicLibrary::Open(libraryName);
    if (!binding.Library) {
        code = kLibraryNotFound;
    } else {
        // Both entry points are looked up by name, and if either is absent no instance is created
        // and kEntryPointMissing is reported.
        binding.CreateDecoder =
            reinterpret_cast<long (*)(ISVCDecoder**)>(DynamicLibrary::Symbol(binding.Library, "WelsCreateDecoder"));
        binding.DestroyDecoder =
            reinterpret_cast<void (*)(ISVCDecoder*)>(DynamicLibrary::Symbol(binding.Library, "WelsDestroyDecoder"));
        if (!binding.CreateDecoder || !binding.DestroyDecoder)
            code = kEntryPointMissing;
        else
            code = binding.CreateDecoder(&binding.Decoder);
    }
    // A zero return with no instance also counts as failure, so Decode never calls through a null
    // decoder.
    if (code != 0 || !binding.Decoder) {
        ReportError("Unable to create decoder!", code);
        return false;
    }
    // Every field of SDecodingParam keeps its zero default.
    SDecodingParam parameters{};
    const long result = binding.Decoder->Initialize(&parameters);
    if (result != 0) {
        ReportError("Unable to initialize decoder!", result);
        return false;
    }
    return true;
}

bool H264Decoder::Decode(const uint8_t* data, size_t size, float timestamp, size_t)
{
    // This path calls OnError directly and writes nothing to the log, unlike the other failures.
    if (!m_Binding || !m_Binding->Library || !m_Binding->Decoder) {
        if (m_Callbacks)
            m_Callbacks->OnError(this, "H264 Decoder not initialized!");
        return false;
    }
    // The int cast for DecodeFrameNoDelay requires a size of at most INT_MAX, so a larger buffer
    // is refused rather than truncated.
    if (!data || size == 0 || size > size_t(INT_MAX)) {
        ReportError("Failed to decode frame", dsInvalidArgument);
        return false;
    }
    SBufferInfo output{};
    // DecodeFrameNoDelay returns a finished picture from the same call that decodes the unit,
    // writing its plane addresses into m_OutputPlanes. The alpha-size argument is unused.
    const DECODING_STATE result =
        m_Binding->Decoder->DecodeFrameNoDelay(data, int(size), m_OutputPlanes.Data(), &output);
    if (result != dsErrorFree) {
        ReportError("Failed to decode frame", result);
        return false;
    }
    // Parameter sets alone leave no picture: nothing is reported then.
    if (output.iBufferStatus != 1 || !m_Callbacks)
        return true;
    // Width and height also serve as the display size because no cropping is read. The two chroma
    // planes share iStride[1], and the plane pointers refer to buffers the decoder filled, not to
    // copies made here.
    const SSysMEMBuffer& picture = output.UsrData.sSystemBuffer;
    VideoFrame frame{};
    frame.Width = frame.DisplayWidth = picture.iWidth;
    frame.Height = frame.DisplayHeight = picture.iHeight;
    frame.PlaneY = m_OutputPlanes[0];
    frame.PlaneU = m_OutputPlanes[1];
    frame.PlaneV = m_OutputPlanes[2];
    frame.StrideY = picture.iStride[0];
    frame.StrideU = frame.StrideV = picture.iStride[1];
    frame.Timestamp = timestamp;
    m_Callbacks->OnVideoFrame(this, &frame);
    return true;
}

} // namespace velmor::media
