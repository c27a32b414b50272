// The audio player over a recording audio system, and the OpenAL sounds over
// OpenAL's null output (ALSOFT_DRIVERS=null, set by ctest).
#include "DecoderRecorder.h"
#include "Recorders.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioStart.h"
#include "audio/AudioSystem_OpenAL.h"
#include "audio/NullAudioSystem.h"
#include "audio/OpenALFormats.h"
#include "audio/PcmConversion.h"
#include "audio/Sound_OpenAL.h"

#include <gtest/gtest.h>
#include <sondrel/Sondrel.h>

#include <AL/al.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace audiosys;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Pulls like an OpenAL sound: eight pieces of 8192 bytes on play, one per
// update; remembers every byte it got.
class RecordingSound final : public ISound {
public:
    // Play pulls eight pieces at once; Update pulls one more and returns true only while the
    // provider still hands out bytes.
    void Play() override { Pull(8); }
    void Stop() override { ++Stops; }
    bool Update() override { return Pull(1) > 0; }
    bool IsPlaying() override { return true; }
    // The comma operator sets all three fields in one statement.
    void SetFormat(uint32_t c, uint32_t b, uint32_t r) override { Channels = c, Bytes = b, Rate = r; }
    void SetVolume(float gain) override { Gain = gain; }
    void SetStreamEnded() override { Ended = true; }
    // Installs the new provider and returns the one it replaced, so the first call returns null.
    IMoreDataProvider* SetMoreDataProvider(IMoreDataProvider* provider) override
    {
        std::swap(provider, Provider);
        return provider;
    }

    // Stops early when no provider is set. A short or empty read still uses up a piece, and Played
    // holds exactly the bytes that were handed out.
    size_t Pull(int pieces)
    {
        size_t total = 0;
        for (int i = 0; i < pieces && Provider; ++i) {
            uint8_t piece[8192];
            // Only the first n bytes of the piece are kept.
            const int32_t n = Provider->GetMoreData(this, piece, sizeof piece);
            Played.insert(Played.end(), piece, piece + n);
            total += static_cast<size_t>(n);
        }
        return total;
    }

    uint32_t Channels = 0, Bytes = 0, Rate = 0;
    float Gain = 1.0f;
    bool Ended = false;
    int Stops = 0;
    IMoreDataProvider* Provider = nullptr;
    std::vector<uint8_t> Played;
};

// Owns RecordingSounds and keeps the bytes of destroyed ones, so a test can see everything a
// stream played across a stop and a new play.
class RecordingAudioSystem final : public IAudioSystem {
public:
    // StartResult lets a test make Initialize fail.
    bool Initialize() override { return StartResult; }
    bool Shutdown() override
    {
        ++Shutdowns;
        // Shutdown drops the live sounds without adding their bytes to Played.
        Sounds.clear();
        return true;
    }
    ISound* CreateSound(uint32_t channels, uint32_t bytesPerSample, uint32_t sampleRate) override
    {
        // Refuses the shapes that IsPlayableShape rejects and then counts nothing, so Created
        // counts only sounds that were made.
        if (!IsPlayableShape(channels, bytesPerSample))
            return nullptr;
        Sounds.push_back(std::make_unique<RecordingSound>());
        Sounds.back()->SetFormat(channels, bytesPerSample, sampleRate);
        ++Created;
        return Sounds.back().get();
    }
    bool DestroySound(ISound* sound) override
    {
        for (auto it = Sounds.begin(); it != Sounds.end(); ++it)
            if (it->get() == sound) {
                // Keeps the sound's bytes before it is freed, so a stop-then-play test can join
                // the output of both sounds.
                Played.insert(Played.end(), (*it)->Played.begin(), (*it)->Played.end());
                Sounds.erase(it);
                ++Destroyed;
                return true;
            }
        // A pointer this system does not own gives false.
        return false;
    }
    bool Update() override
    {
        // One Update pulls one piece for each live sound.
        for (auto& sound : Sounds)
            sound->Update();
        return true;
    }

    bool StartResult = true;
    int Shutdowns = 0, Created = 0, Destroyed = 0;
    std::vector<std::unique_ptr<RecordingSound>> Sounds;
    // Bytes of sounds already destroyed.
    std::vector<uint8_t> Played;
};

// The player owns the audio system; System is a raw pointer to the same object, for reading its
// counters while the fixture lives.
struct PlayerFixture {
    // System is declared before Player, so it is set first and Player takes ownership of that same
    // object.
    PlayerFixture()
        : System(new RecordingAudioSystem)
        , Player(std::unique_ptr<IAudioSystem>(System))
    {
    }
    // The cast holds because every sound here comes from RecordingAudioSystem; the result is null
    // when the stream has no sound.
    RecordingSound* Sound(int32_t id) { return static_cast<RecordingSound*>(Player.SoundOf(id)); }
    // Plays the stream so the new sound pulls eight pieces of up to 8192 bytes, copies what it
    // got, then stops it. The short data in these tests fits in those first pulls.
    std::vector<uint8_t> Drain(int32_t id)
    {
        std::vector<uint8_t> bytes(Player.QueuedBytes(id));
        Player.PlayStream(id);
        std::vector<uint8_t> played = Sound(id)->Played;
        Player.StopStream(id);
        return played;
    }
    // Passes pointers into the planes; the sample count is the first plane's length, or 0 with no
    // planes.
    void Append(int32_t id, std::vector<std::vector<float>> planes)
    {
        std::vector<float*> pointers;
        for (auto& plane : planes)
            pointers.push_back(plane.data());
        Player.AppendStreamData(id, static_cast<int32_t>(planes.empty() ? 0 : planes[0].size()), pointers.data(),
                                static_cast<int32_t>(planes.size()));
    }

