#pragma once

#include <mirzel/BackendCapture.h>
#include <mirzel/CaptureBytes.h>

#include <cstdint>
#include <vector>

namespace mirzel::testing {

// Receives a backend capture and keeps a copy of its bytes (none when the
// capture failed).
class KeptCapture : public BackendCaptureReceiver {
public:
    void Deliver(CaptureBytes* capture) override
    {
        if (!capture)
            return;
        Bytes.assign(capture->Data, capture->Data + capture->Size);
        capture->Release();
    }
    std::vector<uint8_t> Bytes;
};

} // namespace mirzel::testing
