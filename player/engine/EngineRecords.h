#pragma once

#include "options/ApplicationSettings.h"

#include <velmor/Settings.h>

namespace engine {

// The engine's start-up records as the engine host fills them from the
// application settings. Text fields point into `settings`, which must outlive
// the call that hands the record over.

// `allocator` is what the engine allocates through (the memory tracker);
// `onTask` and its user data are set when the host runs its own task loops.
velmor::LibraryParams BuildLibraryParams(const app::ApplicationSettings& settings, velmor::IAllocator* allocator,
                                         velmor::IFileSystemWriter* writer,
                                         velmor::TaskNotificationCallback onTask = nullptr,
                                         void* taskUserData = nullptr);
velmor::SystemSettings BuildSystemSettings(const app::ApplicationSettings& settings);
velmor::ViewSettings BuildViewSettings(const app::ApplicationSettings& settings);

} // namespace engine
