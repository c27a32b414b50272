// The page's audio streams and client websockets, through the desktop view
// listener.
#include "support/RawWebSocketServer.h"

#include "audio/AudioPlayer.h"
#include "engine/WinDesktopViewListener.h"

#include <velmor/WebSockets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace audiosys;

// Records what the player asks of its sound.
class RecordingSound final : public ISound {
public:
    void Play() override { ++Plays; }
    void Stop() override { ++Stops; }
    bool Update() override { return true; }
    // Playing is derived from the counters: the sound counts as playing when there have been more
    // Play calls than Stop calls.
    bool IsPlaying() override { return Plays > Stops; }
    void SetFormat(uint32_t c, uint32_t b, uint32_t r) override { Channels = c, Bytes = b, Rate = r; }
    void SetVolume(float gain) override { Gain = gain; }
    void SetStreamEnded() override { Ended = true; }
    // Swapping the parameter with the field installs the new provider and returns the previous
    // one.
    IMoreDataProvider* SetMoreDataProvider(IMoreDataProvider* provider) override
    {
        std::swap(provider, Provider);
        return provider;
    }

    // Filled by SetFormat, which CreateSound calls with the requested format.
    uint32_t Channels = 0, Bytes = 0, Rate = 0;
    float Gain = 1.0f;
    bool Ended = false;
    int Plays = 0, Stops = 0;
    IMoreDataProvider* Provider = nullptr;
};

class RecordingAudioSystem final : public IAudioSystem {
public:
    bool Initialize() override { return true; }
    bool Shutdown() override { return true; }
    // Each call adds a sound owned by this system. The returned raw pointer stays valid for as
    // long as the system lives.
    ISound* CreateSound(uint32_t channels, uint32_t bytesPerSample, uint32_t sampleRate) override
    {
        Sounds.push_back(std::make_unique<RecordingSound>());
        Sounds.back()->SetFormat(channels, bytesPerSample, sampleRate);
        return Sounds.back().get();
    }
    bool DestroySound(ISound*) override
    {
        // Only counts the call; the sound object is not removed from Sounds.
        ++Destroyed;
        return true;
    }
    bool Update() override { return true; }

    // Kept past DestroySound so the test can read them.
    std::vector<std::unique_ptr<RecordingSound>> Sounds;
    int Destroyed = 0;
};

TEST(ViewListenerServicesTest, AudioOperationsReachTheAudioPlayer)
{
    auto owned = std::make_unique<RecordingAudioSystem>();
    RecordingAudioSystem& system = *owned;
    // The player takes ownership of the audio system. system remains a reference for inspection
    // and is valid only while the player lives.
    AudioPlayer player(std::move(owned));
    WinDesktopViewListener listener(&player);
    // Clone returns a new listener that the caller owns, hence the unique_ptr.
    std::unique_ptr<WinDesktopViewListener> clone(listener.Clone());

    // Creates stream 3 with 16-bit samples, two channels, at 44100 Hz. The sound made later
    // reports 2 bytes per sample.
    listener.OnAudioStreamCreated(3, 16, 2, 44100);
    float left[] = {0.5f, -0.5f}, right[] = {0.25f, -0.25f};
    float* planes[] = {left, right};
    // Two planes of two float frames each. 2 channels × 2 frames × 2 bytes gives the 8 queued
    // bytes, so the floats are kept as 16-bit samples.
    listener.OnAudioDataReceived(3, 2, planes, 2);
    EXPECT_EQ(player.QueuedBytes(3), 2u * 2u * 2u);
    // The clone plays on the same player.
    clone->OnAudioStreamPlay(3);
    // No sound exists before play. The only sound the system has made comes from the clone's play
    // call.
    ASSERT_EQ(system.Sounds.size(), 1u);
    RecordingSound& sound = *system.Sounds[0];
    EXPECT_EQ(sound.Channels, 2u);
    EXPECT_EQ(sound.Bytes, 2u);
    EXPECT_EQ(sound.Rate, 44100u);
    EXPECT_EQ(sound.Plays, 1);
    listener.OnAudioStreamVolumeChanged(3, 0.25f);
    listener.OnAudioStreamEnded(3);
    EXPECT_EQ(sound.Gain, 0.25f);
    EXPECT_TRUE(sound.Ended);

    // Pausing stops the sound and destroys it (Destroyed is 1 below), but the 8 queued bytes stay
    // with the stream.
    listener.OnAudioStreamPause(3);
    EXPECT_EQ(sound.Stops, 1);
    EXPECT_EQ(player.SoundOf(3), nullptr);
    EXPECT_EQ(player.QueuedBytes(3), 8u);

    // Ids without a stream change nothing.
    for (int32_t id : {3, 9}) {
        // Stream 3 is closed first in this loop. After that, every call on it, like every call on
        // the never-created 9, finds no stream and makes no new sound.
        listener.OnAudioStreamClosed(id);
        listener.OnAudioStreamPlay(id);
        listener.OnAudioStreamVolumeChanged(id, 0.5f);
        listener.OnAudioStreamEnded(id);
        EXPECT_EQ(player.QueuedBytes(id), 0u);
        EXPECT_EQ(player.SoundOf(id), nullptr);
    }
    EXPECT_EQ(system.Sounds.size(), 1u);
    EXPECT_EQ(system.Destroyed, 1);

    // Without an audio player the streams are ignored.
    WinDesktopViewListener silent;
    silent.OnAudioStreamCreated(1, 16, 1, 8000);
    silent.OnAudioStreamPlay(1);
}

