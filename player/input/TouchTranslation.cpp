/*
 * Turns one desktop touch message into one engine touch record per reported point, in the order
 * the desktop reads them. The point count is the low word of the word parameter, and a zero count
 * returns an empty list. The Shift, Ctrl and Alt state is read once and copied into every record
 * of the batch.
 */
#include "input/InputTranslation.h"

namespace input {

std::vector<velmor::TouchEventData> TranslateTouchMessage(desktop::Desktop& desktop, const desktop::Message& message)
{
    using velmor::TouchEventData;
    // At most 65535 points, from the 16-bit mask.
    const auto count = static_cast<size_t>(message.WParam & 0xFFFF);
    std::vector<TouchEventData> records(count);
    // All points are read, however many, into room for all of them; the
    // engine host refuses batches it cannot take.
    std::vector<desktop::TouchInput> inputs(count);
    if (count == 0 || !desktop.ReadTouchInputs(message, inputs))
        return records;
    const bool shift = desktop.IsKeyHeld(desktop::VirtualKey::Shift);
    const bool control = desktop.IsKeyHeld(desktop::VirtualKey::Control);
    const bool alt = desktop.IsKeyHeld(desktop::VirtualKey::Menu);
    for (size_t i = 0; i < count; ++i) {
        const desktop::TouchInput& input = inputs[i];
        TouchEventData& record = records[i];
        // Truncating integer division, e.g. 12345 becomes 123. The result of ScreenToClient is
        // ignored, so if it fails the screen values stay.
        int x = input.X / 100; // hundredths of a pixel
        int y = input.Y / 100;
        desktop.ScreenToClient(message.Window, x, y);
        record.X = x;
        record.Y = y;
        record.Id = static_cast<int32_t>(input.Id);
        // Up is checked first, so a point flagged both up and move ends. With none of the three
        // flags, Phase keeps its default.
        if (input.Flags & desktop::TouchInput::Up)
            record.Phase = TouchEventData::Ended;
        else if (input.Flags & desktop::TouchInput::Move)
            record.Phase = TouchEventData::Moved;
        else if (input.Flags & desktop::TouchInput::Down)
            record.Phase = TouchEventData::Began;
        record.Shift = shift;
        record.Ctrl = control;
        record.Alt = alt;
    }
    return records;
}

} // namespace input