    RecordingAudioSystem* System;
    AudioPlayer Player;
};

TEST(AudioPlayerTest, CreatingAStreamTwiceKeepsTheFirst)
{
    PlayerFixture f;
    // The rate 44100.9 is stored as 44100 in the sound's format, as the checks below show.
    EXPECT_TRUE(f.Player.CreateStream(7, 16, 1, 44100.9f));
    CaptureStdout();
    // The second create is refused with a message and leaves the 16-bit mono stream in place.
    EXPECT_FALSE(f.Player.CreateStream(7, 8, 2, 8000.0f));
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Stream 7 already exists!\n");
    f.Append(7, {{0.5f}});
    // One mono 16-bit sample queues 2 bytes.
    EXPECT_EQ(f.Player.QueuedBytes(7), 2u);
    f.Player.PlayStream(7);
    ASSERT_NE(f.Sound(7), nullptr);
    EXPECT_EQ(f.Sound(7)->Channels, 1u);
    EXPECT_EQ(f.Sound(7)->Bytes, 2u);
    EXPECT_EQ(f.Sound(7)->Rate, 44100u);
}

TEST(AudioPlayerTest, ConversionsRoundClampAndInterleave)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int BitDepth;
        std::vector<std::vector<float>> Planes;
        std::vector<uint8_t> Bytes;
    };
    const Case cases[] = {
        // L0 R0 L1 R1 L2 R2, low byte first; clamped to ±32767.
        {16, {{0.0f, 2.0f, -0.5f}, {1.0f, -3.0f, 0.25f}},
         {0x00, 0x00, 0xFF, 0x7F, 0xFF, 0x7F, 0x01, 0x80, 0x01, 0xC0, 0x00, 0x20}},
        {8, {{0.0f, 1.0f, -1.0f, 0.5f, 7.0f, -7.0f}}, {128, 255, 1, 192, 255, 1}},
        // NaN is silence; infinities clamp.
        {8, {{nan, inf, -inf}}, {128, 255, 1}},
        {16, {{nan, inf, -inf}}, {0x00, 0x00, 0xFF, 0x7F, 0x01, 0x80}},
        // Floats reach OpenAL within [-1, 1]: clamped, NaN as silence.
        {32, {{1.5f, -inf, 0.25f}, {nan, inf, -2.0f}},
         {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
          0x80, 0x3E, 0x00, 0x00, 0x80, 0xBF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.BitDepth);
        PlayerFixture f;
        // One stream per case, with as many channels as the case has planes.
        ASSERT_TRUE(f.Player.CreateStream(1, c.BitDepth, static_cast<int32_t>(c.Planes.size()), 48000.0f));
        f.Append(1, c.Planes);
        // Drain returns the interleaved bytes exactly as the sound pulled them.
        EXPECT_EQ(f.Drain(1), c.Bytes);
    }
}

TEST(AudioPlayerTest, RefusedDataQueuesNothing)
{
    PlayerFixture f;
    ASSERT_TRUE(f.Player.CreateStream(3, 24, 1, 48000.0f));
    ASSERT_TRUE(f.Player.CreateStream(4, 16, 2, 48000.0f));
    ASSERT_TRUE(f.Player.CreateStream(5, 16, 12, 48000.0f));
    ASSERT_TRUE(f.Player.CreateStream(6, 16, 1, 48000.0f));
    float sample = 0.5f;
    // Twelve plane slots: the first two point at the one sample, and the rest are null.
    float* planes[12] = {&sample, &sample, nullptr};
    // On the heap, so that a read past its one plane is caught.
    std::vector<float*> single{&sample};
    struct Case {
        int32_t Id, Samples, Channels;
        float** Planes;
        const char* Text;
    };
    // Each refusal prints one error and queues nothing: an unknown id, an unsupported bit depth, a
    // channel count unlike the stream's, a negative sample count, a null plane array, and null
    // planes past the first two for the 12-channel stream.
    const Case cases[] = {
        {9, 1, 1, planes, "ERROR: Sound 9 does not exist and cant receive data!\n"},
        {3, 1, 1, planes, "ERROR: Sound 3 has an unsupported bit depth: 24\n"},
        {4, 1, 1, planes, "ERROR: Sound 4 cant receive 1 samples of 1 channels, its stream has 2!\n"},
        {4, -1, 2, planes, "ERROR: Sound 4 cant receive -1 samples of 2 channels, its stream has 2!\n"},
        {4, 1, 3, planes, "ERROR: Sound 4 cant receive 1 samples of 3 channels, its stream has 2!\n"},
        {4, 1, 2, nullptr, "ERROR: Sound 4 cant receive 1 samples of 2 channels, its stream has 2!\n"},
        {5, 1, 12, planes, "ERROR: Sound 5 cant receive 1 samples of 12 channels, its stream has 12!\n"},
        // A count above the stream's is refused before its planes are read.
        {6, 1, 2, single.data(), "ERROR: Sound 6 cant receive 1 samples of 2 channels, its stream has 1!\n"},
    };
    for (const Case& c : cases) {
        CaptureStdout();
        f.Player.AppendStreamData(c.Id, c.Samples, c.Planes, c.Channels);
        EXPECT_EQ(GetCapturedStdout(), c.Text);
        // The unknown id 9 reports no queued bytes either.
        EXPECT_EQ(f.Player.QueuedBytes(c.Id), 0u);
    }
    // A plane missing among present ones is refused as well.
    float* partial[2] = {&sample, nullptr};
    CaptureStdout();
    f.Player.AppendStreamData(4, 1, partial, 2);
    // Here the test checks only that some error is printed.
    EXPECT_NE(GetCapturedStdout(), "");
    EXPECT_EQ(f.Player.QueuedBytes(4), 0u);
}

