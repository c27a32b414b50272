#pragma once

#include <velmor/Library.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace mirzel {
class CaptureBytes;
}

namespace velmor::standin {

// A host's request for a capture of a view's next frame.
struct CaptureRequest {
    void* Flag = nullptr;
    CaptureCallback Callback = nullptr;
    int32_t Mode = 0; // how a frame capture masks its images
};

// What a view was asked for and has not delivered yet; a second request of a
// kind replaces the first.
struct CaptureRequests {
    std::optional<CaptureRequest> Frame;
    std::optional<CaptureRequest> Backend;
    // The view's own page capture: a frame capture with its images unchanged.
    std::optional<CaptureRequest> Page;

    void Add(const CaptureRequests& more)
    {
        if (more.Frame)
            Frame = more.Frame;
        if (more.Backend)
            Backend = more.Backend;
        if (more.Page)
            Page = more.Page;
    }
};

// A blob of these bytes, released by its taker.
CaptureBlob* NewCaptureBlob(std::vector<uint8_t> bytes);

// Hands the bytes to the request's callback as a blob the host releases.
void DeliverCapture(const CaptureRequest& request, std::vector<uint8_t> bytes);
// The same for a capture of the rendering library; null (the library said
// why) delivers nothing.
void DeliverCapture(const CaptureRequest& request, mirzel::CaptureBytes* capture);

} // namespace velmor::standin
