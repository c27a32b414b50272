// Client websockets against websocket servers the tests start on 127.0.0.1.
#include "support/RawWebSocketServer.h"
#include "support/TempFolder.h"
#include "support/TlsTestServer.h"

#include "websockets/Connection.h"
#include "websockets/Utf8Validator.h"
#include "websockets/WebSocketHub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using velmor::websocket::OpCode;
using websockets::HubOptions;
using websockets::WebSocketHub;

// Writes every event as a line: "open", "text:<data>", "binary:<data>",
// "close:<code>:<reason>", "error:<message>:<length>".
class RecordingSocketListener final : public velmor::ISocketListener {
public:
    // Only Binary gets a prefix of its own; any other kind arriving through this overload shows as
    // "kind?:", so an expectation of "text:" proves the text came through the two-argument
    // overload instead.
    void OnMessage(const char* data, unsigned length, OpCode kind) override
    {
        Add((kind == OpCode::Binary ? "binary:" : "kind?:") + std::string(data, length));
    }
    // The string is built from exactly `length` bytes, so payloads holding zero bytes are recorded
    // whole.
    void OnMessage(const char* data, unsigned length) override { Add("text:" + std::string(data, length)); }
    void OnClose(unsigned code, const char* reason, unsigned length) override
    {
        Add("close:" + std::to_string(code) + ":" + std::string(reason, length));
    }
    void OnError(const char* message, unsigned length) override
    {
        // The message is read up to its terminating zero and the length appended apart, so a
        // failure reported as "unknown" with length 7 records "error:unknown:7", the line every
        // failure case expects.
        Add("error:" + std::string(message) + ":" + std::to_string(length));
    }
    void OnOpen() override { Add("open"); }

    // Waits (at most `limit`) until `count` events came; a copy of them.
    std::vector<std::string> WaitFor(size_t count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_Mutex);
        // The predicate guards against spurious wakeups; on timeout the events seen so far come
        // back, so a comparison fails with what did arrive instead of hanging the test.
        m_Condition.wait_for(lock, limit, [&] { return m_Events.size() >= count; });
        return m_Events;
    }
    // A snapshot without waiting, used after a wait to prove that nothing more arrived.
    std::vector<std::string> Events()
    {
        std::lock_guard lock(m_Mutex);
        return m_Events;
    }

private:
    // Callbacks can come from the hub's own threads, so each event is appended under the mutex and
    // every waiter is woken to re-check its count.
    void Add(std::string event)
    {
        std::lock_guard lock(m_Mutex);
        m_Events.push_back(std::move(event));
        m_Condition.notify_all();
    }
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    std::vector<std::string> m_Events;
};

