/*
 * Holds the single library-wide switch, constructed on first call.
 */
#include "threading/LockingSwitch.h"

namespace mirzel {

LockingSwitch& LibraryLockingSwitch()
{
    static LockingSwitch s_Switch;
    return s_Switch;
}

} // namespace mirzel
