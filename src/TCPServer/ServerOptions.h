#pragma once

#include <cstddef>
#include <functional>

namespace harbex {

// Limits and observation points of one server. The exported CreateTCPServer
// uses the defaults; tests shorten the limits and watch the seams.
struct ServerOptions {
    // Received bytes held for Update, counting each receive's whole buffer.
    // At the limit the server stops reading until Update drains them; TCP
    // then holds the peers back and nothing is lost.
    std::size_t maxBytesAwaitingUpdate = 8u << 20;
    // Bytes queued for one client that its socket has not taken. A client
    // past it (a peer that stopped reading) is closed.
    std::size_t maxUnsentBytesPerClient = 64u << 20;
    // Receives each line of error output; the platform's debugger output
    // when empty.
    std::function<void(const char* line)> debugOutput;
    // Called on the server thread with the bound port once it listens.
    std::function<void(int port)> onListening;
};

} // namespace harbex