// Polls (bounded) until the hub deleted all its connections.
bool WaitForNoConnections(WebSocketHub& hub, std::chrono::milliseconds limit = 20s)
{
    // With the default 20 s limit and 10 ms steps this polls at most 2000 times; the check after
    // the loop still counts a connection that went during the last sleep.
    for (auto waited = 0ms; waited < limit; waited += 10ms) {
        if (hub.ConnectionCount() == 0)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return hub.ConnectionCount() == 0;
}

void Send(velmor::IClientSideSocket* socket, const std::string& text)
{
    // Uses the overload without a kind, which the tests expect to arrive as text.
    socket->Send(text.data(), static_cast<unsigned>(text.size()));
}

TEST(WebSocketHubTest, ProtocolsAreOfferedJoinedAndOnlyWhenGiven)
{
    std::mutex mutex;
    std::vector<std::string> offered;
    RawWebSocketServer server([&](RawPeer& peer) {
        if (!peer.ReadHandshake())
            return;
        {
            std::lock_guard lock(mutex);
            // The server handler runs on a thread of its own, hence the mutex around the list the
            // main thread reads at the end.
            offered.push_back(peer.Header("Sec-WebSocket-Protocol"));
        }
        const std::string chosen = peer.Header("Sec-WebSocket-Protocol") == "<none>" ? "" : "chat";
        peer.Accept(chosen);
        peer.Echo(3000);
    });
    WebSocketHub hub;
    const char* protocols[] = {"chat", "json"};
    RecordingSocketListener withProtocols, without;
    hub.CreateSocket(&withProtocols, server.URL().c_str(), protocols, 2);
    EXPECT_EQ(withProtocols.WaitFor(1), std::vector<std::string>{"open"});
    hub.CreateSocket(&without, server.URL().c_str(), nullptr, 0);
    EXPECT_EQ(without.WaitFor(1), std::vector<std::string>{"open"});
    std::lock_guard lock(mutex);
    // Two offered protocols go out as one header joined by a comma without a space; the socket
    // given none sends no header.
    EXPECT_EQ(offered, (std::vector<std::string>{"chat,json", "<none>"}));
}

TEST(WebSocketHubTest, MessagesBeforeOpenAreDroppedAndKindsReachTheirForms)
{
    RawWebSocketServer server([](RawPeer& peer) {
        if (!peer.ReadHandshake())
            return;
        peer.Accept();
        peer.Echo(3000);
    });
    WebSocketHub hub;
    RecordingSocketListener listener;
    velmor::IClientSideSocket* socket = hub.CreateSocket(&listener, server.URL("/echo").c_str(), nullptr, 0);
    // Sent before the handshake ends: the expected events below hold no "text:too early", so the
    // hub drops it instead of queueing it.
    Send(socket, "too early");
    ASSERT_EQ(listener.WaitFor(1), std::vector<std::string>{"open"});
    Send(socket, "hello");
    // Built with an explicit length of 3, so the leading zero byte does not end the string.
    const std::string binary("\0\1\2", 3);
    socket->Send(binary.data(), 3, OpCode::Binary);
    // Any kind other than binary goes as text.
    socket->Send("ping", 4, OpCode::Ping);
    EXPECT_EQ(listener.WaitFor(4), (std::vector<std::string>{"open", "text:hello", "binary:" + binary, "text:ping"}));
    // A socket the tests made answers 0 and "unknown" to both queries.
    EXPECT_EQ(socket->QueryValue(), 0);
    EXPECT_STREQ(socket->QueryText(), "unknown");
    socket->CloseAndRelease(1000, "done", 4);
    EXPECT_TRUE(WaitForNoConnections(hub));
}

TEST(WebSocketHubTest, AServerCloseReachesTheEngineAndTheConnectionGoes)
{
    RawWebSocketServer server([](RawPeer& peer) {
        if (!peer.ReadHandshake())
            return;
        peer.Accept();
        // Fragments come as one message.
        peer.SendFrame(0x01, "fra");
        peer.SendFrame(0x00, "gmen");
        peer.SendFrame(0x80, "ted");
        // 0x88 is a close with FIN; its payload starts with the code in network byte order, 0x0F
        // 0xA1 being 4001, followed by the reason, heard as "close:4001:bye".
        peer.SendFrame(0x88, std::string("\x0F\xA1", 2) + "bye");
        // Keeps the connection up until the client's answering close arrives, so the server does
        // not hang up first.
        peer.ReadFrame(3000);
    });
    WebSocketHub hub;
    RecordingSocketListener listener;
    hub.CreateSocket(&listener, server.URL().c_str(), nullptr, 0);
    EXPECT_EQ(listener.WaitFor(3), (std::vector<std::string>{"open", "text:fragmented", "close:4001:bye"}));
    EXPECT_TRUE(WaitForNoConnections(hub));
}

// Three states are released: open, connecting while the server stalls the handshake, and before
// the connect task ran.
TEST(WebSocketHubTest, CloseAndReleaseSilencesTheListenerInEveryState)
{
    std::atomic<int> closesSeen{0};
    std::atomic<bool> lateConnectClosed{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool slowAsked = false;
    bool released = false;
    RawWebSocketServer server([&](RawPeer& peer) {
        if (!peer.ReadHandshake())
            return;
        // Only connections offering "slow" are stalled; the others are plain echoes of the
        // client's close.
        if (peer.Header("Sec-WebSocket-Protocol") == "slow") {
            // Answers once the released socket is gone from the hub: the
            // late connect is closed at once.
            {
                std::unique_lock lock(mutex);
                slowAsked = true;
                changed.notify_all();
                // The handshake answer waits until the main thread saw the hub empty; after 20 s
                // without that the connection is dropped unanswered.
                if (!changed.wait_for(lock, 20s, [&] { return released; }))
                    return;
            }
            peer.Accept("slow");
            // True once the client closes the connection that opened after its socket was
            // released.
            lateConnectClosed = peer.WaitClosed(20000);
            return;
        }
        peer.Accept();
        while (auto frame = peer.ReadFrame(3000)) {
            if (frame->Opcode == 8) {
                // Opcode 8 is a close; only one carrying code 1000 (0x03 0xE8) and the reason
                // "gone", the values given to CloseAndRelease below, is counted before being
                // echoed back.
                if (frame->Payload.substr(0, 2) == "\x03\xE8" && frame->Payload.substr(2) == "gone")
                    ++closesSeen;
                peer.SendFrame(0x88, frame->Payload);
                return;
            }
        }
    });
    WebSocketHub hub;
    RecordingSocketListener open;
    velmor::IClientSideSocket* socket = hub.CreateSocket(&open, server.URL().c_str(), nullptr, 0);
    ASSERT_EQ(open.WaitFor(1), std::vector<std::string>{"open"});
    // Released while open: the close frame still goes out with the given code and reason
    // (closesSeen reaches 1), yet the listener hears no close.
    socket->CloseAndRelease(1000, "gone", 4);
    EXPECT_TRUE(WaitForNoConnections(hub));
    EXPECT_EQ(closesSeen, 1);
    EXPECT_EQ(open.Events(), std::vector<std::string>{"open"});

    RecordingSocketListener connecting;
    const char* slow[] = {"slow"};
    socket = hub.CreateSocket(&connecting, server.URL().c_str(), slow, 1);
    {
        std::unique_lock lock(mutex);
        // Waits until the server sits inside the stalled handshake, so the release below hits the
        // connecting state.
        EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return slowAsked; }));
    }
    socket->CloseAndRelease(1000, "", 0);
    EXPECT_TRUE(WaitForNoConnections(hub));
    {
        std::lock_guard lock(mutex);
        // Set only after the hub is empty, so the server's Accept reaches a socket that is already
        // gone.
        released = true;
    }
    changed.notify_all();
    // At most 2000 × 10 ms, 20 s, for the client to close the late connection.
    for (int i = 0; i < 2000 && !lateConnectClosed; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(lateConnectClosed);
    EXPECT_TRUE(connecting.Events().empty());

    // Released before the connect task even ran.
    RecordingSocketListener never;
    // Released in the same expression as its creation, before the hub could run the connect.
    hub.CreateSocket(&never, server.URL().c_str(), nullptr, 0)->CloseAndRelease(1000, "", 0);
    EXPECT_TRUE(WaitForNoConnections(hub));
    EXPECT_TRUE(never.Events().empty());
}

