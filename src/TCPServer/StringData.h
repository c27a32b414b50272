#pragma once

#include <velmor/TCPServer.h>

#include <atomic>
#include <memory>

namespace velmor::server {

// The server's own data object: one per successful receive, received into in
// place and handed to the engine's OnData without a copy.
struct TCPServerBSDAPIStringData final : TCPServerData {
    static constexpr int kCapacity = 4096;

    TCPServerBSDAPIStringData() { s_Live.fetch_add(1, std::memory_order_relaxed); }
    ~TCPServerBSDAPIStringData() override { s_Live.fetch_sub(1, std::memory_order_relaxed); }
    TCPServerBSDAPIStringData(const TCPServerBSDAPIStringData&) = delete;
    TCPServerBSDAPIStringData& operator=(const TCPServerBSDAPIStringData&) = delete;

    void Release() override { delete this; }
    const char* GetData() const override { return m_Data; }
    int GetSize() const override { return m_Length; }

    // Objects not yet released, for leak checks.
    static int LiveCount() { return s_Live.load(std::memory_order_relaxed); }

    char m_Data[kCapacity];
    int m_Length = 0;

private:
    static inline std::atomic<int> s_Live{ 0 };
};

} // namespace velmor::server

namespace harbex {

struct ReleaseData {
    void operator()(velmor::server::TCPServerData* data) const { data->Release(); }
};
// Sole owner of a data object; ends it with Release on every path.
using DataPtr = std::unique_ptr<velmor::server::TCPServerData, ReleaseData>;

} // namespace harbex
