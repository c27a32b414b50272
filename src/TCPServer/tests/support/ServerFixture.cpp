/*
 * Provides the fixture's plumbing: CapturedOutput collects the server's debug lines under a mutex
 * and can park the writing thread, while ServerTest starts the server on a port, learns the bound
 * port through onListening, and lets the test pump Update with the handler's insideUpdate flag
 * raised. Polling helpers wait with 1 ms sleeps until a condition holds or a deadline passes.
 */
#include "ServerFixture.h"

#include <thread>

using namespace std::chrono_literals;

void CapturedOutput::Add(const char* line)
{
    std::unique_lock lock(m_Mutex);
    m_Lines.emplace_back(line);
    // Adds the line before waiting, so a test sees it while the writer is held; the wait returns
    // once released or after 20 seconds.
    m_Released.wait_for(lock, 20s, [this] { return !m_Held; });
}

void CapturedOutput::Hold()
{
    std::lock_guard lock(m_Mutex);
    m_Held = true;
}

void CapturedOutput::Release()
{
    {
        // Cleared under the lock so a waiter checking its predicate cannot miss the change.
        std::lock_guard lock(m_Mutex);
        m_Held = false;
    }
    m_Released.notify_all();
}

std::vector<std::string> CapturedOutput::Lines() const
{
    std::lock_guard lock(m_Mutex);
    return m_Lines;
}

int CapturedOutput::CountContaining(const std::string& text) const
{
    std::lock_guard lock(m_Mutex);
    int count = 0;
    for (const std::string& line : m_Lines)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

ServerTest::~ServerTest()
{
    DestroyServer();
}

void ServerTest::StartServerOn(int port, harbex::ServerOptions options)
{
    // The callbacks hold their own shared_ptr copies, so the output and port objects stay alive as
    // long as the server keeps the callbacks.
    std::shared_ptr<CapturedOutput> output = m_Output;
    options.debugOutput = [output](const char* line) { output->Add(line); };
    std::shared_ptr<std::atomic<int>> listening = m_ListeningPort;
    options.onListening = [listening](int bound) { listening->store(bound); };
    m_Server = harbex::TCPServerImplBSDAPI::Create(&m_Handler, port, std::move(options));
}

void ServerTest::StartServer(harbex::ServerOptions options)
{
    StartServerOn(0, std::move(options));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The port stays -1 until onListening fires; after 20 seconds without it, the assertion below
    // fails the test.
    while (m_ListeningPort->load() < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    m_Port = m_ListeningPort->load();
    ASSERT_GT(m_Port.load(), 0) << "the server did not listen";
}

void ServerTest::DestroyServer()
{
    if (m_Server != nullptr)
        m_Server->Destroy();
    m_Server = nullptr;
}

void ServerTest::Update()
{
    m_Handler.insideUpdate = true;
    m_Server->Update();
    m_Handler.insideUpdate = false;
}

bool ServerTest::UpdateUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Update();
        // Checked after each Update, so at least one Update runs even with a zero timeout.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
}

bool WaitForCondition(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool ServerTest::WaitForOutput(const std::string& text, int timeoutMs)
{
    return WaitForCondition([&] { return m_Output->CountContaining(text) > 0; }, timeoutMs);
}

TestSocket ServerTest::ConnectClient()
{
    TestSocket socket = TestSocket::Connect(Port());
    EXPECT_TRUE(socket.Valid());
    return socket;
}

int ServerTest::ConnectAndIdentify(TestSocket& socket)
{
    const std::size_t before = m_Handler.ConnectedIds().size();
    socket = ConnectClient();
    if (!UpdateUntil([&] { return m_Handler.ConnectedIds().size() > before; }))
        return -1;
    return m_Handler.ConnectedIds().back();
}
