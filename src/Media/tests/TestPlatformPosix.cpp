/*
 * Counts this process's threads as the entries of /proc/self/task, skipping dot entries; returns
 * zero when unreadable.
 */
#include "TestPlatform.h"

#include <dirent.h>

namespace sondrel::testing {

size_t ProcessThreadCount()
{
    size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

} // namespace sondrel::testing
