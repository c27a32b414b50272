#pragma once

#include "capture/CaptureByteBlock.h"

#include <mirzel/CaptureBytes.h>

namespace mirzel {

// The library's CaptureBytes: the writers fill Block() and call Publish, which
// points Data and Size at the written bytes.
class CaptureBytesObject final : public CaptureBytes {
public:
    // From the library allocator; null when it fails.
    static CaptureBytesObject* Create();

    void Release() override;

    CaptureByteBlock& Block() { return m_Block; }
    void Publish();

    ~CaptureBytesObject() override = default;

private:
    CaptureByteBlock m_Block;
};

} // namespace mirzel
