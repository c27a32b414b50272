/*
 * Test fixture and helpers for geometry generation. SetUp opens a thread scratch scope and creates
 * fresh frame item lists. A test then builds its ring with InitRing, fills m_Lists, and calls
 * Generate, which writes through the recording back end. It reads back what landed in that back
 * end's vertex and index memory with Vertices, VertexData, Indices and RelativeIndices. TearDown
 * undoes SetUp in reverse: the lists go first, then the manager frees its resources and is
 * replaced, and the scratch scope is left and its free arenas destroyed before the base class
 * tears down.
 */
#pragma once

#include "ResourceTestSupport.h"

#include "geometry/FrameGeometry.h"
#include "geometry/GenerateFrameGeometry.h"
#include "memory/ThreadScratchScope.h"
#include "resources/BackendIds.h"
#include "resources/ScratchBufferManager.h"
#include "stream/ShaderFormats.h"

#include <mirzel/testing/RecordingBackend.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace mirzel::testing {

// "x,y,z c e0,e1,e2,e3" with %g numbers and the colour word in hex.
inline std::string VertexText(const StandardVertex& v)
{
    char text[160];
    // The buffer holds 160 characters, and snprintf cuts the text short rather than overrunning it
    // if the eight %g fields and the hex colour word run long.
    std::snprintf(text, sizeof(text), "%g,%g,%g %x %g,%g,%g,%g", double(v.X), double(v.Y), double(v.Z), v.CBIndices,
                  double(v.E[0]), double(v.E[1]), double(v.E[2]), double(v.E[3]));
    return text;
}

// A scene's geometry ring, a frame's item lists and a recording back end
// whose mapped memory the tests read.
class GeometryTest : public StreamTest {
protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        ThreadScratchScope::Enter();
        m_Lists.emplace();
    }
    void TearDown() override
    {
        // Reset while the scratch scope entered in SetUp is still open, so teardown runs in the
        // reverse of SetUp's order.
        m_Lists.reset();
        m_Manager.DestroyResources(m_Resources);
        // A default-constructed manager replaces the one whose resources were just destroyed, so
        // nothing from this test carries into the next one's InitRing.
        m_Manager = ScratchBufferManager{};
        m_Resources.Clear();
        ThreadScratchScope::Leave();
        ThreadScratchScope::DestroyFreeArenas();
        StreamTest::TearDown();
    }

    void InitRing(uint64_t minVertices = 1024, uint64_t minIndices = 4096)
    {
        // ASSERT_TRUE in a void helper only returns from InitRing, so a failed Init stops the
        // calling test only if it checks HasFatalFailure.
        ASSERT_TRUE(m_Manager.Init(m_Ids, minVertices, minIndices, 1));
    }

    GeometryDrawRecord Record(uint32_t first, float sx = 1, float sy = 1, float value = 1)
    {
        GeometryDrawRecord record = MakeGeometryDrawRecord(first, sx, sy);
        record.Value = value;
        return record;
    }

    // Generates from the ring entry at the manager's current index, so InitRing must have
    // succeeded before this is called.
    void Generate() { GenerateFrameGeometry(*m_Lists, m_Manager.Entry(m_Manager.CurrentIndex()), m_Backend); }

    std::vector<std::string> Vertices(const PageRange& range, uint32_t count)
    {
        std::vector<uint8_t>& bytes = m_Backend.VertexMemory[range.VertexBufferId];
        std::vector<std::string> out;
        // An empty vertex buffer yields no strings instead of a read through an empty vector's
        // data.
        if (bytes.empty())
            return out;
        // FirstVertex counts whole vertices, so it is added after the cast; the caller keeps count
        // within what was written.
        const auto* v = reinterpret_cast<const StandardVertex*>(bytes.data()) + range.FirstVertex;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(VertexText(v[i]));
        return out;
    }
    const StandardVertex* VertexData(const PageRange& range)
    {
        // Points at the range's first vertex, for tests that check fields directly instead of
        // through VertexText.
        return reinterpret_cast<const StandardVertex*>(m_Backend.VertexMemory[range.VertexBufferId].data()) +
               range.FirstVertex;
    }
    std::vector<uint32_t> Indices(const PageRange& range)
    {
        std::vector<uint8_t>& bytes = m_Backend.IndexMemory[range.IndexBufferId];
        std::vector<uint32_t> out;
        if (bytes.empty())
            return out;
        // Indices are stored as 16 bits and widened to uint32_t, so RelativeIndices can subtract
        // from them.
        const auto* index = reinterpret_cast<const uint16_t*>(bytes.data()) + range.FirstIndex;
        for (uint32_t i = 0; i < range.IndexCount; ++i)
            out.push_back(index[i]);
        return out;
    }
    // Indices relative to the range's first vertex.
    std::vector<uint32_t> RelativeIndices(const PageRange& range)
    {
        std::vector<uint32_t> out = Indices(range);
        for (uint32_t& index : out)
            index -= range.FirstVertex;
        return out;
    }
    std::vector<std::string> Asserts() const
    {
        std::vector<std::string> out;
        // Assertions arrive as "Assert failure: <text> ".
        for (const auto& m : m_Handler.Messages()) {
            std::string text = m.Text;
            const std::string prefix = "Assert failure: ";
            // rfind with a start position of 0 only matches at the very start, which makes it a
            // starts-with test.
            if (text.rfind(prefix, 0) == 0)
                text = text.substr(prefix.size());
            // For example, "Assert failure: This command no longer exists! " becomes "This command
            // no longer exists!". Messages without the prefix are kept whole, only trimmed.
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            out.push_back(text);
        }
        return out;
    }

    BackendIdCounters m_Ids;
    BackendResourceBuffer m_Resources;
    ScratchBufferManager m_Manager;
    // Kept optional so that SetUp builds it and TearDown destroys it at set points in the
    // fixture's life.
    std::optional<FrameGeometry> m_Lists;
    RecordingBackend m_Backend;
};

} // namespace mirzel::testing
