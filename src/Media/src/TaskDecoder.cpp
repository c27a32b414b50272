/*
 * Queues each decode as an engine task carrying a heap record of its arguments. An atomic count of
 * pending tasks makes Decode refuse new work at the limit and lets WaitForPendingTasks spin until
 * the count is zero. Only the data pointer is stored, so the caller's bytes must stay valid until
 * the task runs.
 */
#include "TaskDecoder.h"

#include <thread>

namespace velmor::media {
namespace {

struct DecodeTask {
    TaskDecoder* Decoder;
    const uint8_t* Data;
    size_t Size;
    float Timestamp;
    size_t AlphaSize;
};

} // namespace

bool TaskDecoder::Decode(const uint8_t* data, size_t size, float timestamp, size_t alphaSize)
{
    if (m_PendingTasks.load() >= m_Limit)
        return false;
    auto* task = static_cast<DecodeTask*>(sondrel::HostAllocate(sizeof(DecodeTask)));
    if (!task) {
        ReportError("Out of memory");
        return false;
    }
    *task = DecodeTask{ this, data, size, timestamp, alphaSize };
    // The count rises before CreateTask, so a waiter already sees the task and a task that runs at
    // once cannot drive the count below zero.
    ++m_PendingTasks;
    sondrel::Host().CreateTask(&TaskDecoder::RunDecodeTask, this, task, reinterpret_cast<void*>(m_UserData));
    return true;
}

void TaskDecoder::RunDecodeTask(void* taskData)
{
    auto* task = static_cast<DecodeTask*>(taskData);
    TaskDecoder* decoder = task->Decoder;
    decoder->DecodeNow(task->Data, task->Size, task->Timestamp, task->AlphaSize);
    sondrel::HostFree(task);
    // The count drops last, so WaitForPendingTasks cannot return while the task still touches the
    // decoder.
    --decoder->m_PendingTasks;
}

void TaskDecoder::WaitForPendingTasks()
{
    while (m_PendingTasks.load() != 0)
        std::this_thread::yield();
}

} // namespace velmor::media
