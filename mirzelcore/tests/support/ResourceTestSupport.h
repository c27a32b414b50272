/*
 * Reads resource command streams back into DecodedCommand records, collects the debug names among
 * them, and records every tracer call as an Event. ResourceTest undoes the global debug-name and
 * tracing switches a test may set, and frees the idle scratch arenas, before StreamTest::TearDown
 * runs. TraceInto and TearDown set and clear the shared tracer pointer and tracing flag in
 * mirrored order.
 */
#pragma once

#include "BackendStreamTestSupport.h"

#include "base/LibrarySettings.h"
#include "memory/ThreadScratchScope.h"
#include "stream/BackendCommandTypes.h"
#include "stream/BackendResourceBuffer.h"

#include <mirzel/Tracing.h>

#include <cstring>
#include <string>
#include <vector>

namespace mirzel::testing {

// One resource command of a stream with its id (first u32) and, for the
// debug-name commands, the name.
struct DecodedCommand {
    uint32_t Type;
    uint32_t Id;
    std::string Name;
    std::vector<uint8_t> Payload;
};

inline std::vector<DecodedCommand> DecodeResources(const BackendResourceBuffer& buffer)
{
    std::vector<DecodedCommand> commands;
    const BackendBufferView view = buffer.View();
    for (uint32_t i = 0; i < view.CommandCount; ++i) {
        // Id starts at 0 and Name empty; both are filled from the payload below.
        DecodedCommand command{CommandHeaderType(view.Headers[i]), 0, {}, CommandPayload(view, i)};
        const bool vertexFirst = command.Type == BRC_CreateVertexBuffer || command.Type == BRC_CreateIndexBuffer;
        // Vertex and index buffer creation keep their id at byte 4, every other command at byte 0;
        // the payload must hold at least 4 bytes past that offset.
        std::memcpy(&command.Id, command.Payload.data() + (vertexFirst ? 4 : 0), 4);
        // Only the name command types, and only with more than 8 payload bytes, get a name, read
        // as a C string from byte 8, so it relies on a terminating zero inside the payload.
        if (command.Type >= BRC_SetTextureName && command.Type <= BRC_SetSamplerName && command.Payload.size() > 8)
            command.Name = reinterpret_cast<const char*>(command.Payload.data() + 8);
        commands.push_back(command);
    }
    return commands;
}

inline std::vector<std::string> Names(const BackendResourceBuffer& buffer)
{
    std::vector<std::string> names;
    for (const DecodedCommand& command : DecodeResources(buffer)) {
        // One entry per name command, in stream order; a name command with no more than 8 payload
        // bytes adds an empty string.
        if (command.Type >= BRC_SetTextureName && command.Type <= BRC_SetSamplerName)
            names.push_back(command.Name);
    }
    return names;
}

// Every call a tracer receives.
class RecordingTracer final : public ITracer {
public:
    struct Event {
        char Kind; // 'B'egin, 'E'nd, 'V'alue
        uint32_t EventId;
        uint32_t ObjectId;
        uint32_t Id;
        uint32_t PayloadKind;
        uint64_t PayloadZero;
        uint32_t Mask;
    };

    void BeginEvent(uint32_t eventId, uint32_t objectId, const void* payload, uint32_t mask) override
    {
        Record('B', eventId, objectId, payload, mask);
    }
    void EndEvent(uint32_t eventId, uint32_t objectId, const void* payload, uint32_t mask) override
    {
        Record('E', eventId, objectId, payload, mask);
    }
    void ReportValue(uint32_t valueId, uint32_t value) override
    {
        // A value event keeps the value id in EventId and the value in Id, with every other field
        // zero.
        Events.push_back(Event{'V', valueId, 0, value, 0, 0, 0});
    }

    std::vector<Event> Events;

private:
    // Copies the first 16 payload bytes: a u32 at 0 into Id, a u32 at 4 into PayloadKind and a u64
    // at 8 into PayloadZero; payload must be non-null and at least that long.
    void Record(char kind, uint32_t eventId, uint32_t objectId, const void* payload, uint32_t mask)
    {
        Event event{kind, eventId, objectId, 0, 0, 0, mask};
        const auto* bytes = static_cast<const uint8_t*>(payload);
        std::memcpy(&event.Id, bytes, 4);
        std::memcpy(&event.PayloadKind, bytes + 4, 4);
        std::memcpy(&event.PayloadZero, bytes + 8, 8);
        Events.push_back(event);
    }
};

// A stream test that may switch debug names and tracing on; both are off
// again, and the scratch arenas freed, before the allocator is checked.
class ResourceTest : public StreamTest {
protected:
    void TearDown() override
    {
        DebugNamesEnabled().store(false);
        TracingEnabled().store(false);
        // The tracer pointer is cleared after tracing is switched off, the reverse of TraceInto.
        LibraryTracer().store(nullptr);
        // Idle arenas are freed here so the base teardown's allocator check does not count them.
        ThreadScratchScope::DestroyFreeArenas();
        StreamTest::TearDown();
    }

    void TraceInto(RecordingTracer& tracer)
    {
        // The tracer is stored before tracing is switched on, so this call never turns tracing on
        // while the tracer it installs is still unset.
        LibraryTracer().store(&tracer);
        TracingEnabled().store(true);
    }
};

} // namespace mirzel::testing
