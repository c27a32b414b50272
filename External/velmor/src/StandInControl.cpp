#include "ReceivedInput.h"
#include "StandInState.h"

#include <array>

namespace velmor::standin {
namespace {

// Indexed by the numeric value of Operation, so the entries must stay in the enumeration's order.
// A new operation needs its name at the matching position.
constexpr std::array OperationNames = {
    "Library::Initialize",
    "Library::InitializeWithRenderingLibrary",
    "Library::GetLibraryVersion",
    "Library::HintThreadUsage",
    "Library::ExecuteWork",
    "Library::StopWork",
    "Library::CreateSystem",
    "Library::SetTracing",
    "Library::GetFrameCaptureObject",
    "FrameCapture::Begin",
    "FrameCapture::End",
    "Library::Uninitialize",
    "System::AddFontFolder",
    "System::CreateView",
    "System::CreateSystemRenderer",
    "System::Advance",
    "System::UserImagesUsed",
    "System::ClearCaches",
    "System::Destroy",
    "View::LoadURL",
    "View::Reload",
    "View::ClearCache",
    "View::Advance",
    "frame ready",
    "View::FinishFrames",
    "View::SetRenderingAvailable",
    "View::Resize",
    "View::SetRenderSize",
    "View::SetImmediateLayout",
    "View::SetContinuousRepaint",
    "View::SetFontFallbacks",
    "View::Destroy",
    "SystemRenderer::SetBackend",
    "SystemRenderer::CreateViewRenderer",
    "SystemRenderer::ReleaseRenderingResources",
    "SystemRenderer::Destroy",
    "ViewRenderer::SetRenderTarget",
    "ViewRenderer::Paint",
    "ViewRenderer::ReleaseRenderingResources",
    "ViewRenderer::Destroy",
    "resource answered",
    "System::AddFont",
    "System::AddFontAtlas",
    "View::RegisterUserBackground",
    "View::SendKeyEvent",
    "View::SendMouseEvent",
    "View::SendTouchEvents",
    "View::SendGestureEvent",
    "View::RegisterBinding",
    "binding completed",
    "View::GetDebugDump",
    "View::SetDebugSwitch",
    "View::SetSecondDebugSwitch",
    "View::GetUsedImages",
    "View::GetStackingContextsDump",
    "View::CapturePage",
    "debug tool run",
    "debug object released",
    "capture switch set",
    "View::SetSubLayerCompositor",
    "System::OnGamepadConnected",
    "System::OnGamepadDisconnected",
    "System::OnGamepadState",
    "View::RequestFrameCapture",
    "View::RequestBackendCapture",
    "View::StartPageCapture",
    "View::LoadPageCapture",
};
// Ties the table's length to the last enumerator, so a missing or extra name fails to compile,
// though two swapped names do not. If a later enumerator is added, this must name the new last
// one.
static_assert(OperationNames.size() == static_cast<size_t>(Operation::ViewLoadPageCapture) + 1,
              "one name per operation");

} // namespace

const char* OperationName(Operation operation)
{
    const auto index = static_cast<size_t>(operation);
    // A value outside the enumeration, for example from a cast, gives a fixed text instead of
    // reading past the table.
    return index < OperationNames.size() ? OperationNames[index] : "unknown operation";
}

void Reset()
{
    // Clears the received input as well, so one call brings back the starting configuration with
    // empty records. The live-object counters are not cleared by State::Reset.
    State::Get().Reset();
    ReceivedInput::Get().Reset();
}

void SetVersion(const char* version)
{
    // Null becomes the empty version, because a std::string_view must not be built from a null
    // pointer.
    State::Get().SetVersion(version ? version : "");
}

void InjectFailure(Failure failure)
{
    // Only one failure is armed at a time. Setting another replaces it, and Failure::None disarms.
    State::Get().SetFailure(failure);
}

void SetFrameReadyDelivery(FrameReadyDelivery delivery)
{
    State::Get().SetDelivery(delivery);
}

void SetCallJournal(bool enabled)
{
    State::Get().SetJournal(enabled);
}

void SetCannedCaptures(bool enabled)
{
    State::Get().SetCannedCaptures(enabled);
}

void LeaveBlocksAlive(uint32_t count)
{
    State::Get().SetBlocksLeftAlive(count);
}

size_t WorkItemCount()
{
    return State::Get().WorkItemCount();
}

WorkItem WorkItemAt(size_t index)
{
    return State::Get().WorkItemAt(index);
}

size_t CallCount()
{
    return State::Get().CallCount();
}

Call CallAt(size_t index)
{
    return State::Get().CallAt(index);
}

size_t LibraryParamsCount()
{
    return State::Get().LibraryParamsCount();
}

const LibraryParams* LibraryParamsAt(size_t index)
{
    // The returned pointers stay valid until Reset, because State keeps these records in deques.
    return State::Get().LibraryParamsAt(index);
}

size_t SystemSettingsCount()
{
    return State::Get().SystemSettingsCount();
}

const SystemSettings* SystemSettingsAt(size_t index)
{
    return State::Get().SystemSettingsAt(index);
}

size_t ViewSettingsCount()
{
    return State::Get().ViewSettingsCount();
}

const ViewSettings* ViewSettingsAt(size_t index)
{
    return State::Get().ViewSettingsAt(index);
}

size_t ProtocolErrorCount()
{
    return State::Get().ProtocolErrorCount();
}

const char* ProtocolErrorAt(size_t index)
{
    return State::Get().ProtocolErrorAt(index);
}

LiveObjects CountLiveObjects()
{
    // A copy taken under the lock, not a live view of the counters.
    return State::Get().Live();
}

} // namespace velmor::standin

namespace velmor::standin {

size_t FontAtlasCount()
{
    return State::Get().FontAtlasCount();
}

const FontAtlasDescription* FontAtlasAt(size_t index)
{
    return State::Get().FontAtlasAt(index);
}

} // namespace velmor::standin
