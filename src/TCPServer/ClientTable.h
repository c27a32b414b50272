#pragma once

#include "StringData.h"
#include "platform/Sockets.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace harbex {

// Bytes queued for a client and not yet taken by its socket, in order.
struct UnsentData {
    DataPtr data;
    std::size_t offset = 0; // bytes of `data` already sent
};

struct Client {
    int id = 0;
    SocketHandle socket = kInvalidSocket;
    std::string name;
    std::deque<UnsentData> unsent;
    std::size_t unsentBytes = 0;
    // The engine asked to close: no more reading; closed once `unsent` is out.
    bool closeWhenSent = false;
    // Closed for the engine (reported, end of stream sent), the socket stays
    // until the peer ends too or `lingerUntil`, its bytes read and dropped:
    // bytes arriving at a closed socket, or left unread at the close, turn
    // the close into a reset that throws away the end of what was sent.
    bool lingering = false;
    std::chrono::steady_clock::time_point lingerUntil{};
};

// The server thread's connected clients, by id in connection order (ids only
// grow). The watched window rotates, so every client is watched within a
// bounded number of iterations however many are connected.
class ClientTable {
public:
    Client* Find(int id);
    Client& Add(int id, SocketHandle socket, std::string name);
    // Removes the client and hands it back; false when the id is unknown.
    bool Take(int id, Client& taken);
    // Hands back every client and empties the table.
    std::map<int, Client> TakeAll();

    // Appends up to `room` clients for which `wanted` holds, starting where
    // the previous window ended and wrapping around.
    template <typename Predicate> void NextWindow(std::vector<Client*>& window, std::size_t room, Predicate wanted);

private:
    std::map<int, Client> m_Clients;
    int m_WindowStart = 0;
};

template <typename Predicate>
void ClientTable::NextWindow(std::vector<Client*>& window, std::size_t room, Predicate wanted)
{
    if (m_Clients.empty() || room == 0)
        return;
    const auto start = m_Clients.lower_bound(m_WindowStart);
    auto it = start == m_Clients.end() ? m_Clients.begin() : start;
    const auto first = it;
    std::size_t taken = 0;
    do {
        if (wanted(it->second)) {
            window.push_back(&it->second);
            m_WindowStart = it->first + 1;
            if (++taken == room)
                return;
        }
        if (++it == m_Clients.end())
            it = m_Clients.begin();
    } while (it != first);
}

} // namespace harbex
