/*
 * Gives libvpx a worker table that runs each launched job as an engine task. Each worker gets a
 * record in host memory holding a busy flag and the user data read at init from the thread-local
 * value that DecodeInto sets. Launch sets the flag, the job clears it after the hook, and sync
 * yields until it is clear. Reset and end manage the record, and without a record, launch runs the
 * hook inline.
 */
#include "VPXWorkers.h"

#include "HostFunctions.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>

extern "C" {
int vpx_set_worker_interface(const velmor::media::VPxWorkerInterface* workerInterface);
}

namespace velmor::media {

// Checks that these records have the field offsets and size libvpx uses with 8-byte pointers.
static_assert(sizeof(VPxWorker) == 48 && offsetof(VPxWorker, status_) == 8 && offsetof(VPxWorker, hook) == 16 &&
              offsetof(VPxWorker, data1) == 24 && offsetof(VPxWorker, data2) == 32 &&
              offsetof(VPxWorker, had_error) == 40);
static_assert(sizeof(VPxWorkerInterface) == 6 * sizeof(void*));

// One per libvpx worker, in host memory.
struct VPxWorkerImplRecord {
    std::atomic<uint8_t> Busy;
    void* CreateTaskFuncUserData;
};

namespace {

thread_local void* t_WorkerUserData = nullptr;

void VPXWorkerInit(VPxWorker* worker)
{
    std::memset(static_cast<void*>(worker), 0, sizeof(*worker));
    auto* impl = sondrel::HostNew<VPxWorkerImplRecord>();
    // A worker without a record makes reset return 0.
    if (!impl)
        return; // reset then reports the failure to libvpx
    impl->Busy.store(0);
    // Captured here because libvpx's init takes no user argument.
    impl->CreateTaskFuncUserData = t_WorkerUserData;
    worker->impl_ = impl;
}

int VPXWorkerReset(VPxWorker* worker)
{
    if (!worker->impl_)
        return 0;
    worker->had_error = 0;
    worker->impl_->Busy.store(0);
    return 1;
}

int VPXWorkerSync(VPxWorker* worker)
{
    if (worker->impl_) {
        while (worker->impl_->Busy.load() != 0)
            std::this_thread::yield();
    }
    return worker->had_error ? 0 : 1;
}

void RunHook(VPxWorker* worker)
{
    if (worker->hook && !worker->hook(worker->data1, worker->data2))
        worker->had_error = 1;
}

void VPXWorkerJob(void* taskData)
{
    auto* worker = static_cast<VPxWorker*>(taskData);
    RunHook(worker);
    // Cleared after the hook has set had_error, so sync reads the final error state.
    worker->impl_->Busy.store(0);
}

void VPXWorkerLaunch(VPxWorker* worker)
{
    if (!worker->impl_) {
        RunHook(worker);
        return;
    }
    // Set before the task is created, so a sync that comes right after launch cannot see a clear
    // flag before the job has run.
    worker->impl_->Busy.store(1);
    sondrel::Host().CreateTask(&VPXWorkerJob, nullptr, worker, worker->impl_->CreateTaskFuncUserData);
}

void VPXWorkerExecute(VPxWorker* worker)
{
    RunHook(worker);
}

void VPXWorkerEnd(VPxWorker* worker)
{
    sondrel::HostDelete(worker->impl_);
    worker->impl_ = nullptr;
}

const VPxWorkerInterface kInterface = { VPXWorkerInit,   VPXWorkerReset,   VPXWorkerSync,
                                        VPXWorkerLaunch, VPXWorkerExecute, VPXWorkerEnd };

} // namespace

const VPxWorkerInterface& VPXWorkerInterfaceTable()
{
    return kInterface;
}

bool InstallVPXWorkerInterface()
{
    return vpx_set_worker_interface(&kInterface) != 0;
}

void SetWorkerUserDataForThisThread(void* userData)
{
    t_WorkerUserData = userData;
}

} // namespace velmor::media
