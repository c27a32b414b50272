#pragma once

#include <cstdint>

// What an engine view asks of the host. The host derives from IViewListener
// and hands one listener per view in ViewSettings; the view borrows it until
// View::Destroy. Every operation has a body: the engine's own behaviour where
// the engine has one, otherwise nothing, false or null. Main thread only.
namespace velmor {

class IClientSideSocket;
class ISocketListener;

// The size information a page can ask for, in pixels.
struct ViewportInfo {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t AvailableWidth = 0;
    int32_t AvailableHeight = 0;
    int32_t ColorDepth = 0;
    int32_t PixelDepth = 0;
};

// Receives the clipboard text the engine asked for: UTF-8, `length` bytes
// with the terminating zero counted. Borrowed for the call.
class IClipboardTextReceiver {
public:
    virtual void OnClipboardText(const char* text, uint32_t length) = 0;

protected:
    ~IClipboardTextReceiver() = default;
};

class IViewListener {
public:
    virtual ~IViewListener() = default;

    // A callback the engine runs for the view's own purposes; true when handled.
    virtual bool ForwardViewCallback(uint32_t /*kind*/, void* /*arguments*/) { return true; }
    // With ViewSettings::InterceptResourceRequests: true when the host serves
    // the request itself. The engine's default serves it through the resource
    // handler.
    virtual bool OnResourceRequestIntercepted(const char* /*url*/) { return false; }
    virtual void OnNavigateTo(const char* /*url*/) {}
    virtual void OnDocumentLoaded() {}
    virtual void OnFinishLoad(const char* /*url*/) {}
    virtual void OnFailLoad(const char* /*url*/, const char* /*error*/) {}
    // The page's script is ready: bindings registered now reach it. Runs at
    // every load. Returns false when the host's bindings could not be made.
    virtual bool OnReadyForBindings() { return true; }
    virtual void OnBindingsReleased() {}
    virtual void GetViewportInfo(ViewportInfo& /*info*/) {}
    virtual bool IsNativeTextInputAvailable() { return false; }
    virtual bool IsVirtualKeyboardShown() { return false; }
    virtual bool GetSafeArea(int32_t* /*rectangle*/) { return false; }
    // Audio of the page's media elements. The engine's defaults play nothing.
    virtual void OnAudioStreamCreated(int32_t /*id*/, int32_t /*bitDepth*/, int32_t /*channels*/,
                                      int32_t /*sampleRate*/)
    {
    }
    virtual void OnAudioStreamClosed(int32_t /*id*/) {}
    virtual void OnAudioStreamPlay(int32_t /*id*/) {}
    virtual void OnAudioStreamPause(int32_t /*id*/) {}
    virtual void OnAudioDataReceived(int32_t /*id*/, int32_t /*samplesPerChannel*/, float** /*channelPlanes*/,
                                     int32_t /*channelCount*/)
    {
    }
    virtual void OnAudioStreamEnded(int32_t /*id*/) {}
    virtual void OnAudioStreamVolumeChanged(int32_t /*id*/, float /*volume*/) {}
    virtual void OnTextInputFocusChanged(bool /*focused*/) {}
    // Where the IME's candidate window belongs: the caret's box in client pixels.
    virtual void SetIMECandidatePosition(int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/) {}
    // The page wants another cursor: the engine's cursor number, and the
    // image URL of a custom cursor (null otherwise).
    virtual void OnCursorChanged(int32_t /*cursor*/, const char* /*url*/) {}
    // UTF-8 text of `length` bytes, without a terminating zero.
    virtual void SetClipboardText(const char* /*text*/, uint32_t /*length*/) {}
    virtual void GetClipboardText(IClipboardTextReceiver* /*receiver*/) {}
    // A client websocket for the page, or null. The engine's default opens none.
    virtual IClientSideSocket* OnCreateWebSocket(ISocketListener* /*listener*/, const char* /*url*/,
                                                 const char* const* /*protocols*/, uint32_t /*protocolCount*/)
    {
        return nullptr;
    }
    // A listener of the same kind for another view; the caller owns it.
    virtual IViewListener* Clone() { return nullptr; }
};

} // namespace velmor
