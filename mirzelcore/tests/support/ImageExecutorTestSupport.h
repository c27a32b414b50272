/*
 * Extends the executor fixture with image lookup. SetUp fills an ExecutorImages with callbacks
 * that reach the fixture through its User pointer and answer from m_Records and m_DrawnTargets;
 * ImageTarget hands those callbacks to the executors. Tests register images with AddImage and mark
 * render targets as drawn by inserting ids into m_DrawnTargets. They then read back what the
 * executors wrote to the pixel-stage constant page.
 */
#pragma once

#include "ExecutorTestSupport.h"

#include "execution/ExecutorImages.h"
#include "resources/LibrarySamplers.h"

#include <cstring>
#include <map>
#include <set>

namespace mirzel::testing {

// An executor test with an image map, the library's samplers and a list of
// render targets drawn this frame behind the executors' image lookups.
class ImageExecutorTest : public ExecutorTest {
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        // The samplers are created after the base SetUp has readied m_Ids and m_Library. TearDown
        // destroys them back into m_Library before the base clears it.
        m_Samplers.Create(m_Ids, m_Library);
        m_Images.User = this;
        // The callbacks capture nothing and recover the fixture from the user pointer instead.
        m_Images.FindImage = [](void* user, int32_t id, TextureRecord& out) {
            auto& map = static_cast<ImageExecutorTest*>(user)->m_Records;
            const auto found = map.find(id);
            if (found == map.end())
                return false;
            out = found->second;
            return true;
        };
        m_Images.FindRenderTargetImage = [](void* user, int32_t id, RenderTextureDesc& out) {
            auto& map = static_cast<ImageExecutorTest*>(user)->m_Records;
            const auto found = map.find(id);
            // Only records whose render description holds a valid colour id count as render-target
            // images.
            if (found == map.end() || found->second.Render.ColorId == InvalidBackendId)
                return false;
            out = found->second.Render;
            return true;
        };
        m_Images.TakeDrawnRenderTarget = [](void* user, int32_t id) {
            // Erasing makes the answer one-shot: with 7 in m_DrawnTargets, the first call for 7
            // returns true and a second returns false.
            return static_cast<ImageExecutorTest*>(user)->m_DrawnTargets.erase(id) > 0;
        };
        m_Images.Samplers = &m_Samplers;
        m_Images.Resolved = &m_Resolved;
    }
    void TearDown() override
    {
        m_Resolved.Clear();
        m_Samplers.Destroy(m_Library);
        ExecutorTest::TearDown();
    }
    ExecutorTarget ImageTarget()
    {
        ExecutorTarget target = Target();
        target.Images = &m_Images;
        return target;
    }
    // An RGBA8 image texture of this size; its pixels start at the origin.
    TextureRecord& AddImage(int32_t id, uint32_t textureId, uint32_t width = 256, uint32_t height = 128,
                            uint32_t originX = 0, uint32_t originY = 0, uint32_t flags = 0)
    {
        TextureRecord record{};
        record.Render = InitialRenderTargetDesc();
        record.TextureId = textureId;
        record.Desc.Width = width;
        record.Desc.Height = height;
        record.Desc.MipLevels = 1;
        record.Desc.SampleCount = 1;
        record.Desc.Flags = flags;
        record.Desc.ContentWidth = width;
        record.Desc.ContentHeight = height;
        // The origin is stored in the first eight reserved bytes, X then Y, in host byte order.
        std::memcpy(record.Desc.Reserved, &originX, 4);
        std::memcpy(record.Desc.Reserved + 4, &originY, 4);
        // Replaces any record already under id. The returned reference lives in the map, so it
        // stays valid until that entry is erased.
        return m_Records[id] = record;
    }
    uint32_t SamplerId(uint32_t index) const { return m_Samplers.Id(index); }
    // The pixel-stage page's floats from the start of the block.
    std::vector<float> PixelFloats(uint32_t count)
    {
        const ConstantPage* page = m_Constants->CurrentPage(DynamicBuffers::PixelStage);
        std::vector<float> out(count);
        // Copies count floats from the start of the current pixel page's data; count must not
        // exceed that data.
        std::memcpy(out.data(), page->Data, count * sizeof(float));
        return out;
    }
    // The 32-byte entry of a CBIndices word on the current pixel page.
    DrawDataEntry EntryOf(uint32_t indices)
    {
        const ConstantPage* page = m_Constants->CurrentPage(DynamicBuffers::PixelStage);
        DrawDataEntry entry;
        // The entry sits 16·CBEntry(indices) elements into the page's data. Copying with memcpy
        // avoids relying on the data's alignment for DrawDataEntry.
        std::memcpy(&entry, page->Data + 16 * CBEntry(indices), sizeof(entry));
        return entry;
    }

    LibrarySamplers m_Samplers;
    ExecutorImages m_Images;
    ResolvedTextureList m_Resolved;
    std::map<int32_t, TextureRecord> m_Records;
    std::set<int32_t> m_DrawnTargets;
};

} // namespace mirzel::testing
