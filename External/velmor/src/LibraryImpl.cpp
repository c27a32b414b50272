#include "EngineObjects.h"
#include "StandInState.h"

#include <string>

namespace velmor {
namespace {

standin::State& Journal()
{
    return standin::State::Get();
}

Library* StartLibrary(const LibraryParams& params, standin::Operation operation)
{
    Journal().Record(operation, 0, 0, 0.0, params.LogLevel, params.ExtraArguments ? params.ExtraArguments : "");
    Journal().Store(params);
    if (Journal().Fails(standin::Failure::LibraryInitialize))
        return nullptr;
    const bool fromEngineThread = Journal().Delivery() == standin::FrameReadyDelivery::EngineThread;
    return new standin::LibraryImpl(fromEngineThread);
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
    return StartLibrary(params, standin::Operation::LibraryInitialize);
}

Library* Library::InitializeWithRenderingLibrary(const LibraryParamsWithExternalRenderingLibrary& params,
                                                 mirzel::IRenderingLibrary* renderingLibrary)
{
    if (!renderingLibrary) {
        Journal().ProtocolError("Library::InitializeWithRenderingLibrary without a rendering library");
        return nullptr;
    }
    return StartLibrary(params, standin::Operation::LibraryInitializeWithRenderingLibrary);
}

bool Library::DecodeURLString(const char* text, size_t textLength, char* out, size_t* length)
{
    if (!text || !out || !length)
        return false;
    std::string decoded;
    for (size_t i = 0; i < textLength; ++i) {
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

LibraryImpl::LibraryImpl(bool deliverFromEngineThread)
    : m_Version(State::Get().Version())
{
    if (deliverFromEngineThread)
        m_Deliverer = std::make_unique<FrameReadyDeliverer>();
    State::Get().CountLibrary(+1);
}

LibraryImpl::~LibraryImpl()
{
    State::Get().CountLibrary(-1);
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

void LibraryImpl::ExecuteWork(WorkType type, bool loop, [[maybe_unused]] int32_t count)
{
    State::Get().Record(Operation::ExecuteWork, 0, 0, 0.0, type, loop ? "loop" : "once");
    if (!loop)
        return; // the stand-in queues no work of its own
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
    if (m_System) {
        State::Get().ProtocolError("Library::CreateSystem while a system exists");
        return nullptr;
    }
    m_System = new SystemImpl(*this);
    return m_System;
}

void LibraryImpl::SetTracing(bool enabled, const char* fileName, int32_t mode)
{
    State::Get().Record(Operation::SetTracing, 0, 0, 0.0, enabled ? mode : -1, fileName ? fileName : "");
}

FrameCapture* LibraryImpl::GetFrameCaptureObject(int32_t kind)
{
    State::Get().Record(Operation::GetFrameCaptureObject, 0, 0, 0.0, kind);
    return kind == 3 ? &m_FrameCapture : nullptr;
}

void LibraryImpl::Uninitialize(bool releaseAll)
{
    State::Get().Record(Operation::LibraryUninitialize, 0, 0, 0.0, releaseAll);
    if (m_System) {
        State::Get().ProtocolError("Library::Uninitialize before System::Destroy");
        return;
    }
    {
        std::unique_lock lock(m_WorkMutex);
        if (m_RunningLoops > 0) {
            State::Get().ProtocolError("Library::Uninitialize while ExecuteWork loops run");
            m_WorkStopRequested = true;
            m_WorkStopped.notify_all();
            m_WorkStopped.wait(lock, [this] { return m_RunningLoops == 0; });
        }
    }
    delete this;
}

} // namespace standin
} // namespace velmor
