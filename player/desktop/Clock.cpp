/*
 * Converts a counter reading at a given frequency to nanoseconds. It has exact paths for 10 MHz
 * and 24 MHz and a whole-seconds-plus-remainder split otherwise.
 */
#include "desktop/Desktop.h"

namespace desktop {

uint64_t TicksToNanoseconds(uint64_t ticks, uint64_t ticksPerSecond)
{
    constexpr uint64_t NanosecondsPerSecond = 1'000'000'000;
    // At 10 MHz each tick is exactly 100 ns.
    if (ticksPerSecond == 10'000'000)
        return ticks * 100;
    if (ticksPerSecond == 24'000'000) {
        // 125 ns per 3 ticks, split so that nothing overflows before the division.
        const uint64_t whole = ticks / 3;
        const uint64_t rest = ticks % 3;
        return whole * 125 + rest * 125 / 3;
    }
    // A zero frequency yields 0 instead of dividing by zero.
    if (ticksPerSecond == 0)
        return 0;
    // For example, 2,500,000 ticks at 1 MHz give 2 s plus 500,000 * 10^9 / 10^6 ns, which is 2.5e9
    // ns.
    const uint64_t seconds = ticks / ticksPerSecond;
    const uint64_t remainder = ticks % ticksPerSecond;
    return seconds * NanosecondsPerSecond + remainder * NanosecondsPerSecond / ticksPerSecond;
}

} // namespace desktop
