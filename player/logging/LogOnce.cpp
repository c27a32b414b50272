/*
 * Remembers every text logged so far in a set that only grows for the life of the process.
 */
#include "logging/LogOnce.h"

#include "logging/Log.h"

#include <mutex>
#include <set>

void LogOnce(int level, const std::string& text)
{
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard lock(mutex);
        // The text is marked before it is written. A text asked for while no handler is installed
        // is still marked, so it is never logged later.
        if (!logged.insert(text).second)
            return;
    }
    WriteGlobalLog(level, text);
}
