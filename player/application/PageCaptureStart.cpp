/*
 * Starts or replays full page captures as the command line asks, once the engine host's views
 * exist. Capturing starts on the current view. A capture file is read whole and loaded into the
 * view named by --view-replay. Before loading, the code checks for no views, an out-of-range index
 * and an unreadable or empty file, and logs each as an error. Asking for both capturing and
 * loading only adds a warning: both still happen.
 */
#include "application/Application.h"

#include "engine/VelmorApplication.h"
#include "logging/Log.h"
#include "resources/ReadWholeFile.h"

#include <velmor/Library.h>

namespace app {

void Application::StartPageCaptures(const CommandLineOptions& options)
{
    if (options.StartPageCapture) {
        if (velmor::View* view = m_EngineHost->ViewAt(m_EngineHost->CurrentViewIndex()))
            view->StartPageCapture();
    }
    if (!options.PageCaptureFile.empty()) {
        // Read before the checks, so the file is read even when no view can take it.
        const std::vector<uint8_t> capture = resources::ReadWholeFile(options.PageCaptureFile.c_str());
        const size_t views = m_EngineHost->ViewCount();
        if (views == 0) {
            LogError("this method must be called after the views have been initialzed!");
        } else if (options.ViewReplay < 0 || static_cast<size_t>(options.ViewReplay) >= views) {
            // An index from the command line: nothing to load it into.
            LogError("The page capture ", options.PageCaptureFile, " is not loaded: --view-replay ", options.ViewReplay,
                     " names no view (there are ", views, ")");
        } else if (capture.empty()) {
            LogError("The page capture ", options.PageCaptureFile, " is not loaded: it cannot be read or is empty");
        } else if (velmor::View* view = m_EngineHost->ViewAt(static_cast<size_t>(options.ViewReplay))) {
            view->LoadPageCapture(capture.data(), capture.size(), true);
        }
    }
    if (options.StartPageCapture && !options.PageCaptureFile.empty())
        LogWarning("Starting with both full page capturing and loading of a full page capture!");
}

} // namespace app
