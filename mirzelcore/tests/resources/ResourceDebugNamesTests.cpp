/*
 * Checks the debug-name helpers by decoding what they write. With names on, each helper writes
 * exactly one command of its type, whose text is the given text, a blank and the id, in a payload
 * padded to eight bytes. With names off, with a null buffer or with an invalid id, nothing is
 * written. A 303-character name still comes back whole.
 */
#include "ResourceTestSupport.h"

#include "resources/ResourceDebugNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mirzel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::DecodeResources;
using testing::DecodedCommand;

// One helper call to run against a buffer, the command type it must write and the full name text
// expected in that command.
struct NameCase {
    std::function<void(BackendResourceBuffer*)> Name;
    uint32_t Type;
    std::string Expected;
};

// SetSamplerDebugName takes the id by pointer, so the id lives at namespace scope, where every
// call of the lambda can point at it.
const uint32_t SamplerId = 5;

std::vector<NameCase> NameCases()
{
    return {
        {[](auto* b) { SetVertexBufferDebugName(5, VertexBufferDebugName, b); }, BRC_SetVertexBufferName,
         "Mirzel VBO 5"},
        {[](auto* b) { SetVertexBufferDebugName(5, InstanceVertexBufferDebugName, b); }, BRC_SetVertexBufferName,
         "Mirzel Instance VBO 5"},
        {[](auto* b) { SetVertexBufferDebugName(5, PathVertexBufferDebugName, b); }, BRC_SetVertexBufferName,
         "Mirzel Path VBO 5"},
        {[](auto* b) { SetIndexBufferDebugName(5, IndexBufferDebugName, b); }, BRC_SetIndexBufferName,
         "Mirzel IBO  5"},
        {[](auto* b) { SetIndexBufferDebugName(5, PathIndexBufferDebugName, b); }, BRC_SetIndexBufferName,
         "Mirzel Path IBO 5"},
        {[](auto* b) { SetSamplerDebugName(&SamplerId, b); }, BRC_SetSamplerName, "Mirzel Sampler2D 5"},
        {[](auto* b) { SetPipelineStateDebugName(4294967294u, b); }, BRC_SetPipelineStateName,
         "Mirzel PSO 4294967294"},
        {[](auto* b) {
             // Colour and resolve ids are both 5, so the expected name ends in 5 whichever id the
             // helper reads.
             RenderTextureDesc texture{};
             texture.ColorId = 5;
             texture.ResolveId = 5;
             SetTextureDebugName(texture, "MirzelTextAtlas", b);
         },
         BRC_SetTextureName, "MirzelTextAtlas 5"},
    };
}

class ResourceDebugNamesTest : public testing::ResourceTest {};

TEST_F(ResourceDebugNamesTest, NamesAreTheTextABlankAndTheId)
{
    DebugNamesEnabled().store(true);
    for (const NameCase& c : NameCases()) {
        // Each case gets a fresh buffer, so the count and size checks see only that case's
        // command.
        BackendResourceBuffer buffer;
        c.Name(&buffer);
        const std::vector<DecodedCommand> commands = DecodeResources(buffer);
        ASSERT_EQ(commands.size(), 1u) << c.Expected;
        EXPECT_EQ(commands[0].Type, c.Type) << c.Expected;
        EXPECT_EQ(commands[0].Name, c.Expected);
        // The head's second word is unused and zero; the text keeps its zero.
        EXPECT_EQ(commands[0].Payload[4] | commands[0].Payload[5] | commands[0].Payload[6] | commands[0].Payload[7],
                  0);
        // The payload is an eight-byte head plus the text and its terminating zero, rounded up to
        // a multiple of eight. "Mirzel VBO 5" has 12 characters, so 8 + 12 + 1 = 21, which rounds
        // up to 24.
        EXPECT_EQ(commands[0].Payload.size(), (8 + c.Expected.size() + 1 + 7) / 8 * 8) << c.Expected;
    }
}

TEST_F(ResourceDebugNamesTest, NoNameCommandIsWrittenWhileNamesAreOff)
{
    // Names are never switched on in this test, so all cases share one buffer and must together
    // leave it empty.
    BackendResourceBuffer buffer;
    for (const NameCase& c : NameCases())
        c.Name(&buffer);
    EXPECT_EQ(buffer.CommandCount(), 0u);
}

TEST_F(ResourceDebugNamesTest, NullBuffersAndInvalidIdsGetNoName)
{
    DebugNamesEnabled().store(true);
    for (const NameCase& c : NameCases())
        c.Name(nullptr); // must not crash

    BackendResourceBuffer buffer;
    // Sampler ids go by pointer, so both an invalid id and a null pointer are tried.
    const uint32_t invalid = InvalidBackendId;
    SetSamplerDebugName(&invalid, &buffer);
    SetSamplerDebugName(nullptr, &buffer);
    SetVertexBufferDebugName(InvalidBackendId, VertexBufferDebugName, &buffer);
    SetIndexBufferDebugName(InvalidBackendId, IndexBufferDebugName, &buffer);
    SetPipelineStateDebugName(InvalidBackendId, &buffer);
    RenderTextureDesc texture{};
    texture.ColorId = InvalidBackendId;
    texture.ResolveId = InvalidBackendId;
    SetTextureDebugName(texture, "MirzelImageSurface", &buffer);
    EXPECT_EQ(buffer.CommandCount(), 0u);
}

TEST_F(ResourceDebugNamesTest, LongNamesAreBuiltInScratchMemory)
{
    DebugNamesEnabled().store(true);
    // With " 12" appended, the name is 303 characters, and it must come back unchanged.
    const std::string longName(300, 'x');
    BackendResourceBuffer buffer;
    SetVertexBufferDebugName(12, longName, &buffer);
    EXPECT_THAT(testing::Names(buffer), ElementsAre(longName + " 12"));
}

} // namespace
} // namespace mirzel
