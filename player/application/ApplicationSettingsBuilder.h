#pragma once

#include "options/ApplicationSettings.h"
#include "options/CommandLineOptions.h"

#include <cstdint>

namespace app {

// The parts of the application settings that come from the command line
// alone; Application::Initialize adds the window, callbacks and services.

// The switches that a randomized run draws: with RandomizeOptions, from the
// seed (0: the low 32 bits of `nowSeconds`) in a fixed order; otherwise from
// the options, with the engine's time callback on exactly when there is no
// fixed time step.
void ApplySettingSwitches(ApplicationSettings& settings, const CommandLineOptions& options, int64_t nowSeconds);

// Draws every randomized setting from `seed`, in the order that makes one seed
// reproduce one run.
void RandomizeSettings(ApplicationSettings& settings, int32_t seed);

// The fields copied from the options as they are.
void CopyOptionSettings(ApplicationSettings& settings, const CommandLineOptions& options);

} // namespace app
