/*
 * Resolves a randomized run's seed, writes it back into the options, and turns one PortableRandom
 * draw into engine switches appended to ExtraEngineArguments.
 */
#include "options/RandomizedOptions.h"

int32_t RandomizationSeed(int32_t optionSeed, int64_t nowSeconds)
{
    if (optionSeed != 0)
        return optionSeed;
    // Keeps only the low 32 bits, read as signed: 2^32 + 5 gives 5, and values from 2^31 up come
    // out negative.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(nowSeconds) & 0xFFFFFFFFu));
}

void AppendRandomizedEngineSwitches(CommandLineOptions& options, int64_t nowSeconds)
{
    if (!options.RandomizeOptions)
        return;
    options.RandomizeOptionsSeed = RandomizationSeed(options.RandomizeOptionsSeed, nowSeconds);
    PortableRandom random(static_cast<uint32_t>(options.RandomizeOptionsSeed));
    const uint32_t value = random.Next();
    static constexpr const char* Switches[] = {
        " --sync-layout-with-start-of-advance",
        " --sync-layout-with-advance-waiting",
        " --synchronous-style-solving",
    };
    // Each of the draw's low three bits adds one switch: a draw of 5 (binary 101) appends the
    // first and third.
    for (uint32_t bit = 0; bit < 3; ++bit) {
        if (value & (1u << bit))
            options.ExtraEngineArguments += Switches[bit];
    }
}
