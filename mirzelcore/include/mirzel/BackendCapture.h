#pragma once

#include <mirzel/BackendTypes.h>
#include <mirzel/Export.h>

#include <cstdint>

namespace mirzel {

class CaptureBytes;

// Receives the backend capture a scene was asked for
// (Scene::RequestBackendCapture). The scene calls Deliver once, on the render
// thread, from the next frame it executes and then forgets the receiver; the
// receiver owns the capture from then on and frees it with its Release. The
// scene never deletes the receiver.
class MIRZEL_API BackendCaptureReceiver {
public:
    virtual ~BackendCaptureReceiver();
    // Null when the capture could not be written (logged).
    virtual void Deliver(CaptureBytes* capture) = 0;
};

// One vertex or index buffer of a loaded capture: its backend id and content.
struct LoadedCaptureBuffer {
    uint32_t Id;
    uint64_t Size;
    const uint8_t* Data;
};

// The render-target record a capture keeps: the scene's target description
// and its ids as they were when the frame was captured.
struct CapturedRenderTarget {
    uint8_t Bytes[96];

    uint32_t TextureId() const { return Word(52); }
    uint32_t DepthStencilId() const { return Word(72); }
    uint32_t ResolveId() const { return Word(76); }

private:
    uint32_t Word(uint32_t offset) const
    {
        return uint32_t(Bytes[offset]) | uint32_t(Bytes[offset + 1]) << 8 | uint32_t(Bytes[offset + 2]) << 16 |
            uint32_t(Bytes[offset + 3]) << 24;
    }
};

// A backend capture read from a ".buff" file (Scene::LoadBackendCapture). The
// fields are read only; everything they point to belongs to the object until
// Release frees it. A scene uploads it to its back end
// (Scene::UploadBackendCapture) and then executes it
// (Scene::ExecuteBackendCapture), both on the render thread.
class MIRZEL_API LoadedBackendCapture {
public:
    virtual void Release() = 0;

    uint32_t Width = 0;
    uint32_t Height = 0;
    CapturedRenderTarget RenderTarget{};
    const BackendBufferView* Views = nullptr;
    uint32_t ViewCount = 0;
    const ConstantBufferUpdate* Updates = nullptr;
    uint32_t UpdateCount = 0;
    const LoadedCaptureBuffer* VertexBuffers = nullptr;
    uint32_t VertexBufferCount = 0;
    const LoadedCaptureBuffer* IndexBuffers = nullptr;
    uint32_t IndexBufferCount = 0;

protected:
    LoadedBackendCapture() = default;
    LoadedBackendCapture(const LoadedBackendCapture&) = delete;
    LoadedBackendCapture& operator=(const LoadedBackendCapture&) = delete;
    virtual ~LoadedBackendCapture();
};

} // namespace mirzel
