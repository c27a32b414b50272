#pragma once

#include "stream/BackendCommandTypes.h"

#include <mirzel/BackendTypes.h>

#include <cstdint>
#include <cstring>

namespace mirzel {

// One command of a stream: its type and where its payload starts. `Available`
// is the number of payload bytes from there to the end of the view's data, so
// every read below is checked against it.
struct StreamCommand {
    uint32_t Type = 0;
    const uint8_t* Payload = nullptr;
    uint64_t Available = 0;
};

// Walks the commands of one BackendBufferView (rendering or resource stream;
// also usable on captured streams). Never reads outside the view: a header
// whose payload offset lies past the data still yields its command, with no
// bytes available, and every decoder below refuses it (logged at level 5 with
// the type), so the caller skips it.
class BackendStreamReader {
public:
    explicit BackendStreamReader(const BackendBufferView& view)
        : m_View(view)
    {
    }

    bool Next(StreamCommand& command)
    {
        if (m_Index >= m_View.CommandCount || !m_View.Headers)
            return false;
        const uint64_t header = m_View.Headers[m_Index++];
        command.Type = uint32_t(header);
        const uint32_t offset = uint32_t(header >> 32);
        if (!m_View.Payload || offset > m_View.PayloadLength) {
            command.Payload = nullptr;
            command.Available = 0;
        } else {
            command.Payload = m_View.Payload + offset;
            command.Available = m_View.PayloadLength - offset;
        }
        return true;
    }

private:
    BackendBufferView m_View;
    uint32_t m_Index = 0;
};

// Logs that a command's payload does not fit the stream.
void ReportMalformedCommand(uint32_t type);

// Copies the fixed record of a command; false (logged) when it does not fit.
template <typename Record> bool ReadRecord(const StreamCommand& command, Record& record)
{
    if (command.Available < sizeof(Record)) {
        ReportMalformedCommand(command.Type);
        return false;
    }
    std::memcpy(&record, command.Payload, sizeof(Record));
    return true;
}

// The id list behind a SlotListHead; read ids with SlotIds::At.
struct SlotIds {
    SlotListHead Head{};
    const uint8_t* Ids = nullptr;

    uint32_t At(uint32_t index) const
    {
        uint32_t id;
        std::memcpy(&id, Ids + uint64_t(index) * sizeof(uint32_t), sizeof(id));
        return id;
    }
};

// False (logged) when the head or its Count ids do not fit.
bool ReadSlotIds(const StreamCommand& command, SlotIds& ids);

// A text behind a head record: a debug group (its length, terminator
// included, in the head) or a resource name (terminated within the stream).
// `Length` excludes the terminator. False (logged) when the text does not fit
// or is not terminated where the head says.
struct StreamText {
    const char* Text = nullptr;
    uint32_t Length = 0;
};
bool ReadDebugGroupText(const StreamCommand& command, StreamText& text);
bool ReadResourceName(const StreamCommand& command, uint32_t& id, StreamText& name);

// BRC_CreateTexture: the head and its inline texels (null when none). False
// (logged) when the texels do not fit.
bool ReadCreateTexture(const StreamCommand& command, CreateTexturePayload& head, const void*& texels);

} // namespace mirzel
