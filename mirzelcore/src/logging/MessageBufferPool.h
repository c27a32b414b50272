#pragma once

#include "logging/TextWriter.h"

#include <atomic>
#include <cstddef>

namespace mirzel::Logging {

inline constexpr size_t MessageBufferSize = 1024; // 1023 characters and a zero

struct MessageBuffer {
    char Text[MessageBufferSize];
    TextWriter Writer{Text, MessageBufferSize};
    std::atomic<bool> InUse{false};
};

// Two preallocated message buffers shared by every thread that logs: at most
// two messages are formatted at once and a third thread waits for a buffer.
// Each buffer has its own in-use flag, so no buffer can be handed out twice.
class MessageBufferPool {
public:
    static constexpr size_t BufferCount = 2;

    MessageBuffer& Acquire();
    void Release(MessageBuffer& buffer);

private:
    MessageBuffer m_Buffers[BufferCount];
};

} // namespace mirzel::Logging
