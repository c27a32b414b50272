#pragma once

#include <mirzel/Export.h>

#include <cstdint>

namespace mirzel {

// The bytes of a finished capture. The caller copies Data[0, Size) out (the
// host writes them to a file) and then calls Release, which frees the object
// and its bytes; nothing else frees it.
class MIRZEL_API CaptureBytes {
public:
    virtual void Release() = 0;

    const uint8_t* Data = nullptr;
    uint64_t Size = 0;

protected:
    CaptureBytes() = default;
    CaptureBytes(const CaptureBytes&) = delete;
    CaptureBytes& operator=(const CaptureBytes&) = delete;
    virtual ~CaptureBytes() = default;
};

} // namespace mirzel
