// The audio player's queue drained as a sound does, 8 KiB at a time: the cost
// per megabyte must not depend on how much is queued behind.
#include "audio/AudioPlayer.h"
#include "audio/NullAudioSystem.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Like NullAudioSystem, but without its one-second bound.
class DrainingSystem final : public audiosys::IAudioSystem {
public:
    bool Initialize() override { return true; }
    bool Shutdown() override { return true; }
    audiosys::ISound* CreateSound(uint32_t, uint32_t, uint32_t) override { return &m_Sound; }
    bool DestroySound(audiosys::ISound*) override { return true; }
    bool Update() override { return true; }

private:
    audiosys::NullSound m_Sound;
};

void BM_DrainIn8KiBPieces(benchmark::State& state)
{
    const int32_t seconds = static_cast<int32_t>(state.range(0));
    constexpr int32_t rate = 48000;
    constexpr size_t second = rate * 4;
    std::vector<float> left(rate, 0.25f), right(rate, -0.25f);
    float* planes[2] = {left.data(), right.data()};
    audiosys::AudioPlayer player(std::make_unique<DrainingSystem>());
    player.CreateStream(1, 16, 2, rate);
    player.PlayStream(1);
    audiosys::ISound* sound = player.SoundOf(1);
    std::vector<uint8_t> piece(8192);
    int64_t drained = 0;
    for (auto _ : state) {
        // Topped up outside the timing so that `seconds` stay queued.
        if (player.QueuedBytes(1) < static_cast<size_t>(seconds - 1) * second + 16 * 8192) {
            state.PauseTiming();
            while (player.QueuedBytes(1) < static_cast<size_t>(seconds) * second)
                player.AppendStreamData(1, rate, planes, 2);
            state.ResumeTiming();
        }
        // 128 KiB per iteration (one second is 187.5 KiB).
        for (int i = 0; i < 16; ++i)
            drained += player.GetMoreData(sound, piece.data(), 8192);
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(drained);
}
BENCHMARK(BM_DrainIn8KiBPieces)->Arg(1)->Arg(60)->Unit(benchmark::kMicrosecond);

} // namespace
