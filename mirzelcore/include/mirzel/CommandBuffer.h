#pragma once

#include <mirzel/Export.h>

#include <cstdint>

namespace mirzel {

// Recording interface of the library's command buffers.
class MIRZEL_API CommandBuffer {
public:
    enum InitOptions : uint32_t {
        NoOptions = 0,
        // Text and paths follow the buffer's scale.
        ScaleAware = 1u << 0,
    };

protected:
    CommandBuffer();
    CommandBuffer(const CommandBuffer&);
    CommandBuffer& operator=(const CommandBuffer&);
    virtual ~CommandBuffer();
};

} // namespace mirzel
