#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// One accepted connection of a RawWebSocketServer, driven byte by byte by a
// test script: the handshake, then frames as the script writes them (also
// malformed ones). Every read is bounded by a time-out.
class RawPeer {
public:
    // With `tls` (the platform's TLS session, its handshake done),
    // everything goes through it. Sockets are ints on POSIX, pointer-sized
    // handles on Windows.
    explicit RawPeer(std::intptr_t socket, void* tls = nullptr)
        : m_Socket(socket)
        , m_Tls(tls)
    {
    }
    // Reads the upgrade request (false on time-out or a closed connection).
    bool ReadHandshake();
    const std::string& Handshake() const { return m_Handshake; }
    // The value of a request header, or "<none>".
    std::string Header(const std::string& name) const;
    // Answers 101 with the accept key (and a protocol when given).
    void Accept(const std::string& protocol = "");
    // One frame: the first byte as given (FIN | opcode), the payload, masked
    // when asked; `announced` overrides the length field.
    void SendFrame(uint8_t first, const std::string& payload, bool masked = false,
                   std::optional<uint64_t> announced = std::nullopt);
    void SendRaw(const std::string& bytes);
    struct Frame {
        uint8_t Opcode = 0;
        bool Final = false;
        std::string Payload;
    };
    // The client's next frame, unmasked; nothing on time-out or close.
    std::optional<Frame> ReadFrame(int timeoutMs = 5000);
    // Echoes text and binary frames and answers a close, until the client
    // closes or `timeoutMs` passes without a frame.
    void Echo(int timeoutMs = 5000);
    // True when the peer closed its side within the time-out.
    bool WaitClosed(int timeoutMs = 5000);
    // True when the peer closes within the time-out before sending a byte;
    // what it sends instead is kept for the reads that follow.
    bool ClosesBeforeSending(int timeoutMs);

private:
    bool ReadExactly(void* data, size_t size, int timeoutMs);

    // Up to 4096 bytes into `chunk`; 0 at the end, -1 on time-out.
    long Receive(char* chunk, int timeoutMs);

    std::intptr_t m_Socket;
    void* m_Tls;
    std::string m_Handshake;
    std::string m_Buffered;
};

// A websocket server on 127.0.0.1 for the client tests: each connection runs
// the script on a thread of its own, then is closed.
class RawWebSocketServer {
public:
    using Script = std::function<void(RawPeer&)>;
    explicit RawWebSocketServer(Script script);
    // Over TLS with the PEM certificate chain and key given (an empty
    // certificate: plain TCP).
    RawWebSocketServer(Script script, const std::string& certificate, const std::string& key);
    ~RawWebSocketServer();
    RawWebSocketServer(const RawWebSocketServer&) = delete;
    RawWebSocketServer& operator=(const RawWebSocketServer&) = delete;

    uint16_t Port() const { return m_Port; }
    // "ws://" or, over TLS, "wss://" with 127.0.0.1 and the port.
    std::string URL(const std::string& path = "/") const;
    int Accepted() const { return m_Accepted; }
    // TLS connections whose certificate the client refused, then hanging up
    // within twenty seconds: in the handshake (an OpenSSL client), or once it is
    // done, before a byte of its request (libwebsockets over mbed TLS
    // checks the peer only then).
    int HungUpAfterRefusal() const { return m_HungUpAfterRefusal; }

private:
    void AcceptLoop();

    Script m_Script;
    // The platform's TLS server settings; null for plain TCP.
    void* m_Tls = nullptr;
    std::intptr_t m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    std::atomic<int> m_Accepted{0};
    std::atomic<int> m_HungUpAfterRefusal{0};
    std::thread m_Acceptor;
    std::mutex m_Mutex;
    std::vector<std::thread> m_Connections;
};
