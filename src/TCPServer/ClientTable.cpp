/*
 * Lookup, insertion and removal of the server thread's clients, kept in a map keyed by id.
 */
#include "ClientTable.h"

namespace harbex {

Client* ClientTable::Find(int id)
{
    const auto it = m_Clients.find(id);
    // The pointer stays valid until that client is erased, because std::map never moves its nodes.
    return it == m_Clients.end() ? nullptr : &it->second;
}

Client& ClientTable::Add(int id, SocketHandle socket, std::string name)
{
    // operator[] reuses any existing entry with this id, so its unsent queue and flags are kept.
    Client& client = m_Clients[id];
    client.id = id;
    client.socket = socket;
    client.name = std::move(name);
    return client;
}

bool ClientTable::Take(int id, Client& taken)
{
    const auto it = m_Clients.find(id);
    if (it == m_Clients.end())
        return false;
    taken = std::move(it->second);
    m_Clients.erase(it);
    return true;
}

std::map<int, Client> ClientTable::TakeAll()
{
    std::map<int, Client> clients;
    clients.swap(m_Clients);
    return clients;
}

} // namespace harbex
