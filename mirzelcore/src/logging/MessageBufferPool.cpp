/*
 * Hands out the pool's buffers by claiming each buffer's atomic in-use flag, and yields and
 * rescans forever until one is free; Release clears the flag.
 */
#include "logging/MessageBufferPool.h"

#include "platform/Platform.h"

namespace mirzel::Logging {

MessageBuffer& MessageBufferPool::Acquire()
{
    for (;;) {
        for (MessageBuffer& buffer : m_Buffers) {
            bool expected = false;
            // The relaxed read skips busy buffers cheaply; only the compare-exchange claims a
            // buffer, and its acquire pairs with the release store in Release.
            if (!buffer.InUse.load(std::memory_order_relaxed) &&
                buffer.InUse.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
                buffer.Writer.Reset();
                return buffer;
            }
        }
        platform::YieldThread();
    }
}

void MessageBufferPool::Release(MessageBuffer& buffer)
{
    buffer.InUse.store(false, std::memory_order_release);
}

} // namespace mirzel::Logging
