#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP server on 127.0.0.1 that answers every connection with the bytes a
// script gives for the request it read (head and body), then closes it. Each
// connection runs on a thread of its own, so scripts may block (bounded).
class ScriptedServer {
public:
    using Script = std::function<std::string(const std::string& request)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t Port() const { return m_Port; }
    std::string URL(const std::string& path) const;
    // Every request read so far, in the order their reading ended.
    std::vector<std::string> Requests() const;
    // A stalling server: after its answer (which may be empty) each
    // connection stays open and silent until the client hangs up, the server
    // stops or `limitMs` passes.
    void HoldAfterAnswer(int limitMs) { m_HoldMs = limitMs; }

private:
    void AcceptLoop();
    // Sockets are ints on POSIX, pointer-sized handles on Windows.
    void Serve(std::intptr_t connection);

    Script m_Script;
    std::intptr_t m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    std::atomic<int> m_HoldMs{0};
    std::thread m_Acceptor;
    mutable std::mutex m_Mutex;
    std::vector<std::thread> m_Connections; // m_Mutex
    std::vector<std::string> m_Requests;    // m_Mutex
};

// The Content-Length a request head announces, 0 without one.
size_t RequestContentLength(const std::string& head);
// The first line of a request ("GET /path HTTP/1.1").
std::string RequestLine(const std::string& request);
// The request's header lines as sent, without their line ends.
std::vector<std::string> RequestHeaderLines(const std::string& request);
// An answer with a status, extra header lines (each ending in CR LF) and a
// body sized by Content-Length.
std::string Answer(int status, const std::string& headers, const std::string& body);
