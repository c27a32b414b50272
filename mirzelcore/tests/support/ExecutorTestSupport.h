/*
 * Sets up an executor's surroundings on top of StateTest. SetUp enters a per-thread scratch scope,
 * creates the frame's item lists, the constant buffers and the geometry ring, then sets a render
 * target, a pipeline and an identity transform with clip scale (2, 0.5). Tests call StartFrame to
 * advance the constant buffers and run executors against an ExecutorTarget built from these
 * members. They then read back the recorded commands or the log texts.
 */
#pragma once

#include "StateTestSupport.h"

#include "backend/DrawSubmission.h"
#include "execution/ExecutorTarget.h"
#include "execution/RectExecutors.h"
#include "geometry/FrameGeometry.h"
#include "memory/ThreadScratchScope.h"
#include "resources/BackendIds.h"
#include "resources/DynamicBuffers.h"
#include "resources/ScratchBufferManager.h"
#include "stream/ShaderFormats.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirzel::testing {

// A render context with a target, a clip scale of (2, 0.5), a constant ring,
// a geometry ring and a frame's item lists for the executors to write into.
class ExecutorTest : public StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        // The scratch scope is entered before any frame object is created; TearDown leaves it only
        // after the lists, ring and buffers are released.
        ThreadScratchScope::Enter();
        m_Lists.emplace();
        m_Constants = std::make_unique<DynamicBuffers>(m_Ids, 3);
        // ASSERT_TRUE ends SetUp on failure, and a fatal failure in SetUp stops the test before
        // its body runs.
        ASSERT_TRUE(m_Ring.Init(m_Ids, 4096, 8192, 1));
        State().RequestRenderTarget(MakeTarget(5), ClearRequest{}, false);
        State().SetPipelineDesc(MakePipeline(1, 1));
        const float scale[2] = {2.0f, 0.5f};
        const uint8_t clipTransform[64] = {};
        Matrix4 identity{};
        identity.M[0] = identity.M[5] = identity.M[10] = identity.M[15] = 1.0f;
        State().SetTransformAndClip(identity, scale, clipTransform);
    }
    void TearDown() override
    {
        // Resources are released in the reverse of SetUp's order. The ring returns its resources
        // to m_Resources and the constant buffers to m_Library before both are cleared, and the
        // scratch scope is left only after that.
        m_Lists.reset();
        m_Ring.DestroyResources(m_Resources);
        m_Ring = ScratchBufferManager{};
        m_Constants->DestroyResources(m_Library);
        m_Constants.reset();
        m_Resources.Clear();
        m_Library.Clear();
        Context().Resources().Clear();
        ThreadScratchScope::Leave();
        ThreadScratchScope::DestroyFreeArenas();
        StateTest::TearDown();
    }
    void StartFrame(uint32_t pixelPageUnits = 256)
    {
        DynamicBufferSettings settings;
        settings.PixelPageUnits = pixelPageUnits;
        // Wraps AdvanceFrame with only PixelPageUnits taken from the argument; the other settings
        // keep their defaults.
        ASSERT_TRUE(m_Constants->AdvanceFrame(settings, m_Library));
    }
    ExecutorTarget Target()
    {
        // A fresh target is built on each call from this fixture's constants, ring, lists, pending
        // draw and transform flag.
        return ExecutorTarget{Context(), *m_Constants, m_Ring, *m_Lists, m_Pending, m_TransformChanged, 0, 9};
    }
    void Run(const std::vector<FillRectCommand>& commands, bool drawNow = false, bool simple = false)
    {
        // The executor takes an array of command pointers; these point into `commands`, which the
        // caller keeps alive for the call.
        std::vector<const FillRectCommand*> pointers;
        for (const FillRectCommand& command : commands)
            pointers.push_back(&command);
        ExecutorTarget target = Target();
        ExecuteFillRect(target, pointers.data(), uint32_t(pointers.size()), drawNow, simple, nullptr);
    }
    std::vector<std::string> Draws()
    {
        std::vector<std::string> out;
        for (const std::string& command : Commands()) {
            // rfind at position 0 is a prefix test, so only commands starting with "Draw" are
            // kept.
            if (command.rfind("Draw", 0) == 0)
                out.push_back(command);
        }
        return out;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& m : m_Handler.Messages())
            out.push_back(m.Text);
        return out;
    }

    BackendIdCounters m_Ids;
    BackendResourceBuffer m_Resources;
    BackendResourceBuffer m_Library;
    ScratchBufferManager m_Ring;
    std::unique_ptr<DynamicBuffers> m_Constants;
    std::optional<FrameGeometry> m_Lists;
    PendingDraw m_Pending;
    uint8_t m_TransformChanged = 1;
};

// Does the same conversion as Run for any command type. The pointers stay valid only while
// `commands` is neither modified nor destroyed.
template <class Command> std::vector<const Command*> Pointers(const std::vector<Command>& commands)
{
    std::vector<const Command*> out;
    for (const Command& command : commands)
        out.push_back(&command);
    return out;
}

} // namespace mirzel::testing