TEST(AudioPlayerTest, UnplayableShapesGetNoSound)
{
    // Channels outside 1-8 and bytes outside 1-4 never reach a format table.
    for (auto [channels, bits] : {std::pair{0, 16}, {9, 16}, {-1, 16}, {2, 0}, {2, 40}, {2, 4}}) {
        // The trace packs both values: 9 channels at 16 bits shows as 9016.
        SCOPED_TRACE(channels * 1000 + bits);
        PlayerFixture f;
        // CreateStream accepts these shapes; the refusal comes only when PlayStream asks for a
        // sound.
        ASSERT_TRUE(f.Player.CreateStream(1, bits, channels, 48000.0f));
        CaptureStdout();
        f.Player.PlayStream(1);
        EXPECT_NE(GetCapturedStdout().find("ERROR: Sound 1 has an unplayable format"), std::string::npos);
        EXPECT_EQ(f.Player.SoundOf(1), nullptr);
        EXPECT_EQ(f.System->Created, 0);
        f.Player.CloseStream(1);
    }
    // Both real systems refuse the same shapes directly, and each is freed through the unique_ptr
    // even if a check fails.
    for (IAudioSystem* system : std::initializer_list<IAudioSystem*>{new NullAudioSystem, new AudioSystem_OpenAL}) {
        std::unique_ptr<IAudioSystem> owned(system);
        EXPECT_EQ(system->CreateSound(9, 2, 48000), nullptr);
        EXPECT_EQ(system->CreateSound(0, 2, 48000), nullptr);
        EXPECT_EQ(system->CreateSound(2, 5, 48000), nullptr);
        EXPECT_EQ(system->CreateSound(2, 0, 48000), nullptr);
    }
}

TEST(AudioPlayerTest, PauseThenPlayGoesOnWithANewSoundWhereItStopped)
{
    PlayerFixture f;
    // One second holds all of it: nothing drains the stream before it plays.
    ASSERT_TRUE(f.Player.CreateStream(2, 8, 1, 96000.0f));
    // 8 times 8192 plus 100 gives 65636 one-byte samples, under the 96000 bytes of one second at
    // 96 kHz 8-bit mono, so none is dropped before play.
    std::vector<float> plane(8 * 8192 + 100);
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = static_cast<float>(static_cast<int>(i % 200) - 100) / 127.0f;
    f.Append(2, {plane});
    f.Player.PlayStream(2);
    RecordingSound* first = f.Sound(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Played.size(), 8u * 8192u);
    EXPECT_EQ(f.Player.QueuedBytes(2), 100u);

    // Stopping destroys the sound but keeps the 100 bytes still queued.
    f.Player.StopStream(2);
    EXPECT_EQ(f.System->Destroyed, 1);
    EXPECT_EQ(f.Player.SoundOf(2), nullptr);
    EXPECT_EQ(f.Player.QueuedBytes(2), 100u);
    // A stopped stream's volume and end go nowhere.
    f.Player.SetStreamVolume(2, 0.5f);
    f.Player.MarkStreamEnded(2);

    // Playing again creates a second sound, which starts with the 100 leftover bytes.
    f.Player.PlayStream(2);
    ASSERT_NE(f.Sound(2), nullptr);
    EXPECT_EQ(f.System->Created, 2);
    // The first sound's bytes followed by the second's must equal the whole ramp, with no gap and
    // no repeat.
    std::vector<uint8_t> all = f.System->Played;
    all.insert(all.end(), f.Sound(2)->Played.begin(), f.Sound(2)->Played.end());
    ASSERT_EQ(all.size(), plane.size());
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<uint8_t>(static_cast<int>(i % 200) - 100 + 128)) << i;

    f.Player.SetStreamVolume(2, 0.25f);
    f.Player.MarkStreamEnded(2);
    // Now that a sound exists, the volume and the end reach it.
    EXPECT_FLOAT_EQ(f.Sound(2)->Gain, 0.25f);
    EXPECT_TRUE(f.Sound(2)->Ended);

    f.Player.CloseStream(2);
    // Closing destroys the sound and drops the queue.
    EXPECT_EQ(f.System->Sounds.size(), 0u);
    EXPECT_EQ(f.Player.QueuedBytes(2), 0u);
    // Unknown ids change nothing.
    f.Player.CloseStream(2);
    f.Player.StopStream(42);
    f.Player.PlayStream(42);
    EXPECT_EQ(f.System->Created, 2);
    uint8_t byte = 0;
    // A pull for a sound that belongs to no stream returns 0 bytes.
    EXPECT_EQ(f.Player.GetMoreData(nullptr, &byte, 1), 0);
}

