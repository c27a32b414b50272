#pragma once

#include "StringData.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace harbex {

enum class CommandType : std::int32_t {
    // Towards the engine (delivered by Update).
    Connected = 0,
    Disconnected = 1,
    Data = 2,
    // Towards the server thread.
    Send = 4,
    Close = 5,
};

struct ServerCommand {
    std::int32_t clientId;
    CommandType type;
    DataPtr data; // Data and Send only
};

// One direction between the two threads. The consumer swaps the whole queue
// out under the lock and works on it unlocked, so no callback or socket call
// ever runs under it. Data objects still queued are released with the queue.
class CommandQueue {
public:
    void Push(ServerCommand command)
    {
        std::lock_guard lock(m_Mutex);
        m_Commands.push_back(std::move(command));
    }

    // Replaces `taken` (expected empty; its capacity is kept for reuse) with
    // every queued command.
    void TakeAll(std::vector<ServerCommand>& taken)
    {
        std::lock_guard lock(m_Mutex);
        m_Commands.swap(taken);
    }

private:
    std::mutex m_Mutex;
    std::vector<ServerCommand> m_Commands;
};

} // namespace harbex
