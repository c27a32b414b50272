#pragma once

// Moved beneath the library object; kept so that older includes still build.
#include "base/LibrarySettings.h"
