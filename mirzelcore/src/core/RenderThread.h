#pragma once

// Moved beneath the library object; kept so that older includes still build.
#include "threading/RenderThread.h"
