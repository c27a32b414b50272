/*
 * Checks that BackendStreamReader and the Read helpers refuse input whose sizes lie. They must
 * reject payload offsets outside the view, slot counts beyond the bytes present and text lengths
 * that overrun or miss their terminator, with each case counted in the recorded log. They must
 * also read back a name record and a texture record that BackendResourceBuffer wrote. The fixture
 * routes the standard logger into m_Log for the length of each test. View wraps hand-made header
 * and payload vectors, and Single returns the first command a fresh reader yields.
 */
#include "common/BackendStreamReader.h"

#include "support/BackendTestSupport.h"

#include "stream/BackendResourceBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace mirzel {
namespace {

using testing::BackendLogRecorder;

class BackendStreamReaderTest : public ::testing::Test {
protected:
    // Points the shared logger at this fixture's recorder. TearDown resets it to null so the
    // logger is not left targeting m_Log once the fixture is destroyed.
    void SetUp() override { StandardBackendLogger::Instance().SetTarget(&m_Log); }
    void TearDown() override { StandardBackendLogger::Instance().SetTarget(nullptr); }

    // A view over hand-made headers and payload bytes.
    static BackendBufferView View(const std::vector<uint64_t>& headers, const std::vector<uint8_t>& payload)
    {
        // The view borrows both vectors' storage, so they must outlive every read through it.
        return BackendBufferView{ headers.data(), payload.data(), uint32_t(headers.size()), uint32_t(payload.size()) };
    }

    // Fails the test if the view yields no command. The reader is discarded, so only the first
    // command is ever examined.
    static StreamCommand Single(const BackendBufferView& view)
    {
        BackendStreamReader reader(view);
        StreamCommand command;
        EXPECT_TRUE(reader.Next(command));
        return command;
    }

    testing::LibraryAllocatorScope m_Library;
    BackendLogRecorder m_Log;
};

// Each case uses the same 16-byte payload: an offset of 1000 lies past it, a record at offset 8
// runs past byte 16, and an offset of 16 leaves no bytes at all.
TEST_F(BackendStreamReaderTest, RefusesPayloadsThatDoNotFitTheView)
{
    const std::vector<uint8_t> payload(16, 0);
    struct Case {
        const char* name;
        uint64_t header;
    };
    const Case cases[] = {
        { "offset past the end", MakeCommandHeader(BC_SetViewport, 1000) },
        { "record crosses the end", MakeCommandHeader(BC_SetViewport, 8) },
        { "offset at the end", MakeCommandHeader(BC_SetPipelineState, 16) },
    };
    for (const Case& c : cases) {
        // Cleared per case so that each refusal must produce exactly one message of its own.
        m_Log.Messages.clear();
        const std::vector<uint64_t> headers = { c.header };
        SetViewportPayload record;
        EXPECT_FALSE(ReadRecord(Single(View(headers, payload)), record)) << c.name;
        ASSERT_EQ(m_Log.Messages.size(), 1u) << c.name;
        // Level 5 is what BackendLogCritical records as, as the builder test in BaseBackendTests
        // shows.
        EXPECT_EQ(m_Log.Messages[0].first, 5u);
    }
}

TEST_F(BackendStreamReaderTest, RefusesSlotCountsBeyondTheData)
{
    std::vector<uint8_t> payload(16, 0);
    const SlotListHead head{ 0, 3 }; // three ids, room for two
    std::memcpy(payload.data(), &head, sizeof(head));
    const std::vector<uint64_t> headers = { MakeCommandHeader(BC_SetPSTextures, 0) };
    SlotIds ids;
    EXPECT_FALSE(ReadSlotIds(Single(View(headers, payload)), ids));

    // A count whose byte size does not even fit in 32 bits must be refused as well.
    const SlotListHead huge{ 0, 0xFFFFFFFFu };
    std::memcpy(payload.data(), &huge, sizeof(huge));
    EXPECT_FALSE(ReadSlotIds(Single(View(headers, payload)), ids));
    // One message for each of the two refusals.
    EXPECT_EQ(m_Log.Messages.size(), 2u);
}

TEST_F(BackendStreamReaderTest, RefusesTextsLongerThanTheDataOrUnterminated)
{
    std::vector<uint8_t> payload(16, 'x');
    const std::vector<uint64_t> headers = { MakeCommandHeader(BC_PushDebugGroup, 0) };
    StreamText text;
    // The head takes 8 bytes, leaving 8 for text. A length of 0 has no room for the terminator, 9
    // needs 17 bytes, and the last two lengths lie far beyond the data.
    for (uint32_t length : { 0u, 9u, 100u, 0xFFFFFFFFu }) {
        const DebugGroupHead head{ length, 0 };
        std::memcpy(payload.data(), &head, sizeof(head));
        EXPECT_FALSE(ReadDebugGroupText(Single(View(headers, payload)), text)) << length;
    }
    // Fits, but the terminator is not where the length says.
    const DebugGroupHead head{ 8, 0 };
    std::memcpy(payload.data(), &head, sizeof(head));
    EXPECT_FALSE(ReadDebugGroupText(Single(View(headers, payload)), text));
    // Puts the terminator at byte 8 + 8 - 1, where a length of 8 requires it, leaving seven
    // characters of text.
    payload[15] = 0;
    ASSERT_TRUE(ReadDebugGroupText(Single(View(headers, payload)), text));
    EXPECT_EQ(std::string(text.Text, text.Length), "xxxxxxx");

    const std::vector<uint64_t> nameHeaders = { MakeCommandHeader(BRC_SetTextureName, 0) };
    std::vector<uint8_t> name(16, 'y');
    uint32_t id = 0;
    // The 16-byte buffer holds no zero byte anywhere, so no name in it can be terminated.
    EXPECT_FALSE(ReadResourceName(Single(View(nameHeaders, name)), id, text));
}

TEST_F(BackendStreamReaderTest, ReadsWhatTheLibraryWritersWrote)
{
    BackendResourceBuffer resources(64, 0, 4);
    resources.SetTextureName(7, "atlas");
    const uint8_t texels[6] = { 1, 2, 3, 4, 5, 6 };
    TextureDesc desc{};
    desc.Width = 2;
    desc.Height = 1;
    resources.AppendCreateTextureWithData(9, desc, texels, sizeof(texels));
    BackendStreamReader reader(resources.View());
    StreamCommand command;
    ASSERT_TRUE(reader.Next(command));
    uint32_t id = 0;
    StreamText name;
    // Records come back in the order they were written, so the name set first is read first.
    ASSERT_TRUE(ReadResourceName(command, id, name));
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(std::string(name.Text, name.Length), "atlas");
    ASSERT_TRUE(reader.Next(command));
    CreateTexturePayload head;
    const void* data = nullptr;
    ASSERT_TRUE(ReadCreateTexture(command, head, data));
    EXPECT_EQ(head.TextureId, 9u);
    EXPECT_EQ(std::memcmp(data, texels, sizeof(texels)), 0);
    // Exactly two records were written, and a valid stream reads without any log message.
    EXPECT_FALSE(reader.Next(command));
    EXPECT_TRUE(m_Log.Messages.empty());
}

} // namespace
} // namespace mirzel
