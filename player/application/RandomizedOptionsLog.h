#pragma once

namespace app {

struct ApplicationSettings;

// For a randomized run, logs the seed and every randomized setting, one line
// each, so that the run can be repeated with the same seed. Nothing
// otherwise, and nothing without a log handler.
void LogRandomizedOptions(const ApplicationSettings& settings);

} // namespace app
