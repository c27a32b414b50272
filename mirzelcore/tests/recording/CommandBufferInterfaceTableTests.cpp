/*
 * Pins the positions of CommandBuffer's virtual functions in the table that hosts call through.
 * For each virtual, SlotOf turns a pointer to the member into its table slot, and the entry at
 * position i must sit in slot i, from Clear at 0 to PopImplicitOpacity at 79. Overloads of
 * FillRect and EndSublayer are named through static_cast to their exact signature, because the
 * address of an overloaded member alone is ambiguous. Reading the slot needs the Itanium C++ ABI's
 * pointer-to-member layout, so on other builds the test only reports itself skipped.
 */
#include "InterfaceSlots.h"
#include <mirzel/CommandBuffer.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// Hosts call command buffers through tables laid out by their own compiler,
// so the order of the virtual functions, overloads included, is part of the
// interface (see support/InterfaceSlots.h).

namespace mirzel {
namespace {

#ifdef MIRZEL_ITANIUM_MEMBER_POINTERS

using B = CommandBuffer;

// Adding, removing or reordering a virtual moves the slots after it, so this list has to change
// with the header. The name in each entry shows up in the failure message of the entry that moved.
TEST(CommandBufferInterfaceTable, EverySlotIsAtItsPosition)
{
    struct NamedSlot {
        const char* Name;
        ptrdiff_t Slot;
    };
    // Array order is the expected slot order. The FillRect overloads occupy slot 1 and slots 44 to
    // 47, and the two EndSublayer overloads occupy slots 41 and 42, so overloads of one name are
    // not necessarily adjacent.
    const NamedSlot slots[] = {
        { "Clear", SlotOf(&B::Clear) },
        { "FillRect", SlotOf(static_cast<bool (B::*)(const Rect&, const Paint&)>(&B::FillRect)) },
        { "StrokeRect", SlotOf(&B::StrokeRect) },
        { "FillQuad", SlotOf(&B::FillQuad) },
        { "FillRoundedRect", SlotOf(&B::FillRoundedRect) },
        { "StrokeRoundedRect", SlotOf(&B::StrokeRoundedRect) },
        { "FillCircle", SlotOf(&B::FillCircle) },
        { "StrokeCircle", SlotOf(&B::StrokeCircle) },
        { "FillEllipse", SlotOf(&B::FillEllipse) },
        { "StrokeEllipse", SlotOf(&B::StrokeEllipse) },
        { "ResetClip", SlotOf(&B::ResetClip) },
        { "ClipRect", SlotOf(&B::ClipRect) },
        { "ClipQuad", SlotOf(&B::ClipQuad) },
        { "ClipRoundedRect", SlotOf(&B::ClipRoundedRect) },
        { "ClipCircle", SlotOf(&B::ClipCircle) },
        { "ClipImage", SlotOf(&B::ClipImage) },
        { "ClipImageEx", SlotOf(&B::ClipImageEx) },
        { "FillPath", SlotOf(&B::FillPath) },
        { "StrokePath", SlotOf(&B::StrokePath) },
        { "ClipPath", SlotOf(&B::ClipPath) },
        { "SetTransform", SlotOf(&B::SetTransform) },
        { "Translate", SlotOf(&B::Translate) },
        { "Scale", SlotOf(&B::Scale) },
        { "Rotate", SlotOf(&B::Rotate) },
        { "Skew", SlotOf(&B::Skew) },
        { "Transform", SlotOf(&B::Transform) },
        { "FlattenTransform", SlotOf(&B::FlattenTransform) },
        { "GetTransform", SlotOf(&B::GetTransform) },
        { "DrawSurfaceAt", SlotOf(&B::DrawSurfaceAt) },
        { "DrawImageAt", SlotOf(&B::DrawImageAt) },
        { "DrawSurfaceRect", SlotOf(&B::DrawSurfaceRect) },
        { "DrawImageRect", SlotOf(&B::DrawImageRect) },
        { "DrawCommandBuffer", SlotOf(&B::DrawCommandBuffer) },
        { "CreateSurface", SlotOf(&B::CreateSurface) },
        { "DestroySurface", SlotOf(&B::DestroySurface) },
        { "UnsupportedSurfaceCall", SlotOf(&B::UnsupportedSurfaceCall) },
        { "DrawSurface", SlotOf(&B::DrawSurface) },
        { "DrawSurfaceRepeated", SlotOf(&B::DrawSurfaceRepeated) },
        { "SetSurfaceDebugName", SlotOf(&B::SetSurfaceDebugName) },
        { "CreateSubBuffer", SlotOf(&B::CreateSubBuffer) },
        { "BeginSublayer", SlotOf(&B::BeginSublayer) },
        { "EndSublayer()", SlotOf(static_cast<CommandBuffer* (B::*)()>(&B::EndSublayer)) },
        { "EndSublayer(matrix)", SlotOf(static_cast<CommandBuffer* (B::*)(const Matrix4&)>(&B::EndSublayer)) },
        { "GetNestingDepth", SlotOf(&B::GetNestingDepth) },
        { "FillRect shader", SlotOf(static_cast<int32_t (B::*)(const Rect&, const Paint&, Shader*)>(&B::FillRect)) },
        { "FillRect shader and mask",
          SlotOf(
              static_cast<int32_t (B::*)(const Rect&, const Paint&, Shader*, int32_t, const Color&)>(&B::FillRect)) },
        { "FillRect repeated shader",
          SlotOf(
              static_cast<int32_t (B::*)(const Rect&, const Paint&, Shader*, Vec2, const Rect&, Vec2, Vec2, int32_t)>(
                  &B::FillRect)) },
        { "FillRect repeated shader and mask",
          SlotOf(static_cast<int32_t (B::*)(const Rect&, const Paint&, Shader*, Vec2, const Rect&, Vec2, Vec2, int32_t,
                                            const Color&, int32_t)>(&B::FillRect)) },
        { "ApplyBlurEffect", SlotOf(&B::ApplyBlurEffect) },
        { "ApplyBlurEffectInRect", SlotOf(&B::ApplyBlurEffectInRect) },
        { "Save", SlotOf(&B::Save) },
        { "Restore", SlotOf(&B::Restore) },
        { "RestoreTo", SlotOf(&B::RestoreTo) },
        { "CreateImage", SlotOf(&B::CreateImage) },
        { "UpdateImage", SlotOf(&B::UpdateImage) },
        { "CreateImageWithData", SlotOf(&B::CreateImageWithData) },
        { "CreateUserImage", SlotOf(&B::CreateUserImage) },
        { "UpdateUserImage", SlotOf(&B::UpdateUserImage) },
        { "DestroyImage", SlotOf(&B::DestroyImage) },
        { "SetImageDebugName", SlotOf(&B::SetImageDebugName) },
        { "DrawImage", SlotOf(&B::DrawImage) },
        { "DrawYUVAImage", SlotOf(&B::DrawYUVAImage) },
        { "DrawImageRepeated", SlotOf(&B::DrawImageRepeated) },
        { "DrawImageRounded", SlotOf(&B::DrawImageRounded) },
        { "DrawImageRoundedEx", SlotOf(&B::DrawImageRoundedEx) },
        { "DrawImageCircle", SlotOf(&B::DrawImageCircle) },
        { "DrawImageEllipse", SlotOf(&B::DrawImageEllipse) },
        { "DrawImageCircleEx", SlotOf(&B::DrawImageCircleEx) },
        { "DrawImageEllipseEx", SlotOf(&B::DrawImageEllipseEx) },
        { "DrawTextRun", SlotOf(&B::DrawTextRun) },
        { "DrawText", SlotOf(&B::DrawText) },
        { "PushMarker", SlotOf(&B::PushMarker) },
        { "PopMarker", SlotOf(&B::PopMarker) },
        { "Release", SlotOf(&B::Release) },
        { "GetCommandCount", SlotOf(&B::GetCommandCount) },
        { "ReservedMethod", SlotOf(&B::ReservedMethod) },
        { "SetCompositionBounds", SlotOf(&B::SetCompositionBounds) },
        { "SetComposition", SlotOf(&B::SetComposition) },
        { "PushImplicitOpacity", SlotOf(&B::PushImplicitOpacity) },
        { "PopImplicitOpacity", SlotOf(&B::PopImplicitOpacity) },
    };
    // Fixes the list at 80 entries, so dropping or duplicating an entry breaks the build; per its
    // message, the destructor's slots follow slot 79 and are not checked here.
    static_assert(std::size(slots) == 80, "slots 0 to 79; the destructor comes last");
    // Position is converted to ptrdiff_t to match the Slot field, so the comparison does not mix
    // signed and unsigned values.
    for (size_t position = 0; position < std::size(slots); ++position)
        EXPECT_EQ(slots[position].Slot, ptrdiff_t(position)) << slots[position].Name;
}

#else

// GTEST_SKIP marks the test as skipped rather than passed, so a run without the Itanium layout
// shows the slot order as unchecked.
TEST(CommandBufferInterfaceTable, NeedsTheItaniumMemberPointerLayout)
{
    GTEST_SKIP() << "slot positions are read from pointers to members as the Itanium C++ ABI lays them out";
}

#endif

} // namespace
} // namespace mirzel
