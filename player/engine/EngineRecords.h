#pragma once

#include "application/ApplicationSettings.h"

#include <velmor/Settings.h>

// The engine's start-up records as the engine host fills them from the
// application settings. Text fields point into `settings`, which must outlive
// the call that hands the record over.

velmor::LibraryParams BuildLibraryParams(const ApplicationSettings& settings, velmor::IFileSystemWriter* writer);
velmor::SystemSettings BuildSystemSettings(const ApplicationSettings& settings);
velmor::ViewSettings BuildViewSettings(const ApplicationSettings& settings);
