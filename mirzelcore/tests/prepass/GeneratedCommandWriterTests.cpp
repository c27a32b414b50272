/*
 * Checks that GeneratedCommandWriter copies each command it writes into GeneratedCommandBlocks and
 * files a pointer to that copy as a BatchItem in the layer it was given. The pipeline key is built
 * from the paint kind and the number passed to the constructor. Records are expected to pack into
 * fixed-size blocks, and a new block is started only when the next record does not fit in the
 * space left. Adjacent items may merge, but every record must stay reachable through the items, in
 * the order it was written.
 */
#include "ExecutorTestSupport.h"

#include "backend/PaintKinds.h"
#include "batching/BatchCollection.h"
#include "prepass/GeneratedCommandWriter.h"
#include "recording/RecordedClipCommands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirzel {
namespace {

using GeneratedCommandWriterTest = testing::ExecutorTest;

TEST_F(GeneratedCommandWriterTest, RecordsFillBlocksAndFileBatchItems)
{
    GeneratedCommandBlocks blocks;
    BatchCollection layer;
    GeneratedCommandWriter writer(blocks, layer, 5, false);
    FillRectCommand rect;
    rect.PaintKind = PaintKindSourceOver;
    rect.Rect = RecordedRect{1, 2, 0, 3, 4};
    ASSERT_TRUE(writer.FillRect(rect));
    ASSERT_EQ(layer.Count, 1u);
    const BatchItem& item = layer.Items[0];
    EXPECT_EQ(item.Type, uint8_t(RecordedCommandType::FillRectCommand));
    // The writer's 5 fills the low seven bits. The paint kind's 3, with bit 0x40 set, sits above
    // them: (0x43 << 7) | 5 = 8581.
    EXPECT_EQ(item.PipelineKey, ((3u | 0x40u) << 7) | 5u);
    ASSERT_EQ(item.Commands.Count, 1u);
    EXPECT_EQ(std::memcmp(item.Commands[0], &rect, sizeof(rect)), 0);

    // Twenty-one 48-byte fill records take 1008 bytes of the first block. The test's 16 bytes left
    // imply a 1024-byte block.
    for (int i = 1; i < 21; ++i)
        ASSERT_TRUE(writer.FillRect(rect));
    EXPECT_EQ(blocks.BlockCount(), 1u);
    EXPECT_EQ(blocks.NewestUsed(), 21u * 48);
    // 80 bytes do not fit the 16 left: a new block, though nothing else changes.
    Matrix4 matrix{};
    matrix.M[0] = 2.0f;
    ASSERT_TRUE(writer.SetTransform(matrix));
    EXPECT_EQ(blocks.BlockCount(), 2u);
    EXPECT_EQ(blocks.NewestUsed(), 80u);
    EXPECT_EQ(blocks.NewestRecordCount(), 1u);
    // The reset-clip record is expected to take 16 bytes, which moves the newest block from 80 to
    // 96 used bytes.
    ASSERT_TRUE(writer.ResetClip());
    EXPECT_EQ(blocks.BlockCount(), 2u);
    EXPECT_EQ(blocks.NewestUsed(), 96u);

    // Every record reached the layer, in order (items may join).
    std::vector<const uint8_t*> records;
    for (uint32_t i = 0; i < layer.Count; ++i) {
        for (uint32_t k = 0; k < layer.Items[i].Commands.Count; ++k)
            records.push_back(layer.Items[i].Commands[k]);
    }
    // 21 fills, one transform and one reset-clip give 23 records.
    ASSERT_EQ(records.size(), 23u);
    // The first byte of each record holds its command type.
    EXPECT_EQ(records[21][0], uint8_t(RecordedCommandType::SetTransformCommand));
    EXPECT_EQ(records[22][0], uint8_t(RecordedCommandType::ResetClipCommand));
    SetTransformCommand written;
    std::memcpy(&written, records[21], sizeof(written));
    float first;
    // The first float is read with memcpy instead of through a cast pointer, because records sit
    // packed at arbitrary offsets in the block.
    std::memcpy(&first, &written.Matrix, sizeof(first));
    EXPECT_EQ(first, 2.0f);
    layer.Clear();
}

} // namespace
} // namespace mirzel
