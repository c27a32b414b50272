/*
 * Decodes the variable-length payloads of stream commands, checking each against the bytes the
 * reader reported as available and logging at level 5 with the command type before refusing
 * anything that would read past the view.
 */
#include "common/BackendStreamReader.h"

#include "common/BackendLog.h"

namespace mirzel {

void ReportMalformedCommand(uint32_t type)
{
    BackendLogWithNumber(BackendLogCritical, "Command payload does not fit its stream, skipped; type ", int32_t(type));
}

bool ReadSlotIds(const StreamCommand& command, SlotIds& ids)
{
    if (!ReadRecord(command, ids.Head))
        return false;
    // ReadRecord has proved Available covers the head, so the subtraction cannot wrap, and
    // dividing avoids multiplying Count out. With 16 bytes after the head, Count 4 fits and 5 is
    // refused.
    if ((command.Available - sizeof(SlotListHead)) / sizeof(uint32_t) < ids.Head.Count) {
        ReportMalformedCommand(command.Type);
        return false;
    }
    ids.Ids = command.Payload + sizeof(SlotListHead);
    return true;
}

bool ReadDebugGroupText(const StreamCommand& command, StreamText& text)
{
    DebugGroupHead head;
    if (!ReadRecord(command, head))
        return false;
    const uint64_t room = command.Available - sizeof(head);
    const char* body = reinterpret_cast<const char*>(command.Payload + sizeof(head));
    // TextLength counts the terminator: "fog" arrives as 4 and yields Length 3. Zero is refused
    // before body[-1] could be read.
    if (head.TextLength == 0 || head.TextLength > room || body[head.TextLength - 1] != '\0') {
        ReportMalformedCommand(command.Type);
        return false;
    }
    text.Text = body;
    text.Length = head.TextLength - 1;
    return true;
}

bool ReadResourceName(const StreamCommand& command, uint32_t& id, StreamText& name)
{
    ResourceNameHead head;
    if (!ReadRecord(command, head))
        return false;
    const uint64_t room = command.Available - sizeof(head);
    const char* body = reinterpret_cast<const char*>(command.Payload + sizeof(head));
    // The search stops at the payload's end, so a name with no terminator before it is refused
    // instead of running past the view.
    const void* end = std::memchr(body, '\0', size_t(room));
    if (!end) {
        ReportMalformedCommand(command.Type);
        return false;
    }
    id = head.Id;
    name.Text = body;
    name.Length = uint32_t(static_cast<const char*>(end) - body);
    return true;
}

bool ReadCreateTexture(const StreamCommand& command, CreateTexturePayload& head, const void*& texels)
{
    if (!ReadRecord(command, head))
        return false;
    if (head.DataLength > command.Available - sizeof(head)) {
        ReportMalformedCommand(command.Type);
        return false;
    }
    texels = head.DataLength ? command.Payload + sizeof(head) : nullptr;
    return true;
}

} // namespace mirzel
