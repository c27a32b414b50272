/*
 * Answers queries by scanning the whole recorded event list on each call, so results follow
 * callback order; a negative clientId in Count matches every client.
 */
#include "RecordingHandler.h"

int RecordingHandler::Count(ServerEvent::Kind kind, int clientId) const
{
    int count = 0;
    for (const ServerEvent& event : events)
        count += event.kind == kind && (clientId < 0 || event.clientId == clientId) ? 1 : 0;
    return count;
}

std::string RecordingHandler::BytesFrom(int clientId) const
{
    std::string bytes;
    for (const ServerEvent& event : events) {
        if (event.kind == ServerEvent::Data && event.clientId == clientId)
            bytes += event.bytes;
    }
    return bytes;
}

std::vector<int> RecordingHandler::ConnectedIds() const
{
    // Ids are not deduplicated, so a repeated id appears once per connect.
    std::vector<int> ids;
    for (const ServerEvent& event : events) {
        if (event.kind == ServerEvent::Connect)
            ids.push_back(event.clientId);
    }
    return ids;
}
