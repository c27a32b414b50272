#pragma once

#include "options/CommandLineOptions.h"

#include <cstdint>

// Randomized runs: one seed picks the engine switches at start-up and the
// randomized settings of the application, and the same seed gives the same
// picks on every system.

// A fixed linear congruential generator: values 0 to 32767, the same sequence
// for a seed everywhere (the C library's rand() differs between systems).
class PortableRandom {
public:
    static constexpr uint32_t Max = 32767;

    explicit PortableRandom(uint32_t seed)
        : m_State(seed)
    {
    }

    uint32_t Next()
    {
        m_State = m_State * 1103515245u + 12345u;
        return (m_State / 65536u) % 32768u;
    }

private:
    uint32_t m_State;
};

// The seed a randomized run uses: `optionSeed`, or when it is 0 the low 32
// bits of `nowSeconds` (seconds since 1970).
int32_t RandomizationSeed(int32_t optionSeed, int64_t nowSeconds);

// When RandomizeOptions is set: resolves the seed, stores it back into
// RandomizeOptionsSeed, draws one value and appends to ExtraEngineArguments
// " --sync-layout-with-start-of-advance" for its bit 0,
// " --sync-layout-with-advance-waiting" for bit 1 and
// " --synchronous-style-solving" for bit 2, in that order.
void AppendRandomizedEngineSwitches(CommandLineOptions& options, int64_t nowSeconds);
