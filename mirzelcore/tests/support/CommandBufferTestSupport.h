/*
 * Helpers for command-buffer recording tests. Decode walks a buffer's recorded stream and copies
 * each record's bytes together with its type. DecodedRecord::As turns those bytes back into a
 * record struct and checks the type, and Types lists only the types. CommandBufferTest installs a
 * counting allocator and a recording log, hands out buffers through Make, and at tear-down
 * releases them, frees the scratch arenas and requires that nothing stays allocated. PaintOfKind
 * and TranslationMatrix build common inputs.
 */
#pragma once

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "recording/CommandBufferImpl.h"
#include "recording/RecordedCommandWalker.h"

#include <mirzel/testing/CountingAllocator.h>
#include <mirzel/testing/RecordingLogHandler.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mirzel::testing {

// One record of a buffer's stream: its type and its bytes.
struct DecodedRecord {
    RecordedCommandType Type;
    std::vector<uint8_t> Bytes;

    // A type mismatch is reported with EXPECT, so the test keeps running. The caller must name the
    // record type that was stored, since sizeof(Record) bytes are copied.
    template <class Record> Record As() const
    {
        Record record;
        EXPECT_EQ(Type, Record::Id);
        std::memcpy(&record, Bytes.data(), sizeof(record));
        return record;
    }
};

inline std::vector<DecodedRecord> Decode(const CommandBufferImpl& buffer)
{
    std::vector<DecodedRecord> records;
    // The walker calls the generic lambda with each record as its concrete type. The message is
    // what the walker is given for an unrecognised type.
    WalkRecordedCommands(buffer.Stream(), "Unknown command in test stream!", [&](const auto& record) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        // Copies exactly sizeof of the record's concrete type, starting at the record's address.
        records.push_back(DecodedRecord{record.Type, std::vector<uint8_t>(bytes, bytes + sizeof(record))});
    });
    return records;
}

inline std::vector<RecordedCommandType> Types(const CommandBufferImpl& buffer)
{
    std::vector<RecordedCommandType> types;
    for (const DecodedRecord& record : Decode(buffer))
        types.push_back(record.Type);
    return types;
}

using T = RecordedCommandType;

// A library allocator that counts blocks and a logger that keeps messages;
// every buffer made through Make is released at the end, and nothing may
// stay allocated.
class CommandBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLibraryAllocator(&m_Allocator);
        Logging::LibraryLogger::Install(Logging::Trace, &m_Log, false);
        m_Log.Clear();
    }

    // Buffers are released and scratch arenas destroyed before the allocator is unset, so their
    // frees still reach the counting allocator before the outstanding check.
    void TearDown() override
    {
        for (CommandBufferImpl* buffer : m_Buffers)
            buffer->Release();
        m_Buffers.clear();
        ThreadScratchScope::DestroyFreeArenas();
        Logging::LibraryLogger::Uninstall();
        SetLibraryAllocator(nullptr);
        EXPECT_EQ(m_Allocator.Outstanding(), 0u);
    }

    CommandBufferImpl* Make(CommandBufferSettings settings = {}, int32_t targetImage = -1)
    {
        // Every buffer made here is recorded so that TearDown releases it, unless Forget takes it
        // out first.
        CommandBufferImpl* buffer = NewCommandBuffer(256, nullptr, nullptr, settings, 0, targetImage);
        EXPECT_NE(buffer, nullptr);
        m_Buffers.push_back(buffer);
        return buffer;
    }

    // Takes a buffer out of the automatic release.
    void Forget(CommandBufferImpl* buffer) { std::erase(m_Buffers, buffer); }

    // Returns the text of each message the recording handler has kept since SetUp cleared it.
    std::vector<std::string> Logged() const { return m_Log.Texts(); }

    CountingAllocator m_Allocator;
    RecordingLogHandler m_Log;
    std::vector<CommandBufferImpl*> m_Buffers;
};

inline Paint PaintOfKind(int32_t kind, float alpha = 1.0f)
{
    // Only Kind and PaintColor are set; the rest keeps the Paint defaults. The first colour
    // component comes from alpha.
    Paint paint;
    paint.Kind = kind;
    paint.PaintColor = Color{alpha, 0.25f, 0.5f, 0.75f};
    return paint;
}

inline Matrix4 TranslationMatrix(float x, float y)
{
    // Only elements 3 and 7 of the default-constructed matrix are overwritten, with x and y.
    Matrix4 m;
    m.M[3] = x;
    m.M[7] = y;
    return m;
}

} // namespace mirzel::testing