// The removal a release queues runs at the next tick; a connect that opens
// before it must not keep the released socket open.
TEST(WebSocketHubTest, AConnectOpeningRightAfterTheReleaseIsClosed)
{
    std::mutex mutex;
    std::condition_variable changed;
    int requests = 0;
    int answers = 0;
    std::atomic<int> closedByClient{0};
    RawWebSocketServer server([&](RawPeer& peer) {
        if (!peer.ReadHandshake())
            return;
        {
            std::unique_lock lock(mutex);
            // Each handshake takes the next number and waits until the main thread's answer count
            // reaches it, so round n is answered only when the main thread says so.
            const int request = ++requests;
            changed.notify_all();
            if (!changed.wait_for(lock, 20s, [&] { return answers >= request; }))
                return;
        }
        peer.Accept();
        // Counts late connections the client closed after they opened.
        if (peer.WaitClosed(20000))
            ++closedByClient;
    });
    WebSocketHub hub;
    constexpr int kRounds = 3;
    for (int round = 1; round <= kRounds; ++round) {
        RecordingSocketListener listener;
        velmor::IClientSideSocket* socket = hub.CreateSocket(&listener, server.URL().c_str(), nullptr, 0);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return requests >= round; }));
        }
        // Released just after a tick, so the removal waits a whole period
        // while the answer arrives.
        auto ticked = std::make_shared<std::atomic<bool>>(false);
        // The task runs at the hub's next tick; once it set the flag, a tick has just passed, so a
        // release right after it queues a removal that waits nearly a whole period.
        hub.PostTask([ticked] { *ticked = true; });
        for (int i = 0; i < 20000 && !*ticked; ++i)
            std::this_thread::sleep_for(1ms);
        socket->CloseAndRelease(1000, "", 0);
        {
            std::lock_guard lock(mutex);
            // The server answers only after the release, inside the window before the removal
            // runs.
            answers = round;
        }
        changed.notify_all();
        EXPECT_TRUE(WaitForNoConnections(hub)) << "round " << round;
        // The late open must not reach the released listener.
        EXPECT_TRUE(listener.Events().empty());
    }
    for (int i = 0; i < 2000 && closedByClient < kRounds; ++i)
        std::this_thread::sleep_for(10ms);
    // Every round's late connection must end up closed by the client: 3 in all.
    EXPECT_EQ(closedByClient, kRounds);
}

