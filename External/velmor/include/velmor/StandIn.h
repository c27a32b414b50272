#pragma once

#include <velmor/Export.h>
#include <velmor/Fonts.h>
#include <velmor/InputEvents.h>
#include <velmor/Settings.h>
#include <velmor/ViewListener.h>

#include <cstddef>
#include <cstdint>
#include <thread>

// Control and records of the stand-in engine, for tests and for runs without
// the real engine. Thread-safe. Pointers returned here stay valid until Reset.
namespace velmor::standin {

// The version the real engine reports.
constexpr const char* EngineVersion = "1.65.2.1";

// Where an injected failure strikes: that creation returns null.
enum class Failure : int32_t {
    None,
    LibraryInitialize,
    CreateSystem,
    CreateView,
    CreateSystemRenderer,
    CreateViewRenderer,
};

// Who reports advanced frames ready.
enum class FrameReadyDelivery : int32_t {
    DuringAdvance, // View::Advance calls the callback before it returns
    // A thread of the engine calls it soon after, as the engine does with
    // multithreaded rendering. A system renderer made on the thread that
    // started the library means rendering is not multithreaded: frames are
    // then reported during Advance again.
    EngineThread,
};

enum class Operation : int32_t {
    LibraryInitialize,
    LibraryInitializeWithRenderingLibrary,
    GetLibraryVersion,
    HintThreadUsage,
    ExecuteWork,
    StopWork,
    CreateSystem,
    SetTracing,
    GetFrameCaptureObject,
    FrameCaptureBegin,
    FrameCaptureEnd,
    LibraryUninitialize,
    SystemAddFontFolder,
    SystemCreateView,
    SystemCreateSystemRenderer,
    SystemAdvance,
    SystemUserImagesUsed,
    SystemClearCaches,
    SystemDestroy,
    ViewLoadURL,
    ViewReload,
    ViewClearCache,
    ViewAdvance,
    ViewFrameReady, // the frame-ready callback was called
    ViewFinishFrames,
    ViewSetRenderingAvailable,
    ViewResize,
    ViewSetRenderSize,
    ViewSetImmediateLayout,
    ViewSetContinuousRepaint,
    ViewSetFontFallbacks,
    ViewDestroy,
    SystemRendererSetBackend,
    SystemRendererCreateViewRenderer,
    SystemRendererReleaseRenderingResources,
    SystemRendererDestroy,
    ViewRendererSetRenderTarget,
    ViewRendererPaint,
    ViewRendererReleaseRenderingResources,
    ViewRendererDestroy,
    // The host answered a view's first Advance's request for its URL: Value is
    // the Finish status, Text the body.
    ViewResourceAnswered,
    // Text "path|family", Value sdf mode + style * 256 + weight * 65536.
    SystemAddFont,
    // Value the image count, FrameId the first image's byte count, Text its
    // bytes; the description is kept (FontAtlasAt).
    SystemAddFontAtlas,
    // Value width * 65536 + height; FrameId the first 32 bits the native
    // handle points at (OpenGL: the texture name), 0 without a handle.
    ViewRegisterUserBackground,
    // Input; the records are kept (KeyEventAt, ...). Value: the key code, the
    // mouse event type, the touch count, the gesture type.
    ViewSendKeyEvent,
    ViewSendMouseEvent,
    ViewSendTouchEvents,
    ViewSendGestureEvent,
    // Text the name; Value 0 for RegisterBinding, 1 for RegisterFunctionBinding.
    ViewRegisterBinding,
    // A binding's handler completed a call; Text the name.
    ViewBindingCompleted,
    // Developer operations; Value the kind or switch value. The objects they
    // return hold canned content: dump kind 6 "<dom view=ID/>", used images
    // kind 3 "image-a.png" and "image-b.png", stacking contexts
    // "{"view":ID}", page capture "PCAP" and the view id as one byte.
    ViewGetDebugDump,
    ViewSetDebugSwitch,
    ViewSetSecondDebugSwitch,
    ViewGetUsedImages,
    ViewGetStackingContextsDump,
    ViewCapturePage,
    // A debug tool ran (Text "A" or "B"); an engine-made object was released (Text its kind).
    DebugToolRun,
    DebugObjectReleased,
    // The kind-5 capture object: ViewId the view, Value the value.
    ViewCaptureSwitchSet,
    // Value 1 with a compositor, 0 without.
    ViewSetSubLayerCompositor,
    // Gamepads: ViewId the pad index; connected: Text the name, Value axes *
    // 256 + buttons; states are kept (GamepadStateAt).
    SystemGamepadConnected,
    SystemGamepadDisconnected,
    SystemGamepadState,
    // Capture requests: Value the mode (-1 for a backend capture), Text "flag"
    // when the flag is not null.
    ViewRequestFrameCapture,
    ViewRequestBackendCapture,
    // Page captures. Starting one keeps the view's next painted frame as a
    // command-buffer capture (canned captures: "REND" and 0 as one byte),
    // which View::CapturePage then returns instead of its canned bytes.
    // Loading one: Value the byte count, FrameId the immediate flag, Text the
    // bytes.
    ViewStartPageCapture,
    ViewLoadPageCapture,
};

VELMOR_API const char* OperationName(Operation operation);

// One call the engine received. Fields that the operation has no use for are 0.
struct Call {
    Operation Op;
    uint32_t ViewId;
    uint32_t FrameId;
    double Time;
    int64_t Value;    // flags, sizes, counts, work types
    const char* Text; // URL, path or version; never null
};

// Back to the defaults (version EngineVersion, no failure, delivery during
// Advance, no call journal, no blocks left alive) with every record emptied. No library may be alive.
VELMOR_API void Reset();
VELMOR_API void SetVersion(const char* version);
VELMOR_API void InjectFailure(Failure failure);
VELMOR_API void SetFrameReadyDelivery(FrameReadyDelivery delivery);
// Tests turn the call journal on; it stays off otherwise, so that a long run
// (every frame makes calls) does not grow it without end.
VELMOR_API void SetCallJournal(bool enabled);

// Capture requests are answered at the view renderer's next paint with canned
// bytes, "REND" and the mode as one byte or "BUFF", instead of through the
// rendering library (hosts without a back end paint nothing); so is a page
// capture.
VELMOR_API void SetCannedCaptures(bool enabled);

// Libraries started from now on allocate `count` blocks of 100 bytes under
// Memory::MT_DOM that they never free, for the host's leak report.
VELMOR_API void LeaveBlocksAlive(uint32_t count);

// One queued work item that Library::ExecuteWork (type, false, count) ran,
// and the thread that ran it. Work is queued by System::Advance when the host
// schedules the work itself (a task notification callback in LibraryParams):
// one item of each type, announced from the engine's notification thread by
// kind 0 (value 0) and kind 1 (value 1).
struct WorkItem {
    WorkType Type;
    std::thread::id Thread;
};
VELMOR_API size_t WorkItemCount();
VELMOR_API WorkItem WorkItemAt(size_t index);

// The journal of calls received while it was on, in order.
VELMOR_API size_t CallCount();
VELMOR_API Call CallAt(size_t index);

// Copies of every record received, text fields pointing at copies kept here.
VELMOR_API size_t LibraryParamsCount();
VELMOR_API const LibraryParams* LibraryParamsAt(size_t index);
VELMOR_API size_t SystemSettingsCount();
VELMOR_API const SystemSettings* SystemSettingsAt(size_t index);
VELMOR_API size_t ViewSettingsCount();
VELMOR_API const ViewSettings* ViewSettingsAt(size_t index);
// Copies of the atlas descriptions received, arrays and type name included.
VELMOR_API size_t FontAtlasCount();
VELMOR_API const FontAtlasDescription* FontAtlasAt(size_t index);

// Copies of the input records views received, in order, with the view's id.
template <typename Record>
struct Received {
    uint32_t ViewId;
    Record Event;
};
VELMOR_API size_t KeyEventCount();
VELMOR_API Received<KeyEventData> KeyEventAt(size_t index);
VELMOR_API size_t MouseEventCount();
VELMOR_API Received<MouseEventData> MouseEventAt(size_t index);
VELMOR_API size_t GestureEventCount();
VELMOR_API Received<GestureEventData> GestureEventAt(size_t index);
// Touch batches, whole: the batch's records and their count.
struct ReceivedTouches {
    uint32_t ViewId;
    const TouchEventData* Events;
    uint32_t Count;
};
VELMOR_API size_t TouchBatchCount();
VELMOR_API ReceivedTouches TouchBatchAt(size_t index);
// Pad states, arrays copied: the record's pointers lead to the copies.
struct ReceivedGamepadState {
    GamepadState State;
    float Buttons[GamepadState::ButtonCount];
    float Axes[GamepadState::AxisCount];
};
VELMOR_API size_t GamepadStateCount();
VELMOR_API ReceivedGamepadState GamepadStateAt(size_t index);

// One argument of a call from a page.
struct BindingArgument {
    enum class Kind : int32_t { Bool, String };
    Kind Type = Kind::Bool;
    bool Bool = false;
    const char* String = "";
};
// Calls the function a live view's page knows as `name`, as its script would,
// on the calling thread; false when the view has no such binding.
VELMOR_API bool InvokeBinding(uint32_t viewId, const char* name, const BindingArgument* arguments, uint32_t count);
// The listener a live view was created with; null when none.
VELMOR_API IViewListener* ListenerOf(uint32_t viewId);

// Calls that broke the engine's rules (a frame painted that was never
// reported, a system destroyed with live views, ...), one line each. A release
// that breaks them is refused: the object stays alive.
VELMOR_API size_t ProtocolErrorCount();
VELMOR_API const char* ProtocolErrorAt(size_t index);

// Objects alive now: libraries, systems, views, system renderers, view renderers.
struct LiveObjects {
    uint32_t Libraries;
    uint32_t Systems;
    uint32_t Views;
    uint32_t SystemRenderers;
    uint32_t ViewRenderers;
};
VELMOR_API LiveObjects CountLiveObjects();

} // namespace velmor::standin
