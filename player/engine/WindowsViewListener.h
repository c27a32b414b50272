#pragma once

#include "engine/BaseViewListener.h"

// The listener with the window's cursor and the clipboard.
class WindowsViewListener : public BaseViewListener {
public:
    void OnCursorChanged(int32_t cursor, const char* url) override;
    void SetClipboardText(const char* text, uint32_t length) override;
    void GetClipboardText(velmor::IClipboardTextReceiver* receiver) override;
    WindowsViewListener* Clone() override { return new WindowsViewListener(); }
};