TEST(WebSocketHubTest, FailuresReachTheEngineAsUnknown)
{
    uint16_t closedPort = 0;
    {
        // The server lives only in this scope, so afterwards its port no longer has this server
        // behind it.
        RawWebSocketServer closed([](RawPeer&) {});
        closedPort = closed.Port();
    }
    // Accepts the connection but never answers the handshake; only the one-second connect timeout
    // ends it, well inside the 8 s wait below.
    RawWebSocketServer silent([](RawPeer& peer) { peer.WaitClosed(4000); });
    RawWebSocketServer plain([](RawPeer& peer) { peer.WaitClosed(4000); });
    HubOptions options;
    options.ConnectTimeoutSeconds = 1;
    WebSocketHub hub(options);
    const std::string urls[] = {
        "ws://127.0.0.1:" + std::to_string(closedPort) + "/",
        silent.URL(),
        "http://127.0.0.1:" + std::to_string(silent.Port()) + "/",
        "not a url",
        "",
        // A TLS connect to a server that does not speak TLS fails: wss is
        // never sent in the clear.
        "wss://127.0.0.1:" + std::to_string(plain.Port()) + "/",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        RecordingSocketListener listener;
        velmor::IClientSideSocket* socket = hub.CreateSocket(&listener, url.c_str(), nullptr, 0);
        // Each bad address yields exactly one event: the error with message "unknown" and length
        // 7.
        EXPECT_EQ(listener.WaitFor(1, 8s), std::vector<std::string>{"error:unknown:7"});
        // Sends and closes on a socket that never opened are dropped.
        Send(socket, "x");
        socket->Close(1000, "", 0);
        socket->CloseAndRelease(1000, "", 0);
        EXPECT_TRUE(WaitForNoConnections(hub));
        // Still one event: the send and both closes after the failure produced nothing for the
        // listener.
        EXPECT_EQ(listener.Events().size(), 1u);
    }
}

