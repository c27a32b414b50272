#pragma once

#include <memory>

namespace audiosys {
class AudioPlayer;
}

namespace engine {

// The engine host's audio: the one audio player and its audio system, OpenAL
// where this build has it and the device opens, silence otherwise. Main
// thread only.
class AudioOutput {
public:
    // Starts the audio system; a failed start falls back to silence with the
    // warning on standard output.
    AudioOutput();
    // Deletes the player, then its audio system.
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // False where this build has no audio at all (the player is then null).
    bool HasAudio() const { return m_Player != nullptr; }
    audiosys::AudioPlayer* Player() const { return m_Player.get(); }
    // The per-frame refill of the sounds.
    void Update();
    // Stops every sound and releases the device; after the engine is gone.
    void Shutdown();

private:
    // Defined beside the player's own code, so builds without audio need none.
    struct PlayerDeleter {
        void operator()(audiosys::AudioPlayer* player) const;
    };
    std::unique_ptr<audiosys::AudioPlayer, PlayerDeleter> m_Player;
};

} // namespace engine
