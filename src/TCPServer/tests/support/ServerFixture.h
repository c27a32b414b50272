#pragma once

#include "RecordingHandler.h"
#include "TestSocket.h"

#include <ServerOptions.h>
#include <TCPServerImplBSDAPI.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Lines the server wrote to its error output, from its own thread.
class CapturedOutput {
public:
    void Add(const char* line);
    std::vector<std::string> Lines() const;
    int CountContaining(const std::string& text) const;
    // While held, the server thread stops in its next write, once the line
    // is added, until Release (or twenty seconds).
    void Hold();
    void Release();

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Released;
    bool m_Held = false;
    std::vector<std::string> m_Lines;
};

// Waits (without Update) until `done` holds or `timeoutMs` passes.
bool WaitForCondition(const std::function<bool()>& done, int timeoutMs = 20000);

// A server on a free loopback port with a recording handler; the test plays
// the engine (Update, Send, Close) and the peers (TestSocket).
class ServerTest : public ::testing::Test {
protected:
    ~ServerTest() override;

    // Starts the server and waits until it listens.
    void StartServer(harbex::ServerOptions options = {});
    // Starts the server on `port` without waiting (it may never listen).
    void StartServerOn(int port, harbex::ServerOptions options = {});
    void DestroyServer();
    harbex::TCPServerImplBSDAPI& Server() { return *m_Server; }
    int Port() const { return m_Port.load(); }

    void Update();
    // Calls Update until `done` holds or `timeoutMs` passes; returns `done`.
    bool UpdateUntil(const std::function<bool()>& done, int timeoutMs = 20000);
    // Waits (without Update) until a line containing `text` was written.
    bool WaitForOutput(const std::string& text, int timeoutMs = 20000);

    TestSocket ConnectClient();
    // Connects and waits for the server's OnConnect; returns the client id.
    int ConnectAndIdentify(TestSocket& socket);

    TestSocketLibrary m_SocketLibrary;
    RecordingHandler m_Handler;
    std::shared_ptr<CapturedOutput> m_Output = std::make_shared<CapturedOutput>();

private:
    harbex::TCPServerImplBSDAPI* m_Server = nullptr;
    std::shared_ptr<std::atomic<int>> m_ListeningPort = std::make_shared<std::atomic<int>>(-1);
    std::atomic<int> m_Port{ -1 };
};
