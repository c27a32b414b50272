/*
 * Loads the built plug-in and checks that a server given a port it cannot bind reports this once
 * on the debugger output and never calls the handler. DebuggerOutputCapture collects that output
 * for its lifetime: on Windows, a vectored handler copies the text carried by each debug-print
 * exception; elsewhere, standard error is redirected into a temporary file that Text reads back.
 */
#include "support/PluginLibrary.h"
#include "support/RecordingHandler.h"
#include "support/TestSocket.h"

#include <velmor/TCPServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cstdio>
#include <unistd.h>
#endif

namespace {

// What the plug-in writes to the platform's debugger output while alive:
// OutputDebugStringA raises an exception a vectored handler sees on Windows;
// standard error goes to a file elsewhere.
class DebuggerOutputCapture {
public:
    DebuggerOutputCapture();
    ~DebuggerOutputCapture();
    std::string Text();

private:
#if defined(_WIN32)
    // Static, since a vectored handler gets no object pointer; the mutex guards the text, as the
    // exception can be raised on the server's thread.
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* pointers);
    static inline std::mutex s_Mutex;
    static inline std::string s_Text;
    void* m_Handler = nullptr;
#else
    std::FILE* m_File = nullptr;
    int m_SavedError = -1;
#endif
};

#if defined(_WIN32)
DebuggerOutputCapture::DebuggerOutputCapture()
{
    // The text is static and outlives each capture, so it is cleared at the start.
    s_Text.clear();
    // The 1 puts this handler first in line.
    m_Handler = AddVectoredExceptionHandler(1, Handler);
}
DebuggerOutputCapture::~DebuggerOutputCapture()
{
    RemoveVectoredExceptionHandler(m_Handler);
}
LONG CALLBACK DebuggerOutputCapture::Handler(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
        std::lock_guard lock(s_Mutex);
        // The second parameter of a debug-print exception points to the ANSI text written.
        s_Text += reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    }
    // Searching on lets the output call complete as it would without the capture.
    return EXCEPTION_CONTINUE_SEARCH;
}
std::string DebuggerOutputCapture::Text()
{
    std::lock_guard lock(s_Mutex);
    return s_Text;
}
#else
DebuggerOutputCapture::DebuggerOutputCapture()
    : m_File(std::tmpfile())
    , m_SavedError(dup(STDERR_FILENO))
{
    // Flushing before the swap keeps earlier buffered output on the real standard error.
    std::fflush(stderr);
    dup2(fileno(m_File), STDERR_FILENO);
}
DebuggerOutputCapture::~DebuggerOutputCapture()
{
    std::fflush(stderr);
    dup2(m_SavedError, STDERR_FILENO);
    close(m_SavedError);
    std::fclose(m_File);
}
std::string DebuggerOutputCapture::Text()
{
    std::fflush(stderr);
    std::string text;
    // Reads from the start each time, so Text returns everything captured so far.
    std::rewind(m_File);
    char buffer[512];
    std::size_t read;
    while ((read = std::fread(buffer, 1, sizeof(buffer), m_File)) > 0)
        text.append(buffer, read);
    return text;
}
#endif

class PluginServerTest : public ::testing::Test {
protected:
    // Members start in declaration order: sockets first, then the plug-in, then the entry point
    // looked up in it.
    TestSocketLibrary m_SocketLibrary;
    PluginLibrary m_Plugin{ HARBEX_PLUGIN_PATH };
    velmor::server::CreateTCPServerFunction m_Create =
        m_Plugin.Get<velmor::server::CreateTCPServerFunction>("CreateTCPServer");
    RecordingHandler m_Handler;
};

// A server that cannot listen says so once on the debugger output as its
// thread ends, and never calls the engine.
TEST_F(PluginServerTest, APortOutOfRangeIsWrittenToTheDebuggerOutputOnce)
{
    ASSERT_NE(m_Create, nullptr);
    std::string written;
    {
        DebuggerOutputCapture capture;
        // 70000 lies outside the 16-bit port range.
        velmor::server::TCPServer* server = m_Create(&m_Handler, 70000);
        // Gives the server thread time to fail before Update and Destroy run.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server->Update();
        server->Destroy();
        // Read while the capture is still alive, after Destroy has let the thread finish writing.
        written = capture.Text();
    }
    // The line must start with the bind failure, and "bind()" must not occur again.
    EXPECT_EQ(written.find("bind() failed (error="), 0u) << written;
    EXPECT_EQ(written.find("bind()", 1), std::string::npos) << written;
    EXPECT_EQ(written.back(), '\n');
    EXPECT_TRUE(m_Handler.events.empty());
}

} // namespace