TEST(WebSocketHubTest, ProtocolViolationsEndTheConnectionOnce)
{
    // How the connection ends: the client fails it with a close frame of the
    // code the engine hears, which the server answers with another code; the
    // library drops it without a close frame; or the server hangs up.
    enum class Ending { ClientCloses, ClientDrops, ServerHangsUp };
    struct Case {
        const char* Name;
        std::function<void(RawPeer&)> Send;
        Ending End;
        const char* Event;
        unsigned SentCode;
    };
    // 2^63 − 1, the largest 64-bit length whose top bit is clear; RFC 6455 requires that bit to be
    // zero, which the case with 1 << 63 breaks.
    static constexpr uint64_t kLargestLength = (uint64_t(1) << 63) - 1;
    // SendFrame takes the first byte, the payload, whether to mask it and, when given, the length
    // written in the header in place of the payload's own; the limit below is 1000 bytes per
    // message.
    const Case cases[] = {
        {"length past the data", [](RawPeer& peer) { peer.SendFrame(0x81, "short", false, 100); },
         Ending::ServerHangsUp, "close:1006:", 0},
        {"lone continuation", [](RawPeer& peer) { peer.SendFrame(0x80, "orphan"); }, Ending::ClientDrops,
         "close:1006:", 0},
        {"control frame over 125 bytes", [](RawPeer& peer) { peer.SendFrame(0x89, std::string(200, 'p')); },
         Ending::ClientDrops, "close:1006:", 0},
        {"length with its top bit set", [](RawPeer& peer) { peer.SendFrame(0x82, "x", false, uint64_t(1) << 63); },
         Ending::ClientDrops, "close:1006:", 0},
        {"oversize message", [](RawPeer& peer) {
             // A binary fragment without FIN (0x02) of 800 bytes fits under 1000; the final 800
             // bring the message to 1600, over the limit.
             peer.SendFrame(0x02, std::string(800, 'a'));
             peer.SendFrame(0x80, std::string(800, 'b'));
         }, Ending::ClientCloses, "close:1009:Message too big", 1009},
        {"frame announcing one byte too many, none sent", [](RawPeer& peer) {
             // The header alone announces 1001 bytes, one over the limit, so the close follows
             // before any data comes.
             peer.SendFrame(0x81, "", false, 1001);
         }, Ending::ClientCloses, "close:1009:Message too big", 1009},
        {"frame announcing 2^63 - 1 bytes", [](RawPeer& peer) {
             // Only "head" follows a header announcing 2^63 − 1 bytes; the size check must answer
             // from the header.
             peer.SendFrame(0x82, "head", false, kLargestLength);
         }, Ending::ClientCloses, "close:1009:Message too big", 1009},
        {"fragment announcing past the limit", [](RawPeer& peer) {
             peer.SendFrame(0x01, std::string(600, 't'));
             // 600 bytes already held plus a final fragment announcing 2^63 − 1 exceeds the 1000
             // limit, judged on the sum of both.
             peer.SendFrame(0x80, "tail", false, kLargestLength);
         }, Ending::ClientCloses, "close:1009:Message too big", 1009},
        {"masked frame from the server", [](RawPeer& peer) { peer.SendFrame(0x81, "masked", true); },
         Ending::ClientCloses, "close:1002:", 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::atomic<unsigned> serverSaw{0};
        std::atomic<bool> clientDropped{false};
        RawWebSocketServer server([&](RawPeer& peer) {
            if (!peer.ReadHandshake())
                return;
            peer.Accept();
            c.Send(peer);
            if (c.End == Ending::ClientDrops)
                clientDropped = peer.ClosesBeforeSending(20000);
            if (c.End != Ending::ClientCloses)
                return;
            while (auto frame = peer.ReadFrame(20000)) {
                if (frame->Opcode == 8) {
                    if (frame->Payload.size() >= 2)
                        serverSaw = (unsigned(uint8_t(frame->Payload[0])) << 8) | uint8_t(frame->Payload[1]);
                    // Answered with 1000 (0x03 0xE8): the engine must still hear the code the
                    // client sent.
                    peer.SendFrame(0x88, "\x03\xE8");
                    return;
                }
            }
        });
        HubOptions options;
        options.MaxMessageBytes = 1000;
        WebSocketHub hub(options);
        RecordingSocketListener listener;
        hub.CreateSocket(&listener, server.URL().c_str(), nullptr, 0);
        EXPECT_EQ(listener.WaitFor(2), (std::vector<std::string>{"open", c.Event}));
        EXPECT_TRUE(WaitForNoConnections(hub));
        // The pause lets any late event arrive before checking that exactly two came.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(listener.Events().size(), 2u);
        // Stays 0 when the server read no close, matching SentCode 0 for the cases that end
        // without one.
        EXPECT_EQ(serverSaw, c.SentCode);
        EXPECT_EQ(clientDropped, c.End == Ending::ClientDrops);
    }
}

TEST(WebSocketHubTest, TextThatIsNotUtf8ClosesWith1007)
{
    struct Case {
        const char* Name;
        std::vector<std::pair<uint8_t, std::string>> Frames;
        const char* Event;
        unsigned SentCode;
    };
    // 0xE2 opens a three-byte sequence finished in the next fragment, so the check keeps its state
    // across fragments; binary payloads are not checked; 0xC3 followed by 0x28 lacks a
    // continuation byte; 0xED 0xA0 0x80 encodes a UTF-16 surrogate, which UTF-8 forbids; the last
    // message ends inside a sequence.
    const Case cases[] = {
        {"valid, split between fragments", {{0x01, "\xE2"}, {0x80, "\x82\xAC"}}, "text:\xE2\x82\xAC", 0},
        {"binary is not text", {{0x82, "\xC3\x28"}}, "binary:\xC3\x28", 0},
        {"invalid in one frame", {{0x81, "ok\xC3\x28"}}, "close:1007:Invalid UTF-8", 1007},
        {"invalid in a later fragment", {{0x01, "fine"}, {0x80, "\xED\xA0\x80"}}, "close:1007:Invalid UTF-8", 1007},
        {"cut short at the end", {{0x01, "a"}, {0x80, "\xE2\x82"}}, "close:1007:Invalid UTF-8", 1007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::atomic<unsigned> sentCode{0};
        RawWebSocketServer server([&](RawPeer& peer) {
            if (!peer.ReadHandshake())
                return;
            peer.Accept();
            for (const auto& [first, payload] : c.Frames)
                peer.SendFrame(first, payload);
            while (auto frame = peer.ReadFrame(3000)) {
                if (frame->Opcode == 8) {
                    if (frame->Payload.size() >= 2)
                        sentCode = (unsigned(uint8_t(frame->Payload[0])) << 8) | uint8_t(frame->Payload[1]);
                    // Answered with another code: the engine still hears 1007.
                    peer.SendFrame(0x88, "\x03\xE8");
                    return;
                }
            }
        });
        WebSocketHub hub;
        RecordingSocketListener listener;
        velmor::IClientSideSocket* socket = hub.CreateSocket(&listener, server.URL().c_str(), nullptr, 0);
        const std::vector<std::string> events = listener.WaitFor(2);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1], c.Event);
        // Invalid cases must have sent 1007; valid ones leave the connection open, so the test
        // closes it itself.
        if (c.SentCode) {
            EXPECT_EQ(sentCode, c.SentCode);
        } else {
            socket->CloseAndRelease(1000, "", 0);
        }
        EXPECT_TRUE(WaitForNoConnections(hub));
        EXPECT_EQ(listener.Events().size(), 2u);
    }
}

