/*
 * Places the desktop's IME candidate window at x + width + 1 and y + height - 10 of the given box,
 * and does nothing without a host desktop.
 */
#include "engine/WinDesktopViewListener.h"

#include "engine/VelmorApplication.h"

void WinDesktopViewListener::SetIMECandidatePosition(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (Host() && Host()->GetDesktop())
        Host()->GetDesktop()->SetImeCandidatePosition(x + width + 1, y + height - 10);
}