TEST(AudioPlayerTest, TheSilentSystemNeverPullsAndKeepsOneSecond)
{
    AudioPlayer player(std::make_unique<NullAudioSystem>());
    // 1000 Hz stereo 16-bit uses 4 bytes per frame, so one second is 4000 bytes.
    ASSERT_TRUE(player.CreateStream(1, 16, 2, 1000.0f));
    player.PlayStream(1);
    ISound* sound = player.SoundOf(1);
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->IsPlaying());
    std::vector<float> left(1500), right(1500);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = static_cast<float>(i) / 32767.0f;
    float* planes[2] = {left.data(), right.data()};
    player.AppendStreamData(1, 1500, planes, 2);
    // The silent sound's Update pulls nothing, so the 1500 frames (6000 bytes) stay queued until
    // the queue is trimmed.
    EXPECT_TRUE(sound->Update());
    EXPECT_TRUE(player.GetAudioSystem()->Update());
    // One second of 1000 Hz stereo 16-bit: 4000 bytes, the newest kept.
    ASSERT_EQ(player.QueuedBytes(1), 4000u);
    int16_t first = 0;
    ASSERT_EQ(player.GetMoreData(sound, &first, 2), 2);
    // Frames 0 to 499 were dropped, so the oldest frame left holds 500.
    EXPECT_EQ(first, 500);
}

