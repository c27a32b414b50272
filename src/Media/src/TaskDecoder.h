#pragma once

#include "HostFunctions.h"

#include <sondrel/MediaInterfaces.h>

#include <atomic>
#include <cstdint>

namespace velmor::media {

// Base of the decoders that decode in engine tasks (MP3, Vorbis, VPX): Decode
// queues a task through createTaskFunc, with the decoder as owner and the
// create-info's UserData, and refuses when `limit` tasks are pending. The
// engine runs the tasks of one owner one at a time, in order.
class TaskDecoder : public IDecoder {
public:
    void SetCallbacks(IDecoderCallbacks* callbacks) override { m_Callbacks = callbacks; }
    bool Decode(const uint8_t* data, size_t size, float timestamp, size_t alphaSize) override;

    uintptr_t UserData() const { return m_UserData; }
    int32_t PendingTasks() const { return m_PendingTasks.load(); }

protected:
    TaskDecoder(uintptr_t userData, int32_t limit)
        : m_UserData(userData)
        , m_Limit(limit)
    {
    }

    // The synchronous decode a task runs; results go to the callbacks.
    virtual bool DecodeNow(const uint8_t* data, size_t size, float timestamp, size_t alphaSize) = 0;

    // Spins (yielding) until every queued task has run. Must not be called on a
    // thread that those tasks need in order to run.
    void WaitForPendingTasks();

    void ReportError(const char* message)
    {
        if (m_Callbacks)
            m_Callbacks->OnError(this, message);
    }

    IDecoderCallbacks* m_Callbacks = nullptr;

private:
    static void RunDecodeTask(void* task);

    uintptr_t m_UserData;
    int32_t m_Limit;
    std::atomic<int32_t> m_PendingTasks{ 0 };
};

} // namespace velmor::media