// The hub's limit is 16 MiB: a message of that size arrives whole, one byte
// more closes with 1009 however it is framed, and the hub never holds more
// than the limit of a message meanwhile.
TEST(WebSocketHubTest, MessagesUpToTheLimitArriveWholeAndLargerOnesCloseWith1009)
{
    // 16 << 20 = 16,777,216 bytes.
    constexpr size_t kLimit = 16u << 20;
    struct Case {
        const char* Name;
        size_t Total;
        size_t Fragment;
    };
    // The 17 MiB case passes the limit on its 17th fragment; the 64 MiB case is 16,384 fragments
    // of 4 KiB, and the sender stops once the close arrives.
    const Case cases[] = {
        {"16 MiB in one frame", kLimit, kLimit},
        {"16 MiB + 1 in one frame", kLimit + 1, kLimit + 1},
        {"17 MiB in 1 MiB fragments", 17u << 20, 1u << 20},
        {"64 MiB in 4 KiB fragments", 64u << 20, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::atomic<unsigned> closeCode{0};
        RawWebSocketServer server([&](RawPeer& peer) {
            if (!peer.ReadHandshake())
                return;
            peer.Accept();
            // The client's close may come while this side still sends: it is
            // read apart, and answered once the sending stopped.
            std::string closePayload;
            std::thread reader([&] {
                while (auto frame = peer.ReadFrame(20000)) {
                    if (frame->Opcode == 8) {
                        closePayload = frame->Payload;
                        if (closePayload.size() >= 2)
                            closeCode = (unsigned(uint8_t(closePayload[0])) << 8) | uint8_t(closePayload[1]);
                        return;
                    }
                }
            });
            const std::string fragment(c.Fragment, 'm');
            // closeCode, set by the reader thread, stops the sending early once the client closed.
            for (size_t sent = 0; sent < c.Total && closeCode == 0; sent += c.Fragment) {
                const bool first = sent == 0;
                const bool last = sent + c.Fragment >= c.Total;
                // A single frame gets 0x81; otherwise the first fragment gets 0x01, middle ones
                // 0x00 and the last 0x80, e.g. 17 MiB in 1 MiB steps: at sent = 16 MiB, 16 + 1 ≥
                // 17 marks the last.
                peer.SendFrame(static_cast<uint8_t>((last ? 0x80 : 0) | (first ? 0x01 : 0x00)), fragment);
            }
            // The join orders the reader's write of closePayload before its use below.
            reader.join();
            peer.SendFrame(0x88, closePayload);
        });
        WebSocketHub hub;
        RecordingSocketListener listener;
        velmor::IClientSideSocket* socket = hub.CreateSocket(&listener, server.URL().c_str(), nullptr, 0);
        // 30 s leaves room for the 64 MiB transfer.
        const std::vector<std::string> events = listener.WaitFor(2, 30s);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], "open");
        if (c.Total <= kLimit) {
            // Compared without printing 16 MiB on a failure.
            ASSERT_EQ(events[1].substr(0, 5), "text:") << events[1].substr(0, 40);
            // 5 is the length of the "text:" prefix.
            EXPECT_EQ(events[1].size(), 5 + kLimit);
            EXPECT_TRUE(events[1] == "text:" + std::string(kLimit, 'm'));
            socket->CloseAndRelease(1000, "", 0);
        } else {
            EXPECT_EQ(events[1].substr(0, 11), "close:1009:");
            EXPECT_EQ(closeCode, 1009u);
        }
        EXPECT_TRUE(WaitForNoConnections(hub, 10s));
    }
}

