#pragma once

#include <mirzel/CaptureBytes.h>
#include <mirzel/CommandBuffer.h>

#include <cstdint>

namespace mirzel {

class FontManager;
class RendererBackend;
struct TextureRecord;

// What the writer needs of the scene whose buffers it captures.
struct CaptureSceneView {
    uint32_t TargetWidth = 0;
    uint32_t TargetHeight = 0;
    uint32_t AntialiasedClipping = 0; // the library's "--enableAAClipping"
    // Reads back images that no captured buffer created; may be null when
    // every image comes with its pixels.
    RendererBackend* Backend = nullptr;
    // The scene's record of an image; false when the scene does not know it.
    bool (*FindImage)(void* scene, int32_t imageId, TextureRecord& out) = nullptr;
    void* Scene = nullptr;
    // Where the typefaces that text commands name are found.
    FontManager* Fonts = nullptr;
};

// Writes the buffers, with everything their commands refer to, as a ".rend"
// capture. Mode 0 keeps the pixels, 1 obfuscates them keeping alpha, 2
// obfuscates them opaque. Null (logged) on failure, with nothing left
// allocated. The caller must not record into the buffers meanwhile.
CaptureBytes* SerializeCommandBuffersCapture(const CaptureSceneView& scene, CommandBuffer* const* buffers,
                                             uint32_t count, int32_t mode);

} // namespace mirzel
