#pragma once

#include "HostFunctions.h"

#include <sondrel/MediaInterfaces.h>

class ISVCDecoder;

namespace velmor::media {

// H.264 through the OpenH264 library, loaded at run time when the decoder is
// made; decodes each Annex B access unit synchronously on the caller's thread.
// A decoder whose library or instance is missing stays usable as an object:
// each decode reports "H264 Decoder not initialized!".
class H264Decoder final : public IDecoder {
public:
    // "libopenh264.so.7" (or "openh264-1.8.0-win64.dll" on Windows).
    static const char* DefaultLibraryName();
    // Loads the named library for the decoder's life; returned (null only when
    // the host allocator fails) whether or not the library loaded.
    static H264Decoder* Create(const char* libraryName);
    // True when the library loads; it is unloaded again at once.
    static bool Probe(const char* libraryName = DefaultLibraryName());

    H264Decoder() = default;
    ~H264Decoder() override;

    void Destroy() override;
    void SetCallbacks(IDecoderCallbacks* callbacks) override { m_Callbacks = callbacks; }
    void Initialize(const void*, size_t) override { }
    bool Decode(const uint8_t* data, size_t size, float timestamp, size_t alphaSize) override;
    int32_t GetKind() override { return 0; }

private:
    struct OpenH264Binding {
        ISVCDecoder* Decoder = nullptr;
        long (*CreateDecoder)(ISVCDecoder**) = nullptr;
        void (*DestroyDecoder)(ISVCDecoder*) = nullptr;
        void* Library = nullptr;
    };

    bool InitializeOpenH264(const char* libraryName);
    void ReleaseBinding();
    void ReportError(const char* message, long code);

    OpenH264Binding* m_Binding = nullptr;
    sondrel::HostArray<uint8_t*> m_OutputPlanes;
    IDecoderCallbacks* m_Callbacks = nullptr;
};

} // namespace velmor::media