// A stream that no sound drains keeps the newest second of what it was
// given, on a real device as on the silent system; a playing sound drains its
// stream itself.
TEST(AudioPlayerTest, StreamsNothingDrainsKeepTheNewestSecond)
{
    // What happens to the stream before its data arrives.
    enum class Before { Nothing, Play, PlayAndStop };
    struct Case {
        const char* Name;
        bool Silent;
        Before Start;
        std::vector<int32_t> Appends; // frames per call, numbered on across calls
        size_t Queued;
        // First sample of the first frame the stream would play.
        int16_t First;
    };
    // 1000 Hz stereo 16-bit: one second is 4000 bytes.
    const Case cases[] = {
        {"NeverPlayed", false, Before::Nothing, {1500}, 4000, 500},
        {"NeverPlayedInPieces", false, Before::Nothing, {750, 750}, 4000, 500},
        {"NeverPlayedWithinASecond", false, Before::Nothing, {800}, 3200, 0},
        {"Stopped", false, Before::PlayAndStop, {1500}, 4000, 500},
        {"Playing", false, Before::Play, {1500}, 6000, 0},
        {"SilentAndPlaying", true, Before::Play, {1500}, 4000, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<IAudioSystem> system;
        if (c.Silent)
            system = std::make_unique<NullAudioSystem>();
        else
            system = std::make_unique<RecordingAudioSystem>();
        AudioPlayer player(std::move(system));
        ASSERT_TRUE(player.CreateStream(1, 16, 2, 1000.0f));
        // PlayAndStop leaves the stream without a sound, just as if it had never played.
        if (c.Start != Before::Nothing)
            player.PlayStream(1);
        if (c.Start == Before::PlayAndStop)
            player.StopStream(1);
        int32_t next = 0;
        for (int32_t frames : c.Appends) {
            std::vector<float> plane(static_cast<size_t>(frames));
            for (float& v : plane)
                v = static_cast<float>(next++) / 32767.0f;
            float* planes[2] = {plane.data(), plane.data()};
            player.AppendStreamData(1, frames, planes, 2);
        }
        // NeverPlayed: 1500 frames are 6000 bytes, trimmed to the newest 4000, so the first value
        // is 500. Playing keeps all 6000 because a sound is attached to the stream.
        ASSERT_EQ(player.QueuedBytes(1), c.Queued);
        // What the stream plays first: a new sound pulls on play.
        int16_t first = -1;
        // With a sound attached, the first frame is pulled from the player just as the sound would
        // pull it.
        if (ISound* sound = player.SoundOf(1)) {
            ASSERT_EQ(player.GetMoreData(sound, &first, 2), 2);
        } else {
            // Otherwise the stream plays now: the new sound's eight pulls can take up to 65536
            // bytes, more than any queue here, so Played is the whole queue.
            player.PlayStream(1);
            const std::vector<uint8_t>& played = static_cast<RecordingSound*>(player.SoundOf(1))->Played;
            ASSERT_EQ(played.size(), c.Queued);
            std::memcpy(&first, played.data(), 2);
        }
        EXPECT_EQ(first, c.First);
    }
}

TEST(AudioPlayerTest, AFailedStartFallsBackToSilence)
{
    auto failing = std::make_unique<RecordingAudioSystem>();
    failing->StartResult = false;
    RecordingAudioSystem* seen = failing.get();
    int shutdowns = 0;
    // Wraps the failing system so the test can count the Shutdown calls that StartAudioSystem
    // makes after a failed Initialize.
    struct Spy final : IAudioSystem {
        RecordingAudioSystem* Inner;
        int* Shutdowns;
        bool Initialize() override { return Inner->Initialize(); }
        bool Shutdown() override { return ++*Shutdowns, true; }
        ISound* CreateSound(uint32_t, uint32_t, uint32_t) override { return nullptr; }
        bool DestroySound(ISound*) override { return false; }
        bool Update() override { return true; }
    };
    auto spy = std::make_unique<Spy>();
    spy->Inner = seen;
    spy->Shutdowns = &shutdowns;
    CaptureStdout();
    std::unique_ptr<IAudioSystem> started = StartAudioSystem(std::move(spy));
    EXPECT_EQ(GetCapturedStdout(), "WARNING: AudioSystem failed to Initialize, will use NullAudioSystem.\n");
    // The failed system is shut down once before the silent system takes its place.
    EXPECT_EQ(shutdowns, 1);
    EXPECT_NE(dynamic_cast<NullAudioSystem*>(started.get()), nullptr);

    auto working = std::make_unique<RecordingAudioSystem>();
    IAudioSystem* raw = working.get();
    CaptureStdout();
    // A working system comes back as the same object, and nothing is printed.
    EXPECT_EQ(StartAudioSystem(std::move(working)).get(), raw);
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(OpenALFormatsTest, TheTableHasTheExtensionValues)
{
    EXPECT_EQ(OpenALFormatFor(1, 1), 0x1100u);
    EXPECT_EQ(OpenALFormatFor(2, 2), 0x1103u);
    EXPECT_EQ(OpenALFormatFor(2, 4), 0x10011u);
    EXPECT_EQ(OpenALFormatFor(4, 4), 0x1206u);
    EXPECT_EQ(OpenALFormatFor(8, 2), 0x1211u);
    // No channel count has an entry for 3-byte samples.
    for (uint32_t channels = 1; channels <= 8; ++channels)
        EXPECT_EQ(OpenALFormatFor(channels, 3), 0u);
    // 3 and 5 channels have no entry at any sample width.
    for (uint32_t bytes = 1; bytes <= 4; ++bytes) {
        EXPECT_EQ(OpenALFormatFor(3, bytes), 0u);
        EXPECT_EQ(OpenALFormatFor(5, bytes), 0u);
    }
}

// Serves a fixed number of bytes, then nothing; counts the pulls.
class CountingProvider final : public IMoreDataProvider {
public:
    explicit CountingProvider(size_t bytes)
        : Left(bytes)
    {
    }
    int32_t GetMoreData(ISound*, void* dst, int32_t capacity) override
    {
        ++Pulls;
        // Every call counts as a pull, including empty ones after Left reaches 0; the bytes handed
        // out are all 128.
        const size_t n = std::min(Left, static_cast<size_t>(capacity));
        std::memset(dst, 128, n);
        Left -= n;
        return static_cast<int32_t>(n);
    }
    size_t Left;
    int Pulls = 0;
};

class OpenALSoundTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Where no OpenAL device opens, the tests are skipped rather than failed.
        if (!System.Initialize())
            GTEST_SKIP() << "OpenAL has no device here";
    }
    ALint Queued(ALuint source)
    {
        ALint n = 0;
        // Number of buffers queued on the source, as OpenAL reports it.
        alGetSourcei(source, AL_BUFFERS_QUEUED, &n);
        return n;
    }
    // Updates until `done` or twenty seconds went by.
    template <class F> bool UpdateUntil(ISound* sound, F done)
    {
        // 4000 rounds of 5 ms each make the twenty seconds.
        for (int i = 0; i < 4000; ++i) {
            sound->Update();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    AudioSystem_OpenAL System;
};

TEST_F(OpenALSoundTest, EmptyBuffersCycleUntilTheStreamEnds)
{
    ISound* sound = System.CreateSound(1, 1, 8000);
    ASSERT_NE(sound, nullptr);
    // 800 bytes at 8 kHz 8-bit mono is a tenth of a second.
    CountingProvider provider(800);
    // No provider was set before, so the swap hands back null.
    EXPECT_EQ(sound->SetMoreDataProvider(&provider), nullptr);
    sound->Play();
    // Play asks once for each of its eight buffers, although the first pull already takes all 800
    // bytes.
    EXPECT_EQ(provider.Pulls, 8);
    EXPECT_TRUE(sound->IsPlaying());
    // Before the end, used-up buffers go back empty and are asked again.
    EXPECT_TRUE(UpdateUntil(sound, [&] { return provider.Pulls > 16; }));
    EXPECT_EQ(provider.Left, 0u);

    sound->SetStreamEnded();
    bool ranDry = false;
    // After the end is marked, the loop waits until Update reports nothing more and the source has
    // stopped.
    for (int i = 0; i < 4000 && !ranDry; ++i) {
        ranDry = !sound->Update() && !sound->IsPlaying();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ranDry);
    const int pulls = provider.Pulls;
    // Once the sound is dry, Update asks the provider for nothing more.
    sound->Update();
    EXPECT_EQ(provider.Pulls, pulls);

    // New data after a play starts it again.
    provider.Left = 8000;
    sound->Play();
    EXPECT_TRUE(sound->IsPlaying());
    EXPECT_TRUE(System.DestroySound(sound));
    // The second destroy finds no such sound and returns false.
    EXPECT_FALSE(System.DestroySound(sound));
}

TEST_F(OpenALSoundTest, AFormatWithoutATableEntryReportsTheOpenALError)
{
    // Three channels pass the shape check but have no format entry, so OpenAL itself rejects the
    // buffer and its error code is printed.
    ISound* sound = System.CreateSound(3, 2, 8000);
    ASSERT_NE(sound, nullptr);
    CountingProvider provider(100);
    sound->SetMoreDataProvider(&provider);
    CaptureStdout();
    sound->Play();
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("OpenAL encountered: " + std::to_string(AL_INVALID_ENUM) + "\n"), std::string::npos) << out;
    EXPECT_TRUE(System.Shutdown());
}

TEST_F(OpenALSoundTest, APlayerStreamPlaysThroughOpenAL)
{
    AudioPlayer player(std::make_unique<AudioSystem_OpenAL>());
    // This system is not started through StartAudioSystem, so it is initialized here.
    ASSERT_TRUE(player.GetAudioSystem()->Initialize());
    ASSERT_TRUE(player.CreateStream(1, 16, 2, 48000.0f));
    std::vector<float> left(48000), right(48000);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = std::sin(static_cast<float>(i) * 0.05f);
    float* planes[2] = {left.data(), right.data()};
    player.AppendStreamData(1, 48000, planes, 2);
    player.PlayStream(1);
    // One second of 48 kHz stereo 16-bit is 192000 bytes; play took eight pieces of 8192, which
    // leaves 126464.
    EXPECT_EQ(player.QueuedBytes(1), 48000u * 4u - 8u * 8192u);
    EXPECT_TRUE(player.SoundOf(1)->IsPlaying());
    // Updates for up to twenty seconds until the queue shrinks, which shows that a played buffer
    // was refilled from the stream.
    for (int i = 0; i < 4000 && player.QueuedBytes(1) == 48000u * 4u - 8u * 8192u; ++i) {
        player.GetAudioSystem()->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(player.QueuedBytes(1), 48000u * 4u - 8u * 8192u);
    player.SetStreamVolume(1, 0.5f);
    player.ShutdownAudioSystem();
    // Shutting the system down also takes the sound away from the stream.
    EXPECT_EQ(player.SoundOf(1), nullptr);
}

// Run alone with ALSOFT_DRIVERS=wave and no file: no device opens.
TEST(OpenALNoDeviceTest, TheHostFallsBackToSilence)
{
    CaptureStdout();
    // Under the wave driver with no file, Initialize fails and StartAudioSystem falls back to the
    // silent system.
    std::unique_ptr<IAudioSystem> system = StartAudioSystem(std::make_unique<AudioSystem_OpenAL>());
    EXPECT_EQ(GetCapturedStdout(), "WARNING: AudioSystem failed to Initialize, will use NullAudioSystem.\n");
    AudioPlayer player(std::move(system));
    ASSERT_TRUE(player.CreateStream(1, 16, 1, 100.0f));
    player.PlayStream(1);
    float v[300] = {};
    float* planes[1] = {v};
    player.AppendStreamData(1, 300, planes, 1);
    EXPECT_TRUE(player.GetAudioSystem()->Update());
    // 300 frames of 100 Hz mono 16-bit are 600 bytes; only the newest second, 200 bytes, stays.
    EXPECT_EQ(player.QueuedBytes(1), 200u);
}

// What OpenAL's wave output (the stream's rate, int16, dither and limiter off; ctest
// writes the configuration, the file is named by PLAYER_TEST_WAVE_FILE) made
// of `planes` played through the audio player: interleaved, from the first
// sound on (the device starts with silence before the source plays).
std::vector<int16_t> PlayedThroughWaveOutput(const std::vector<std::vector<float>>& planes, float rate = 48000.0f)
{
    const char* path = std::getenv("PLAYER_TEST_WAVE_FILE");
    // Removes any earlier output, so the file read below comes only from this playback.
    std::remove(path);
    const auto channels = static_cast<int32_t>(planes.size());
    const auto samples = static_cast<int32_t>(planes[0].size());
    {
        AudioPlayer player(StartAudioSystem(std::make_unique<AudioSystem_OpenAL>()));
        // A silent system here would mean that the wave device did not open.
        EXPECT_EQ(dynamic_cast<NullAudioSystem*>(player.GetAudioSystem()), nullptr);
        EXPECT_TRUE(player.CreateStream(1, 16, channels, rate));
        std::vector<float*> pointers;
        for (const auto& plane : planes)
            pointers.push_back(const_cast<float*>(plane.data()));
        player.AppendStreamData(1, samples, pointers.data(), channels);
        player.PlayStream(1);
        // Marking the end lets the sound stop after its last buffer instead of waiting for more
        // data.
        player.MarkStreamEnded(1);
        // Runs until the queue is empty and the sound has stopped, for at most 2000 rounds of 10
        // ms.
        for (int i = 0; i < 2000 && (player.QueuedBytes(1) > 0 || player.SoundOf(1)->IsPlaying()); ++i) {
            player.GetAudioSystem()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(player.QueuedBytes(1), 0u);
        player.ShutdownAudioSystem();
    }
    // The player and its audio system are gone before the file is opened.
    std::ifstream file(path, std::ios::binary);
    const std::string wave((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // In a WAVE file the samples begin 8 bytes past the "data" tag, after its 4-byte size field.
    const size_t data = wave.find("data");
    if (data == std::string::npos)
        return {};
    // The bytes after that header, halved for int16 samples.
    std::vector<int16_t> output((wave.size() - data - 8) / 2);
    std::memcpy(output.data(), wave.data() + data + 8, output.size() * 2);
    // Whole frames of silence go.
    size_t first = 0;
    // Drops leading frames whose samples are all zero, a whole frame at a time, so the channels
    // stay aligned.
    while (first + static_cast<size_t>(channels) <= output.size() &&
           std::all_of(output.begin() + static_cast<std::ptrdiff_t>(first),
                       output.begin() + static_cast<std::ptrdiff_t>(first) + channels, [](int16_t v) { return v == 0; }))
        first += static_cast<size_t>(channels);
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(first));
    return output;
}

// Run alone with a mono wave output.
TEST(OpenALWaveTest, MonoSamplesComeOutExact)
{
    if (!std::getenv("PLAYER_TEST_WAVE_FILE"))
        GTEST_SKIP() << "PLAYER_TEST_WAVE_FILE is not set";
    constexpr int kSamples = 9600;
    // Values from -10000 to 9999 in steps of 37 modulo 20000. k=0 gives -10000 and k=1 gives
    // -9963, so the first sample is not zero and is kept when leading silence is dropped.
    const auto expected = [](int k) { return static_cast<int16_t>((k * 37) % 20000 - 10000); };
    std::vector<float> plane(kSamples);
    for (int k = 0; k < kSamples; ++k)
        plane[static_cast<size_t>(k)] = static_cast<float>(expected(k)) / 32767.0f;
    const std::vector<int16_t> samples = PlayedThroughWaveOutput({plane});
    ASSERT_GE(samples.size(), static_cast<size_t>(kSamples));
    for (int k = 0; k < kSamples; ++k)
        ASSERT_EQ(samples[static_cast<size_t>(k)], expected(k)) << k;
}

// Run alone with a stereo wave output: each channel of the stream comes out on
// its own side, within the int16 rounding. Both sines start one step in: a
// first frame of silence on both sides would be dropped with the device's
// leading silence and shift everything by a frame.
TEST(OpenALWaveTest, StereoChannelsComeOutOnTheirSides)
{
    if (!std::getenv("PLAYER_TEST_WAVE_FILE"))
        GTEST_SKIP() << "PLAYER_TEST_WAVE_FILE is not set";
    constexpr int kSamples = 9600;
    constexpr double kPi = 3.14159265358979323846;
    std::vector<float> left(kSamples), right(kSamples);
    for (int k = 0; k < kSamples; ++k) {
        left[static_cast<size_t>(k)] = 0.5f * static_cast<float>(std::sin(2 * kPi * 440 * (k + 1) / 48000.0));
        right[static_cast<size_t>(k)] = 0.25f * static_cast<float>(std::sin(2 * kPi * 660 * (k + 1) / 48000.0));
    }
    const std::vector<int16_t> samples = PlayedThroughWaveOutput({left, right});
    ASSERT_GE(samples.size(), static_cast<size_t>(2 * kSamples));
    double worst[2] = {};
    for (size_t k = 0; k < kSamples; ++k) {
        // Each side is compared with its own input, with the output scaled back to float.
        worst[0] = std::max(worst[0], std::abs(samples[2 * k] / 32767.0 - static_cast<double>(left[k])));
        worst[1] = std::max(worst[1], std::abs(samples[2 * k + 1] / 32767.0 - static_cast<double>(right[k])));
    }
    // Half a step of rounding; swapped or mixed channels are off by 0.375 or more.
    constexpr double kTolerance = 1.0 / 32767;
    EXPECT_LE(worst[0], kTolerance);
    EXPECT_LE(worst[1], kTolerance);
}

// The media plug-in decodes on the caller's thread: every task runs at once.
void RunTaskNow(SondrelTaskFunc task, void*, void* data, void*)
{
    task(data);
}

// Decoded samples, one plane per channel, and the clip's sample rate.
struct DecodedClip {
    std::vector<std::vector<float>> Planes;
    float Rate = 0.0f;
};

// A Vorbis clip that the media plug-in's make-fixtures.sh made (ctest names
// its folder in SONDREL_FIXTURE_DIR), demultiplexed and decoded by the plug-in.
DecodedClip DecodeVorbisFixture(const std::string& name)
{
    using namespace sondrel::testing;
    // Sets the plug-in's allocator, a logger that discards its messages, and the task runner that
    // runs each task at once.
    InitializeAllocatorAndLogger(&std::malloc, &std::realloc, &std::free, [](const char*) {}, &RunTaskNow);
    std::ifstream file(std::string(std::getenv("SONDREL_FIXTURE_DIR")) + "/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    PlaybackRecorder playback;
    IDemuxer* demuxer = CreateWebMDemuxer(nullptr);
    demuxer->SetPlaybackCallbacks(&playback);
    // The whole file goes in with one call; PlaybackRecorder collects the tracks and frames.
    demuxer->ProcessData(bytes.data(), bytes.size());
    demuxer->Destroy();
    DecodedClip clip;
    // Picks the first track whose codec is vorbis.
    const auto track = std::find_if(playback.Tracks.begin(), playback.Tracks.end(),
                                    [](const RecordedTrack& t) { return t.Codec == "vorbis"; });
    EXPECT_NE(track, playback.Tracks.end()) << name;
    if (track == playback.Tracks.end())
        return clip;
    DecoderRecorder recorder;
    IDecoder* decoder = CreateVorbisDecoder(nullptr);
    decoder->SetCallbacks(&recorder);
    decoder->Initialize(track->CodecPrivate.data(), track->CodecPrivate.size());
    for (const RecordedFrame& frame : playback.Frames) {
        // Only frames of the chosen track are decoded, in the order they appear in the file.
        if (frame.TrackNumber == track->Record.TrackNumber) {
            EXPECT_TRUE(decoder->Decode(frame.Bytes.data(), frame.Bytes.size(), frame.Timestamp, 0)) << name;
        }
    }
    decoder->Destroy();
    EXPECT_TRUE(recorder.Errors.empty()) << name;
    // The decoder yields one sample plane per channel of the track.
    EXPECT_EQ(recorder.Samples.size(), static_cast<size_t>(track->Record.Audio.Channels)) << name;
    clip.Planes = std::move(recorder.Samples);
    clip.Rate = track->Record.Audio.SampleRate;
    return clip;
}

// The decoded clip from its first frame loud enough in every channel (so the
// wave output's leading silence cannot hide where it starts), half a second
// of it or what the source's buffers hold at once, whichever is shorter (a
// refill that came too late would leave a gap in the output); and that
// stretch as the player's int16 samples, interleaved.
std::vector<int16_t> TrimToSound(DecodedClip& clip)
{
    // Skips frames until every channel is at least 1/64 in magnitude.
    size_t first = 0;
    while (first < clip.Planes[0].size() &&
           std::any_of(clip.Planes.begin(), clip.Planes.end(),
                       [&](const std::vector<float>& plane) { return std::fabs(plane[first]) < 1.0f / 64; }))
        ++first;
    // Frames the source's buffers hold at once: the total buffer bytes divided by 2 bytes per
    // sample per channel. For example, 8 buffers of 8192 bytes in stereo hold 16384 frames.
    const size_t queued = static_cast<size_t>(Sound_OpenAL::kBufferCount * Sound_OpenAL::kBufferBytes) /
                          (sizeof(int16_t) * clip.Planes.size());
    // At 48000 Hz, half a second is 24000 frames.
    const size_t count = std::min({clip.Planes[0].size() - first, static_cast<size_t>(clip.Rate / 2), queued});
    std::vector<const float*> pointers;
    for (auto& plane : clip.Planes) {
        // The planes themselves are trimmed too, so the caller plays exactly this stretch.
        plane.erase(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(first));
        plane.resize(count);
        pointers.push_back(plane.data());
    }
    std::vector<int16_t> pcm(count * clip.Planes.size());
    // Converted with the player's own interleaving at 16 bits, so the expected samples use the
    // same rounding as the played ones.
    InterleavePcm(pointers.data(), clip.Planes.size(), count, 16, reinterpret_cast<uint8_t*>(pcm.data()));
    return pcm;
}

// Run alone with a wave output of the clip's channels at its rate: the
// plug-in's decode comes out sample for sample, each channel on its side.
void ExpectVorbisFixtureComesOutExact(const char* name, size_t channels)
{
    if (!std::getenv("PLAYER_TEST_WAVE_FILE") || !std::getenv("SONDREL_FIXTURE_DIR"))
        GTEST_SKIP() << "PLAYER_TEST_WAVE_FILE or SONDREL_FIXTURE_DIR is not set";
    DecodedClip clip = DecodeVorbisFixture(name);
    ASSERT_EQ(clip.Planes.size(), channels) << name;
    const std::vector<int16_t> expected = TrimToSound(clip);
    // More than 10000 frames must be left after the trimming.
    ASSERT_GT(expected.size(), 10000 * channels) << name;
    const std::vector<int16_t> samples = PlayedThroughWaveOutput(clip.Planes, clip.Rate);
    ASSERT_GE(samples.size(), expected.size()) << name;
    for (size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ(samples[k], expected[k]) << name << " sample " << k / channels << " channel " << k % channels;
}

TEST(OpenALWaveTest, VorbisMonoComesOutExact)
{
    ExpectVorbisFixtureComesOutExact("vorbis.webm", 1);
}

// 440 Hz left, 660 Hz right.
TEST(OpenALWaveTest, VorbisStereoComesOutExact)
{
    ExpectVorbisFixtureComesOutExact("vorbis_stereo.webm", 2);
}

} // namespace
