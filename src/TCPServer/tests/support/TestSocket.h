#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A blocking loopback client for tests (the peer of the server under test).
class TestSocket {
public:
    TestSocket() = default;
    ~TestSocket();
    TestSocket(TestSocket&& other) noexcept;
    TestSocket& operator=(TestSocket&& other) noexcept;
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;

    // Connects to 127.0.0.1:port; Valid() tells whether it worked.
    static TestSocket Connect(int port);
    bool Valid() const;

    bool SendAll(const void* data, std::size_t size);
    bool SendAll(const std::string& text) { return SendAll(text.data(), text.size()); }
    // Exactly `size` bytes within `timeoutMs`, or false.
    bool ReceiveExactly(void* data, std::size_t size, int timeoutMs);
    // Everything until the peer closes; false on timeout or reset.
    bool ReceiveUntilClosed(std::string& out, int timeoutMs);
    // True when the peer closed (or reset) within `timeoutMs` with no more data.
    bool WaitForPeerClose(int timeoutMs);

    void SetReceiveBufferSize(int bytes);
    void ShutdownWrite();
    // Closes with a reset instead of an orderly end.
    void Reset();
    void Close();

private:
    explicit TestSocket(std::uintptr_t socket)
        : m_Socket(socket)
    {
    }
    void SetReceiveTimeout(int timeoutMs);

    std::uintptr_t m_Socket = ~std::uintptr_t(0);
};

// Holds the socket library for the test process (Winsock needs starting).
class TestSocketLibrary {
public:
    TestSocketLibrary();
    ~TestSocketLibrary();
};

// Raises the soft limit of open descriptors to the hard one; false where
// there is no such limit to raise.
bool RaiseDescriptorLimit(int wanted);
