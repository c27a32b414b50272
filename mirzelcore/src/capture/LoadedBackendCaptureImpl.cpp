/*
 * Creates, tracks and frees the library's loaded backend captures. Create allocates an object and
 * adds it to a process-wide list guarded by one mutex. FromPublic turns a public pointer back into
 * a live object only by finding it in that list. The destructor takes the object out of the list
 * and frees each block that Keep handed out, and Release reaches it through LibraryDelete.
 */
#include "capture/LoadedBackendCaptureImpl.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace mirzel {

using Logging::LibraryLogger;

BackendCaptureReceiver::~BackendCaptureReceiver() = default;
LoadedBackendCapture::~LoadedBackendCapture() = default;

namespace {

// The live captures; few at a time, so a list is enough.
std::mutex& LiveMutex()
{
    // Function-local statics, so the mutex and the list are built on first use whatever the order
    // of static initialisation.
    static std::mutex mutex;
    return mutex;
}

pyq::dyn_array_vector<LoadedBackendCaptureImpl*, LibraryMemory>& LiveCaptures()
{
    static pyq::dyn_array_vector<LoadedBackendCaptureImpl*, LibraryMemory> live;
    return live;
}

} // namespace

LoadedBackendCaptureImpl* LoadedBackendCaptureImpl::Create()
{
    auto* capture = LibraryNew<LoadedBackendCaptureImpl>();
    // A failed registration leaves m_Registered false, so the destructor run by LibraryDelete does
    // not search the list.
    if (!capture || !capture->Register()) {
        LibraryDelete(capture);
        LibraryLogger::LogAllocationFailure();
        return nullptr;
    }
    return capture;
}

bool LoadedBackendCaptureImpl::Register()
{
    std::lock_guard lock(LiveMutex());
    m_Registered = LiveCaptures().PushBack(this);
    return m_Registered;
}

LoadedBackendCaptureImpl* LoadedBackendCaptureImpl::FromPublic(LoadedBackendCapture* capture)
{
    if (!capture)
        return nullptr;
    std::lock_guard lock(LiveMutex());
    for (LoadedBackendCaptureImpl* live : LiveCaptures()) {
        // Addresses are only compared, never dereferenced, so a pointer that is not in the list
        // yields null without being read.
        if (static_cast<LoadedBackendCapture*>(live) == capture)
            return live;
    }
    return nullptr;
}

void LoadedBackendCaptureImpl::Release()
{
    LibraryDelete(this);
}

LoadedBackendCaptureImpl::~LoadedBackendCaptureImpl()
{
    if (m_Registered) {
        std::lock_guard lock(LiveMutex());
        auto& live = LiveCaptures();
        for (uint32_t i = 0; i < live.Size(); ++i) {
            if (live[i] == this) {
                // Moves the last entry into the gap and shrinks the list by one, so the order of
                // the list is not kept.
                live[i] = live[live.Size() - 1];
                live.Resize(live.Size() - 1);
                break;
            }
        }
        // The list's storage goes with the last capture, so that nothing of
        // the library's allocator outlives the objects.
        if (live.Size() == 0)
            live = pyq::dyn_array_vector<LoadedBackendCaptureImpl*, LibraryMemory>();
    }
    for (void* block : m_Blocks)
        LibraryFree(block, 16);
}

void* LoadedBackendCaptureImpl::Keep(uint64_t bytes)
{
    if (bytes > SIZE_MAX - 16)
        return nullptr;
    // Room for the entry is reserved before the block is allocated, so a block is not allocated
    // when its entry cannot be recorded.
    if (!m_Blocks.Reserve(m_Blocks.Size() + 1))
        return nullptr;
    // A request of 0 bytes still gets a 1-byte block, so a successful call never returns null.
    void* block = LibraryAllocate(size_t(std::max<uint64_t>(bytes, 1)), 16);
    if (!block)
        return nullptr;
    std::memset(block, 0, size_t(std::max<uint64_t>(bytes, 1)));
    m_Blocks.PushBack(block);
    return block;
}

} // namespace mirzel