TEST(WebSocketHubTest, SecureSocketsVerifyTheirPeer)
{
    TempFolder folder;
    const std::string dir = folder.Path().string();
    if (!MakeTestCertificates(dir, "local", "IP:127.0.0.1") || !MakeTestCertificates(dir, "elsewhere", "DNS:elsewhere.test"))
        GTEST_SKIP() << "openssl could not make the test certificates";
    const auto echo = [](RawPeer& peer) {
        if (!peer.ReadHandshake())
            return;
        peer.Accept();
        peer.Echo(3000);
    };
    RawWebSocketServer local(echo, dir + "/local.pem", dir + "/local.key");
    RawWebSocketServer elsewhere(echo, dir + "/elsewhere.pem", dir + "/elsewhere.key");
    HubOptions trusting;
    trusting.CAFile = dir + "/ca.pem";
    WebSocketHub verified(trusting);
    {
        RecordingSocketListener listener;
        velmor::IClientSideSocket* socket = verified.CreateSocket(&listener, local.URL().c_str(), nullptr, 0);
        ASSERT_EQ(listener.WaitFor(1), std::vector<std::string>{"open"});
        Send(socket, "secret");
        EXPECT_EQ(listener.WaitFor(2), (std::vector<std::string>{"open", "text:secret"}));
        socket->CloseAndRelease(1000, "", 0);
    }
    {
        // A certificate for another name.
        RecordingSocketListener listener;
        // Released at once, so only the next socket reports the refusal.
        verified.CreateSocket(&listener, elsewhere.URL().c_str(), nullptr, 0)->CloseAndRelease(1000, "", 0);
        RecordingSocketListener kept;
        velmor::IClientSideSocket* refused = verified.CreateSocket(&kept, elsewhere.URL().c_str(), nullptr, 0);
        EXPECT_EQ(kept.WaitFor(1), std::vector<std::string>{"error:unknown:7"});
        // Let go at once, as after any failed connect: no connection is
        // left open to the peer (the one released at once may have reached
        // it too, before this one), and the engine's release removes it.
        const int accepted = elsewhere.Accepted();
        // Waits up to 20 s until every accepted connection, that of the released socket included,
        // was hung up after the refusal.
        for (int i = 0; i < 2000 && elsewhere.HungUpAfterRefusal() < accepted; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_GE(accepted, 1);
        EXPECT_EQ(elsewhere.HungUpAfterRefusal(), accepted);
        refused->CloseAndRelease(1000, "", 0);
        EXPECT_TRUE(WaitForNoConnections(verified));
    }
    // The system's authorities do not know the test's.
    WebSocketHub system;
    RecordingSocketListener listener;
    // Without a CA file this hub cannot verify the test's certificate, so the same server that
    // opened above is refused.
    system.CreateSocket(&listener, local.URL().c_str(), nullptr, 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<std::string>{"error:unknown:7"});
}

TEST(WebSocketHubTest, EngineThreadsSendWhileConnectionsComeAndGo)
{
    RawWebSocketServer server([](RawPeer& peer) {
        if (!peer.ReadHandshake())
            return;
        peer.Accept();
        peer.Echo(3000);
    });
    WebSocketHub hub;
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    for (int t = 0; t < 8; ++t) {
        // t is copied so each thread sends texts of its own.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                RecordingSocketListener listener;
                velmor::IClientSideSocket* socket = hub.CreateSocket(&listener, server.URL().c_str(), nullptr, 0);
                if (listener.WaitFor(1) == std::vector<std::string>{"open"})
                    ++opened;
                for (int i = 0; i < 20; ++i)
                    Send(socket, std::to_string(t) + ":" + std::to_string(i));
                // 21 events are the open and the 20 echoes; the result is not checked, only waited
                // for up to 5 s.
                listener.WaitFor(21, 5s);
                socket->CloseAndRelease(1000, "", 0);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 8 threads × 3 rounds = 24 opens.
    EXPECT_EQ(opened, 24);
    EXPECT_TRUE(WaitForNoConnections(hub, 10s));
}

TEST(WebSocketHubTest, ShutdownIsPromptThoughTheServerNeverAnswers)
{
    RawWebSocketServer server([](RawPeer& peer) {
        if (!peer.ReadHandshake())
            return;
        peer.Accept();
        // Reads and ignores everything, a close included.
        peer.WaitClosed(8000);
    });
    RecordingSocketListener first, second;
    auto hub = std::make_unique<WebSocketHub>();
    WebSocketHub other;
    hub->CreateSocket(&first, server.URL().c_str(), nullptr, 0);
    other.CreateSocket(&second, server.URL().c_str(), nullptr, 0);
    ASSERT_EQ(first.WaitFor(1), std::vector<std::string>{"open"});
    ASSERT_EQ(second.WaitFor(1), std::vector<std::string>{"open"});
    const auto start = std::chrono::steady_clock::now();
    // The hub's close is never answered, since the server holds the connection for 8 s, so the 2 s
    // bound shows destruction does not wait for it.
    hub.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The other hub's connection is untouched.
    EXPECT_EQ(other.ConnectionCount(), 1u);
    EXPECT_EQ(second.Events(), std::vector<std::string>{"open"});
}

} // namespace
