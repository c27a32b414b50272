/*
 * Returns the preferred system when it initializes; otherwise, also when it is null, warns, shuts
 * it down and destroys it, then returns a new NullAudioSystem without checking its Initialize
 * result.
 */
#include "audio/AudioStart.h"

#include "audio/NullAudioSystem.h"

#include <cstdio>

namespace audiosys {

std::unique_ptr<IAudioSystem> StartAudioSystem(std::unique_ptr<IAudioSystem> preferred)
{
    if (preferred && preferred->Initialize())
        return preferred;
    std::printf("WARNING: AudioSystem failed to Initialize, will use NullAudioSystem.\n");
    std::fflush(stdout);
    if (preferred)
        preferred->Shutdown();
    preferred.reset();
    auto silent = std::make_unique<NullAudioSystem>();
    silent->Initialize();
    return silent;
}

} // namespace audiosys
