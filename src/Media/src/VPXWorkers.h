#pragma once

#include <cstdint>

namespace velmor::media {

// libvpx 1.12's worker records, declared here because its vpx_thread.h is not
// installed. The layout is pinned by the tests: a tiled VP9 decode runs its
// jobs through this table.
struct VPxWorkerImplRecord;
enum VPxWorkerStatus { VPX_WORKER_NOT_OK = 0, VPX_WORKER_OK, VPX_WORKER_WORK };
typedef int (*VPxWorkerHook)(void* data1, void* data2);

struct VPxWorker {
    VPxWorkerImplRecord* impl_;
    VPxWorkerStatus status_;
    VPxWorkerHook hook;
    void* data1;
    void* data2;
    int had_error;
};

struct VPxWorkerInterface {
    void (*init)(VPxWorker* worker);
    int (*reset)(VPxWorker* worker);
    int (*sync)(VPxWorker* worker);
    void (*launch)(VPxWorker* worker);
    void (*execute)(VPxWorker* worker);
    void (*end)(VPxWorker* worker);
};

// The table that runs every libvpx worker job as an engine task (null owner,
// the user data of the decode that set the worker up).
const VPxWorkerInterface& VPXWorkerInterfaceTable();
// Installs the table into the plug-in's copy of libvpx; false if refused.
bool InstallVPXWorkerInterface();
// libvpx's init takes no user argument: the decode call sets the user data
// for the workers it initializes on this thread, around vpx_codec_decode.
void SetWorkerUserDataForThisThread(void* userData);

} // namespace velmor::media
