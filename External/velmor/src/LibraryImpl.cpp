/*
 * Starts the library and implements it. Both Initialize entry points go through StartLibrary,
 * which records the call, may be told by State to fail, builds a LibraryImpl and connects
 * rendering. LibraryImpl owns the engine's memory blocks, the optional deliverer and notifier
 * threads, and the work counters that QueueWork fills and ExecuteWork drains under m_WorkMutex.
 * Misuse is reported as a protocol error. Uninitialize deletes the object itself.
 */
#include "EngineObjects.h"
#include "StandInState.h"

#include <string>

namespace velmor {
namespace {

standin::State& Journal()
{
    return standin::State::Get();
}

Library* StartLibrary(const LibraryParams& params, standin::Operation operation,
                      mirzel::IRenderingLibrary* renderingLibrary)
{
    // Recorded before the failure check, so a refused start still appears in the journal; a null
    // ExtraArguments is recorded as empty.
    Journal().Record(operation, 0, 0, 0.0, params.LogLevel, params.ExtraArguments ? params.ExtraArguments : "");
    Journal().Store(params);
    if (Journal().Fails(standin::Failure::LibraryInitialize))
        return nullptr;
    // Engine-thread delivery gives the library a FrameReadyDeliverer; otherwise frames are
    // reported during View::Advance.
    const bool fromEngineThread = Journal().Delivery() == standin::FrameReadyDelivery::EngineThread;
    auto* library = new standin::LibraryImpl(params, fromEngineThread);
    // The library is built first so its log exists for the error; deleting it runs the destructor,
    // which frees its blocks and undoes CountLibrary.
    if (!library->ConnectRendering(params, renderingLibrary)) {
        library->Log().Write(Logging::Error, "Unable to start the rendering library");
        delete library;
        return nullptr;
    }
    return library;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Library* Library::Initialize(const LibraryParams& params)
{
    return StartLibrary(params, standin::Operation::LibraryInitialize, nullptr);
}

Library* Library::InitializeWithRenderingLibrary(const LibraryParamsWithExternalRenderingLibrary& params,
                                                 mirzel::IRenderingLibrary* renderingLibrary)
{
    if (!renderingLibrary) {
        Journal().ProtocolError("Library::InitializeWithRenderingLibrary without a rendering library");
        return nullptr;
    }
    return StartLibrary(params, standin::Operation::LibraryInitializeWithRenderingLibrary, renderingLibrary);
}

bool Library::DecodeURLString(const char* text, size_t textLength, char* out, size_t* length)
{
    if (!text || !length)
        return false;
    std::string decoded;
    for (size_t i = 0; i < textLength; ++i) {
        // A percent needs two characters after it: "a%20b" yields "a b" (size 3), while "%zz" or a
        // trailing "%2" is copied unchanged.
        if (text[i] == '%' && i + 2 < textLength) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    // A null out asks only for the decoded size, so a caller can size its buffer and call again.
    if (!out) {
        *length = decoded.size();
        return true;
    }
    // Too small a buffer fails before writing and leaves *length as the capacity; the copy adds no
    // terminating zero.
    if (decoded.size() > *length)
        return false;
    decoded.copy(out, decoded.size());
    *length = decoded.size();
    return true;
}

namespace standin {

void FrameCaptureImpl::Begin()
{
    if (m_Active)
        State::Get().ProtocolError("FrameCapture::Begin while a capture is active");
    m_Active = true;
    State::Get().Record(Operation::FrameCaptureBegin);
}

void FrameCaptureImpl::End(bool save)
{
    if (!m_Active)
        State::Get().ProtocolError("FrameCapture::End without Begin");
    m_Active = false;
    State::Get().Record(Operation::FrameCaptureEnd, 0, 0, 0.0, save);
}

LibraryImpl::LibraryImpl(const LibraryParams& params, bool deliverFromEngineThread)
    : m_Memory(params.Allocator)
    , m_Log(params.LogHandler, params.LogLevel)
    , m_Version(State::Get().Version())
    , m_OnTask(params.OnTaskNotification)
    , m_TaskUserData(params.TaskNotificationUserData)
{
    // Each FrameReadyDeliverer starts its own thread, so one is made only for engine-thread
    // delivery or a host task callback.
    if (deliverFromEngineThread)
        m_Deliverer = std::make_unique<FrameReadyDeliverer>();
    if (m_OnTask)
        m_Notifier = std::make_unique<FrameReadyDeliverer>();
    // These go through the host's allocator when one is given; the destructor frees them in
    // reverse order.
    m_StateBlock = m_Memory.Allocate(512, Memory::MT_System);
    m_AlignedBlock = m_Memory.AlignedAllocate(256, 16, Memory::MT_TaskSystemMemory);
    m_Region = m_Memory.ReserveRegion(65536);
    if (m_Region)
        static_cast<unsigned char*>(m_Region)[65535] = 1;
    for (uint32_t i = State::Get().BlocksLeftAlive(); i > 0; --i)
        m_LeftAlive.push_back(m_Memory.Allocate(100, Memory::MT_DOM));
    State::Get().CountLibrary(+1);
}

bool LibraryImpl::ConnectRendering(const LibraryParams& params, mirzel::IRenderingLibrary* hostLibrary)
{
    m_Rendering = RenderingLink::Make(params, hostLibrary, m_Log);
    return m_Rendering != nullptr;
}

LibraryImpl::~LibraryImpl()
{
    // Nothing may report to the host once the library is gone.
    m_Notifier.reset();
    // Like the notifier's reset above, this joins its thread after the queue drains, so queued
    // reports finish before the rendering link and memory blocks go.
    m_Deliverer.reset();
    m_Rendering.reset();
    m_Memory.ReleaseRegion(m_Region);
    m_Memory.AlignedFree(m_AlignedBlock, Memory::MT_TaskSystemMemory);
    m_Memory.Free(m_StateBlock, Memory::MT_System);
    // m_LeftAlive stays allocated on purpose: the host's leak report shows it.
    State::Get().CountLibrary(-1);
}

void LibraryImpl::QueueWork()
{
    // Without a task callback there is no notifier and nothing is counted, so ExecuteWork finds no
    // pending work.
    if (!m_Notifier)
        return;
    {
        std::lock_guard lock(m_WorkMutex);
        ++m_PendingWork[WT_Background];
        ++m_PendingWork[WT_Layout];
    }
    m_Notifier->Post([this] {
        m_Memory.Churn(Memory::MT_Loader);
        m_OnTask(m_TaskUserData, 0, 0);
        m_OnTask(m_TaskUserData, 1, 1);
    });
}

void LibraryImpl::FlushNotifications()
{
    if (m_Notifier)
        m_Notifier->Flush();
}

void LibraryImpl::RunPendingWork(WorkType type, int32_t count)
{
    if (type != WT_Background && type != WT_Layout)
        return;
    // A negative count runs until none is pending; otherwise at most count items, e.g. 3 pending
    // with count 2 runs two and leaves one.
    for (int32_t done = 0; count < 0 || done < count; ++done) {
        {
            std::lock_guard lock(m_WorkMutex);
            // The lock covers only the counter, so the churn and journal entry run unlocked and
            // QueueWork can add meanwhile.
            if (m_PendingWork[type] == 0)
                return;
            --m_PendingWork[type];
        }
        m_Memory.Churn(type == WT_Layout ? Memory::MT_Layout : Memory::MT_Loader);
        State::Get().RecordWorkItem(type);
    }
}

const char* LibraryImpl::GetLibraryVersion()
{
    State::Get().Record(Operation::GetLibraryVersion, 0, 0, 0.0, 0, m_Version);
    return m_Version.c_str();
}

void LibraryImpl::HintThreadUsage(WorkType type)
{
    State::Get().Record(Operation::HintThreadUsage, 0, 0, 0.0, type);
}

void LibraryImpl::ExecuteWork(WorkType type, bool loop, int32_t count)
{
    State::Get().Record(Operation::ExecuteWork, 0, 0, 0.0, type, loop ? "loop" : "once");
    if (!loop) {
        RunPendingWork(type, count);
        return;
    }
    // A loop does no work; it blocks until StopWork or Uninitialize sets the stop flag, which
    // nothing clears, so later loops return at once.
    m_Memory.Churn(Memory::MT_TaskSystemMemory);
    std::unique_lock lock(m_WorkMutex);
    ++m_RunningLoops;
    m_WorkStopped.wait(lock, [this] { return m_WorkStopRequested; });
    --m_RunningLoops;
    m_WorkStopped.notify_all();
}

void LibraryImpl::StopWork()
{
    State::Get().Record(Operation::StopWork);
    {
        std::lock_guard lock(m_WorkMutex);
        m_WorkStopRequested = true;
    }
    m_WorkStopped.notify_all();
}

System* LibraryImpl::CreateSystem(const SystemSettings& settings)
{
    State::Get().Record(Operation::CreateSystem, 0, 0, 0.0, settings.DebuggerPort);
    State::Get().Store(settings);
    if (State::Get().Fails(Failure::CreateSystem))
        return nullptr;
    // Only one system at a time; OnSystemDestroyed clears m_System.
    if (m_System) {
        State::Get().ProtocolError("Library::CreateSystem while a system exists");
        return nullptr;
    }
    m_System = new SystemImpl(*this, settings.ResourceHandler);
    return m_System;
}

void LibraryImpl::SetTracing(bool enabled, const char* fileName, int32_t mode)
{
    State::Get().Record(Operation::SetTracing, 0, 0, 0.0, enabled ? mode : -1, fileName ? fileName : "");
}

FrameCapture* LibraryImpl::GetFrameCaptureObject(int32_t kind)
{
    State::Get().Record(Operation::GetFrameCaptureObject, 0, 0, 0.0, kind);
    if (kind == 5)
        return &m_CaptureSwitch;
    return kind == 3 ? &m_FrameCapture : nullptr;
}

void LibraryImpl::Uninitialize(bool releaseAll)
{
    State::Get().Record(Operation::LibraryUninitialize, 0, 0, 0.0, releaseAll);
    // A refused call leaves the library alive, so the host can destroy the system and call again.
    if (m_System) {
        State::Get().ProtocolError("Library::Uninitialize before System::Destroy");
        return;
    }
    {
        std::unique_lock lock(m_WorkMutex);
        // Loops still waiting would wake on a freed mutex, so they are stopped and waited out
        // before the delete.
        if (m_RunningLoops > 0) {
            State::Get().ProtocolError("Library::Uninitialize while ExecuteWork loops run");
            m_WorkStopRequested = true;
            m_WorkStopped.notify_all();
            m_WorkStopped.wait(lock, [this] { return m_RunningLoops == 0; });
        }
    }
    // The object ends here; the host's pointer dangles from now on.
    delete this;
}

} // namespace standin
} // namespace velmor
