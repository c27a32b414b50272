#include "support/ServerFixture.h"

#include <gmock/gmock.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

using ServerErrorOutputTest = ServerTest;

// "<text> failed (error=<positive number>)\n"
bool IsErrorLine(const std::string& line, const std::string& text)
{
    const std::string head = text + " failed (error=";
    if (line.rfind(head, 0) != 0 || line.size() < head.size() + 3 || line.compare(line.size() - 2, 2, ")\n") != 0)
        return false;
    const std::string number = line.substr(head.size(), line.size() - head.size() - 2);
    return number.find_first_not_of("0123456789") == std::string::npos && number[0] != '0';
}

std::string SendFailureText(int id)
{
    return "Maybe client disconnected. Failed to send data to socket (socket=" + std::to_string(id) + ")";
}

TEST_F(ServerErrorOutputTest, SendToAClosedClientIsWrittenOnceAndTheDataReleased)
{
    StartServer();
    TestSocket socket;
    const int id = ConnectAndIdentify(socket);
    socket.Close();
    ASSERT_TRUE(UpdateUntil([&] { return m_Handler.Count(ServerEvent::Disconnect, id) == 1; }));

    // The five sends are queued while the server thread is held in writing
    // an earlier failure, so they all reach it within the second that
    // follows that write.
    const int other = id + 1000;
    m_Output->Hold();
    Server().Send(other, new CountedData("nobody"));
    const bool held = WaitForOutput(SendFailureText(other));
    for (int i = 0; i < 5; ++i)
        Server().Send(id, new CountedData("too late"));
    m_Output->Release();
    ASSERT_TRUE(held);
    ASSERT_TRUE(WaitForOutput(SendFailureText(id)));
    EXPECT_EQ(CountedData::Live(), 0);

    // Repeated within the second: one line, with the error number kept from
    // the moment of the failure. The thread writes what is left as it ends.
    DestroyServer();
    const std::vector<std::string> lines = m_Output->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(IsErrorLine(lines[0], SendFailureText(other))) << lines[0];
    EXPECT_TRUE(IsErrorLine(lines[1], SendFailureText(id))) << lines[1];
}

TEST_F(ServerErrorOutputTest, AFailureAfterTheLastWriteIsWrittenAgainNextSecond)
{
    StartServer();
    Server().Send(12345, new CountedData("nobody"));
    ASSERT_TRUE(WaitForOutput(SendFailureText(12345)));
    Server().Send(12345, new CountedData("nobody"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (m_Output->CountContaining(SendFailureText(12345)) < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(m_Output->CountContaining(SendFailureText(12345)), 2);
}

// A server that cannot listen says why once, as its thread ends, and the
// engine never hears from it.
TEST_F(ServerErrorOutputTest, APortThatCannotBeBoundWritesBindOnceAndNoCallback)
{
    StartServer();
    const int taken = Port();
    TestSocket connected = ConnectClient(); // the first server stays busy

    RecordingHandler otherHandler;
    auto otherOutput = std::make_shared<CapturedOutput>();
    for (const int port : { taken, -1, 65536, 1 << 20 }) {
        SCOPED_TRACE(port);
        const int before = otherOutput->CountContaining("bind()");
        harbex::ServerOptions options;
        options.debugOutput = [otherOutput](const char* line) { otherOutput->Add(line); };
        harbex::TCPServerImplBSDAPI* other = harbex::TCPServerImplBSDAPI::Create(&otherHandler, port, options);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (otherOutput->CountContaining("bind()") == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        for (int i = 0; i < 20; ++i) {
            other->Update();
            std::this_thread::sleep_for(5ms);
        }
        other->Destroy();
        EXPECT_EQ(otherOutput->CountContaining("bind()"), before + 1);
        EXPECT_TRUE(otherHandler.events.empty());
    }
    for (const std::string& line : otherOutput->Lines())
        EXPECT_TRUE(IsErrorLine(line, "bind()")) << line;
}

} // namespace