// Writes "open" and "text:<data>" as they come.
class RecordingSocketListener final : public velmor::ISocketListener {
public:
    using velmor::ISocketListener::OnMessage;
    void OnMessage(const char* data, unsigned length) override { Add("text:" + std::string(data, length)); }
    void OnOpen() override { Add("open"); }

    // Waits (at most `limit`) until `count` events came; a copy of them.
    std::vector<std::string> WaitFor(size_t count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_Mutex);
        // wait_for with a predicate also returns on timeout, so callers compare the returned
        // events instead of assuming count was reached.
        m_Condition.wait_for(lock, limit, [&] { return m_Events.size() >= count; });
        return m_Events;
    }

private:
    void Add(std::string event)
    {
        std::lock_guard lock(m_Mutex);
        m_Events.push_back(std::move(event));
        // Notifying under the lock wakes any WaitFor whose count is now met.
        m_Condition.notify_all();
    }
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    std::vector<std::string> m_Events;
};

void Send(velmor::IClientSideSocket* socket, const std::string& text)
{
    // Sends the string's bytes without a terminating zero.
    socket->Send(text.data(), static_cast<unsigned>(text.size()));
}

TEST(ViewListenerServicesTest, EachListenerOpensSocketsThroughAHubOfItsOwn)
{
    std::mutex mutex;
    std::vector<std::string> offered;
    RawWebSocketServer server([&](RawPeer& peer) {
        if (!peer.ReadHandshake())
            return;
        {
            std::lock_guard lock(mutex);
            offered.push_back(peer.Header("Sec-WebSocket-Protocol"));
        }
        peer.Accept(peer.Header("Sec-WebSocket-Protocol") == "<none>" ? "" : "chat");
        peer.Echo(5000);
    });
    auto first = std::make_unique<WinDesktopViewListener>();
    // The second listener is a clone of the first. Per the test's title, each listener opens
    // sockets through its own hub.
    std::unique_ptr<WinDesktopViewListener> second(first->Clone());
    const char* const protocols[] = {"chat", "json"};
    RecordingSocketListener firstPage, secondPage;
    velmor::IClientSideSocket* firstSocket =
        first->OnCreateWebSocket(&firstPage, server.URL().c_str(), protocols, 2);
    // No protocols are offered for this socket, unlike the first one.
    velmor::IClientSideSocket* secondSocket = second->OnCreateWebSocket(&secondPage, server.URL().c_str(), nullptr, 0);
    ASSERT_NE(firstSocket, nullptr);
    ASSERT_NE(secondSocket, nullptr);
    // Both sockets must report open before anything is sent on them.
    ASSERT_EQ(firstPage.WaitFor(1), std::vector<std::string>{"open"});
    ASSERT_EQ(secondPage.WaitFor(1), std::vector<std::string>{"open"});
    Send(firstSocket, "one");
    EXPECT_EQ(firstPage.WaitFor(2), (std::vector<std::string>{"open", "text:one"}));

    // The first view's listener goes with its hub; the second view's socket
    // lives on.
    first.reset();
    Send(secondSocket, "two");
    EXPECT_EQ(secondPage.WaitFor(2), (std::vector<std::string>{"open", "text:two"}));
    // Closes with code 1000 and the 4-byte reason "done". After this call, secondSocket is not
    // used again.
    secondSocket->CloseAndRelease(1000, "done", 4);
    std::lock_guard lock(mutex);
    EXPECT_EQ(offered.size(), 2u);
    // The first socket's two protocols arrive joined as one comma-separated header value.
    EXPECT_NE(std::find(offered.begin(), offered.end(), "chat,json"), offered.end());
}

} // namespace
