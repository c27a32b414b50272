/*
 * Records sublayers, nested command buffers and composition data into a CommandBufferImpl.
 * BeginSublayer or CreateSubBuffer makes a child buffer through MakeChild and registers it with
 * RegisterChild, which stores a SublayerEntry holding the descriptor and referenced shaders.
 * EndSublayer, called on the child, finds that entry in its parent and appends a
 * DrawSublayerCommand to the parent while the parent's transform is swapped for the sublayer
 * matrix. Buffers drawn with DrawCommandBuffer or registered inline go into m_NestedBuffers and
 * are referenced by index from DrawCommandBufferCommand records. The composition setters and
 * ReservedMethod fill the scale state that SublayerMatrixFor reads later.
 */
#include "recording/CommandBufferImpl.h"

#include "logging/LibraryLogger.h"
#include "math/Rect.h"
#include "memory/LibraryAllocation.h"
#include "recording/Shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

// Sublayers, nested buffers and composition data.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// A null shader reads as Texture, which no accepted combination contains, so nulls fail
// validation.
ShaderType TypeOf(Shader* shader)
{
    return shader ? shader->Type() : ShaderType::Texture;
}

// True only when both slots are non-null and in this exact order, so Filter then BlendMode passes
// while BlendMode then Filter does not.
bool IsPair(Shader* const* shaders, ShaderType first, ShaderType second)
{
    return shaders[0] && shaders[1] && TypeOf(shaders[0]) == first && TypeOf(shaders[1]) == second;
}

// The refusal message for an invalid shader list; null when valid.
const char* ValidateSublayerShaders(Shader* const* shaders, uint64_t count)
{
    // A single shader passes if it is non-null and of any type other than Texture.
    if (count == 1) {
        if (!shaders[0] || TypeOf(shaders[0]) == ShaderType::Texture)
            return "Cannot BeginSublayer with Shader Type different than Filter/BlendMode/Gradient/CustomEffect";
        return nullptr;
    }
    if (count == 2) {
        if (IsPair(shaders, ShaderType::Filter, ShaderType::BlendMode) ||
            IsPair(shaders, ShaderType::Filter, ShaderType::CustomEffect) ||
            IsPair(shaders, ShaderType::CustomEffect, ShaderType::BlendMode))
            return nullptr;
        return "The only 2-shader valid combinations for sublayers are: Filter/BlendMode, Filter/CustomEffect, "
               "CustomEffect/BlendMode!";
    }
    // Any count other than 1 or 2 reaches here; BeginSublayer has already limited count to 1
    // through 3.
    if (shaders[0] && shaders[1] && shaders[2] && TypeOf(shaders[0]) == ShaderType::Filter &&
        TypeOf(shaders[1]) == ShaderType::CustomEffect && TypeOf(shaders[2]) == ShaderType::BlendMode)
        return nullptr;
    return "The only 3-shader valid combination for sublayers is Filter/CustomEffect/BlendMode!";
}

// Both take a filter shader.
bool FirstStepValueIs(const Shader* shader, float value)
{
    // Callers check that the type is Filter before calling, which is what makes this cast valid.
    const auto* filter = static_cast<const FilterShader*>(shader);
    // True only when there is at least one entry and the first value of entry 0 equals the given
    // value exactly; an empty filter gives false.
    return filter->EntryCount() > 0 && filter->Entries()[0].Values[0] == value;
}

bool AnyStepFirstValueNonZero(const Shader* shader)
{
    const auto* filter = static_cast<const FilterShader*>(shader);
    // Returns at the first entry whose first value differs from zero; an empty filter gives false.
    for (uint32_t i = 0; i < filter->EntryCount(); ++i) {
        if (filter->Entries()[i].Values[0] != 0.0f)
            return true;
    }
    return false;
}

} // namespace

CommandBufferImpl* CommandBufferImpl::MakeChild(uint64_t initialCapacity, const Matrix4* initialTransform)
{
    // The child gets this buffer's pool and settings; a null initialTransform is passed on
    // unchanged.
    return ObtainCommandBuffer(m_Pool, initialCapacity, this, initialTransform, m_Settings, 0, -1);
}

bool CommandBufferImpl::AppendNested(CommandBufferImpl* buffer, bool owned)
{
    // The owned flag is stored as 1 or 0 next to the buffer; the record appended below points at
    // the entry only by its index.
    if (!m_NestedBuffers.PushBack(NestedBuffer{ buffer, owned ? uint8_t(1) : uint8_t(0) })) {
        LibraryLogger::LogError("Unable to record a nested command buffer: out of memory!");
        return false;
    }
    DrawCommandBufferCommand record;
    // The new entry is the last one, so its index is Size() - 1, e.g. 0 for the first nested
    // buffer.
    record.NestedBufferIndex = m_NestedBuffers.Size() - 1;
    Append(record);
    // Every nested record clears m_DuplicateCheck, as the scissor record in ReservedMethod also
    // does.
    m_DuplicateCheck = 0;
    return true;
}

bool CommandBufferImpl::RegisterChild(CommandBufferImpl* child, const SublayerDesc& desc, Shader* const* shaders,
                                      uint64_t count, bool isInline)
{
    // Everything is reserved before any change, so an out-of-memory failure leaves the parent
    // untouched; the PushBack calls below do not check their results.
    if (!m_Sublayers.Reserve(1) || !m_Shaders.Reserve(static_cast<uint32_t>(count)) ||
        (isInline && !m_NestedBuffers.Reserve(1))) {
        LibraryLogger::LogError("Unable to register a sublayer: out of memory!");
        return false;
    }
    SublayerEntry entry;
    entry.Child = child;
    entry.Desc = desc;
    entry.ShaderCount = count;
    entry.Inline = isInline ? 1 : 0;
    // Each shader gets an AddRef and is also pushed into m_Shaders, so both the entry and the
    // parent's shader list refer to it; with count 0, as from CreateSubBuffer, the loop does
    // nothing.
    for (uint64_t i = 0; i < count; ++i) {
        entry.Shaders[i] = shaders[i];
        shaders[i]->AddRef();
        m_Shaders.PushBack(shaders[i]);
    }
    m_Sublayers.PushBack(entry);
    // The entry's index is a hint for SublayerEntryOf, which checks that it still points at this
    // child.
    child->m_SublayerEntryIndex = m_Sublayers.Size() - 1;
    // This default is overwritten by BeginSublayer; CreateSubBuffer keeps it.
    child->m_SimpleSublayer = m_Settings.SimpleSublayersDisabled ? 0 : 1;
    // Once it holds a sublayer, the parent itself is no longer treated as overwrite or simple.
    m_Overwrite = 0;
    m_SimpleSublayer = 0;
    // Inline children are also recorded as owned nested buffers, so the parent replays them in
    // place; the nested slot was reserved above.
    if (isInline)
        AppendNested(child, true);
    return true;
}

const SublayerEntry* CommandBufferImpl::SublayerEntryOf(const CommandBufferImpl& child) const
{
    const uint32_t hint = child.m_SublayerEntryIndex;
    // Fast path: the child's stored index, used only if it is in range and that slot names this
    // very child.
    if (hint < m_Sublayers.Size() && m_Sublayers[hint].Child == &child)
        return &m_Sublayers[hint];
    // Falls back to a linear scan when the hint is stale; returns null if the child was never
    // registered here.
    for (const SublayerEntry& entry : m_Sublayers) {
        if (entry.Child == &child)
            return &entry;
    }
    return nullptr;
}

CommandBuffer* CommandBufferImpl::CreateSubBuffer(uint64_t initialCapacity, const SublayerDesc& desc, bool isInline)
{
    // The child starts with the parent's current transform.
    CommandBufferImpl* child = MakeChild(initialCapacity, &m_Transform);
    if (!child)
        return nullptr;
    if (!RegisterChild(child, desc, nullptr, 0, isInline)) {
        // When registration fails nothing else refers to the child, so it is released here.
        child->Release();
        return nullptr;
    }
    return child;
}

CommandBuffer* CommandBufferImpl::BeginSublayer(uint64_t initialCapacity, const SublayerDesc& desc,
                                                Shader* const* shaders, uint64_t count, bool isInline)
{
    // Only 1 to 3 shaders are accepted, matching the fixed size of the shader slots in
    // SublayerEntry and DrawSublayerCommand.
    if (count < 1 || count > 3) {
        LibraryLogger::LogParts(Logging::AssertFailure, std::string_view("Assert failure: "),
                                "BeginLayerWithShader supports only ", uint64_t(3), " shaders, requested ", count,
                                std::string_view(" "));
        return nullptr;
    }
    if (!shaders) {
        LibraryLogger::LogAssert("Cannot BeginSublayer with shader when shader is null!");
        return nullptr;
    }
    if (const char* refusal = ValidateSublayerShaders(shaders, count)) {
        LibraryLogger::LogAssert(refusal);
        return nullptr;
    }
    // A lone gradient shader gets a child with no initial transform, unlike every other
    // combination.
    const bool singleGradient = count == 1 && IsGradientShader(shaders[0]->Type());
    CommandBufferImpl* child = MakeChild(initialCapacity, singleGradient ? nullptr : &m_Transform);
    if (!child)
        return nullptr;
    if (!RegisterChild(child, desc, shaders, count, isInline)) {
        child->Release();
        return nullptr;
    }
    // Any Filter in the list that has a non-zero first value in some entry clears the child's
    // duplicate check.
    for (uint64_t i = 0; i < count; ++i) {
        if (shaders[i]->Type() == ShaderType::Filter && AnyStepFirstValueNonZero(shaders[i]))
            child->m_DuplicateCheck = 0;
    }
    const ShaderType type = shaders[0]->Type();
    // Simple needs the setting enabled and exactly one Filter or BlendMode shader, and a Filter is
    // excluded when its first entry's first value is 1.0. For example, one BlendMode gives 1;
    // Filter plus BlendMode gives 0.
    const bool simple = !m_Settings.SimpleSublayersDisabled && count == 1 &&
                        (type == ShaderType::Filter || type == ShaderType::BlendMode) &&
                        !(type == ShaderType::Filter && FirstStepValueIs(shaders[0], 1.0f));
    child->m_SimpleSublayer = simple ? 1 : 0;
    return child;
}

CommandBuffer* CommandBufferImpl::EndSublayer()
{
    // Passes the default-constructed matrix, the value EndSublayer(matrix) compares against as its
    // identity.
    return EndSublayer(Matrix4{});
}

Matrix4 CommandBufferImpl::SublayerMatrixFor(const Matrix4& given) const
{
    // Without a set, scaled composition transform that has been decomposed, the caller's matrix is
    // used as given; otherwise it is ignored and the composition transform is rebuilt.
    if (!m_CompositionTransformSet || !m_Scaled || (!m_Composition2D && !m_Composition3D))
        return given;
    // The content was drawn at the composition scale already: the matrix
    // keeps only what is left of it.
    const float parentScale = m_NestingDepth > 1 && m_Parent ? m_Parent->m_ContentScale : 1.0f;
    if (m_Composition2D) {
        Decomposed2D parts = m_CompositionParts2D;
        // E.g. composition scale 2 and ScaleX 2 give 1; with parent scale 1.5, TranslateX 10
        // becomes 15.
        parts.ScaleX /= m_CompositionScale;
        parts.ScaleY /= m_CompositionScale;
        parts.TranslateX *= parentScale;
        parts.TranslateY *= parentScale;
        Matrix4 result = m_CompositionTransform;
        const Matrix4 composed = Compose2D(parts);
        // Only these six entries come from the recomposed 2D matrix; the other ten keep the values
        // of m_CompositionTransform.
        for (int index : { 0, 1, 3, 4, 5, 7 })
            result.M[index] = composed.M[index];
        return result;
    }
    Decomposed3D parts = m_CompositionParts3D;
    parts.Scale[0] /= m_CompositionScale;
    parts.Scale[1] /= m_CompositionScale;
    for (float& translation : parts.Translate)
        translation *= parentScale;
    // In 3D only the first two scale terms are divided; every translation term is multiplied.
    return Compose(parts);
}

void CommandBufferImpl::ReplaceSublayerMatrix(const Matrix4& matrix)
{
    // Keeps the matrix and its inverse in step; whatever Inverse leaves in m_SublayerInverse is
    // kept.
    m_SublayerMatrix = matrix;
    Inverse(matrix, m_SublayerInverse);
}

CommandBuffer* CommandBufferImpl::EndSublayer(const Matrix4& matrix)
{
    // Only a child has a parent; calling this on a root buffer asserts and returns null.
    if (!m_Parent) {
        LibraryLogger::LogAssert("Ending a layer that has no parent!");
        return nullptr;
    }
    CommandBufferImpl* parent = m_Parent;
    // An empty child appends nothing to the parent and leaves its transform alone.
    if (m_CommandCount == 0)
        return parent;
    const Matrix4 used = SublayerMatrixFor(matrix);
    m_SublayerMatrix = used;
    // Most sublayers sit where their parent draws: the identity is its own
    // inverse, bit for bit as the full inversion gives it, at a fraction of
    // the cost.
    static const Matrix4 identity;
    if (std::memcmp(used.M, identity.M, sizeof(used.M)) == 0)
        m_SublayerInverse = identity;
    else
        Inverse(used, m_SublayerInverse);

    // The parent's transform is swapped for the sublayer matrix so the flush and transform record
    // below carry it, and it is restored after the record.
    const Matrix4 saved = parent->m_Transform;
    parent->m_Transform = used;
    parent->m_TransformChanged = 1;
    // With ScaleAware set the transform is recorded even when it seems unchanged.
    parent->m_ForceTransformRecord = m_Settings.ScaleAware;

    const SublayerEntry* entry = parent->SublayerEntryOf(*this);
    if (!entry) {
        LibraryLogger::LogAssert("Trying to draw a sub-layer that wasn't registered!");
    } else {
        // For an inline child, the parent's clip is reset and flagged pending so it is emitted
        // again before the sublayer record.
        if (entry->Inline) {
            // The child's clips replaced the parent's where it was replayed.
            ClipState& clip = parent->m_Clip;
            clip.FlushedCount = 0;
            clip.Pending = 1;
            clip.ResetPending = 1;
            if (!IsDefaultScissor(clip.Scissor))
                clip.ScissorChanged = 1;
        }
        // Pending state and the swapped transform are recorded before the sublayer record so it
        // replays under them.
        parent->FlushPendingState(false);
        parent->RecordTransformIfChanged();

        DrawSublayerCommand record;
        record.PaintKind = entry->Desc.Kind;
        // The paint alpha goes through the parent's AlphaByte, so the parent's opacity state
        // applies to it.
        record.Alpha = parent->AlphaByte(entry->Desc.PaintColor.Alpha);
        record.PaintValue60 = entry->Desc.Extra;
        record.SublayerBufferId = static_cast<int32_t>(m_BufferId);
        for (uint64_t i = 0; i < entry->ShaderCount; ++i)
            record.ShaderReferences[i] = reinterpret_cast<uintptr_t>(entry->Shaders[i]);
        record.ShaderCount = entry->ShaderCount;
        // The record also carries the parent's transform from before the swap.
        std::memcpy(record.ParentTransform.Elements, saved.M, sizeof(saved.M));
        // The parent owns a copy: the child's name may change after this.
        if (m_CompositionName.Size() >= 2 && parent->m_NameCopies.Reserve(1)) {
            const size_t length = static_cast<size_t>(m_CompositionName.Size());
            // The copy gets a terminating zero byte and is owned by the parent through
            // m_NameCopies.
            auto* copy = static_cast<char*>(LibraryAllocate(length + 1, 1));
            if (copy) {
                std::memcpy(copy, m_CompositionName.Data(), length);
                copy[length] = '\0';
                parent->m_NameCopies.PushBack(copy);
                record.CompositionName = reinterpret_cast<uintptr_t>(copy);
            } else {
                LibraryLogger::LogError("Unable to copy a sublayer's composition name: out of memory!");
            }
        }
        record.DescriptionValue64 = entry->Desc.Option;
        record.CompositionId = m_CompositionId;
        std::memcpy(record.CompositionMatrix.Elements, m_CompositionMatrix.M, sizeof(m_CompositionMatrix.M));
        parent->Append(record);
        // AfterDraw runs on the parent with the paint kind of the sublayer's descriptor.
        parent->AfterDraw(entry->Desc.Kind, false);
    }
    // Restoring and flagging the transform makes the parent's next draw record its own transform
    // again.
    parent->m_Transform = saved;
    parent->m_TransformChanged = 1;
    return parent;
}

void CommandBufferImpl::DrawCommandBuffer(CommandBuffer* buffer)
{
    if (!buffer) {
        LibraryLogger::LogAssert("Cannot draw a null command buffer!");
        return;
    }
    // Nested as not owned: the caller keeps its buffer; nothing is recorded if the nested list
    // cannot grow.
    if (!AppendNested(static_cast<CommandBufferImpl*>(buffer), false))
        return;
    m_Overwrite = 0;
    m_SimpleSublayer = 0;
}

void CommandBufferImpl::SetComposition(int32_t id, const char* name, const Matrix4& matrix)
{
    m_CompositionId = id;
    // A null name is stored as an empty string; when Assign fails, the id and matrix are still
    // set.
    if (!m_CompositionName.Assign(name ? name : ""))
        LibraryLogger::LogError("Unable to store a composition name: out of memory!");
    m_CompositionMatrix = matrix;
    m_SimpleSublayer = 0;
}

void CommandBufferImpl::SetCompositionBounds(int32_t id, const Rect& bounds)
{
    m_CompositionId = id;
    m_CompositionBounds = bounds;
    // Any composition data marks the buffer as not a simple sublayer.
    m_HasCompositionBounds = 1;
    m_SimpleSublayer = 0;
}

void CommandBufferImpl::SetCompositionTransform(const Matrix4& matrix)
{
    m_CompositionTransform = matrix;
    // The matrix is always stored, but it is decomposed only when ScaleAware is set.
    if (!m_Settings.ScaleAware)
        return;
    // The parts of an earlier matrix must not rebuild this one.
    m_Composition2D = 0;
    m_Composition3D = 0;
    float scaleX;
    float scaleY;
    Affine2D affine;
    // A planar affine is tried first; the 3D path needs M[15] squared above 2.5e-5, i.e. |M[15]| >
    // 0.005, and a successful decomposition.
    if (To2DAffine(matrix, affine)) {
        m_CompositionParts2D = Decompose2D(affine);
        m_Composition2D = 1;
        m_Composition3D = 0;
        scaleX = m_CompositionParts2D.ScaleX;
        scaleY = m_CompositionParts2D.ScaleY;
    } else if (matrix.M[15] * matrix.M[15] > 2.5e-5f && Decompose(matrix, m_CompositionParts3D)) {
        m_Composition2D = 0;
        m_Composition3D = 1;
        scaleX = m_CompositionParts3D.Scale[0];
        scaleY = m_CompositionParts3D.Scale[1];
    } else {
        // Neither decomposition applies: both flags stay cleared and the earlier scale values and
        // set flag stay as they were.
        return;
    }
    // The larger absolute axis scale, kept within 0.001 and 6: sx 2, sy -3 give 3; sx 10 gives 6;
    // both 0 give 0.001.
    m_CompositionScale = std::min(std::max({ std::fabs(scaleX), std::fabs(scaleY), 0.001f }), 6.0f);
    float content = m_CompositionScale;
    // Content scale multiplies in the composition scale of every ancestor with a nesting depth
    // above zero: own 2 under a nested parent at 1.5 gives 3.
    for (const CommandBufferImpl* ancestor = m_Parent; ancestor; ancestor = ancestor->m_Parent) {
        if (ancestor->m_NestingDepth > 0)
            content *= ancestor->m_CompositionScale;
    }
    m_ContentScale = content;
    m_CompositionTransformSet = 1;
}

void* CommandBufferImpl::ReservedMethod(int32_t kind, void* data)
{
    // These kinds read from or write to data, so a null pointer is refused before the switch.
    const bool needsData = kind == 0 || kind == 6 || kind == 8 || kind == 9 || kind == 11 || kind == 12 || kind == 13;
    if (needsData && !data) {
        LibraryLogger::LogError("ReservedMethod needs data for this kind!");
        return nullptr;
    }
    switch (kind) {
    case 0: {
        Matrix4 matrix;
        std::memcpy(&matrix, data, sizeof(matrix));
        SetCompositionTransform(matrix);
        return nullptr;
    }
    case 1:
        // Returned pointers point into this buffer's own fields.
        return &m_CompositionTransform;
    case 2:
        LibraryLogger::LogAssert("SetSublayerCompositionId is no longer in use.");
        return nullptr;
    case 3:
        LibraryLogger::LogAssert("SetSublayerFinalCompositionMatrix is no longer in use.");
        return nullptr;
    case 4:
        LibraryLogger::LogAssert("SetSublayerVisualAABB is no longer in use.");
        return nullptr;
    case 5:
        return m_Parent;
    case 6:
        std::memcpy(&m_ContentScalePair, data, sizeof(m_ContentScalePair));
        return nullptr;
    case 7:
        return &m_ContentScalePair;
    case 8:
        // Stored bit for bit: the third word carries edge flags, not a depth.
        std::memcpy(&m_OriginRect, data, sizeof(m_OriginRect));
        return nullptr;
    case 9:
        m_SceneByte = *static_cast<const uint8_t*>(data);
        return nullptr;
    case 10:
        return &m_Settings.ScaleAware;
    case 11:
        std::memcpy(&m_TraceId, data, sizeof(m_TraceId));
        return nullptr;
    case 12: {
        Rect scissor;
        int32_t flags;
        std::memcpy(&scissor, data, sizeof(scissor));
        // The flags are read as an int32 directly after the rect, so data must hold sizeof(Rect)
        // plus four bytes.
        std::memcpy(&flags, static_cast<const uint8_t*>(data) + sizeof(scissor), sizeof(flags));
        // ScissorChanged is raised only if the rect differs beyond NearlyEqualRect or the flags
        // differ, yet a scissor record is appended every time.
        if (!NearlyEqualRect(scissor, m_Clip.Scissor) || flags != m_Clip.ScissorFlags)
            m_Clip.ScissorChanged = 1;
        m_Clip.Scissor = scissor;
        m_Clip.ScissorFlags = flags;
        m_Clip.LastEmittedScissor = scissor;
        ClipRectWithScissorsCommand record;
        record.Scissor = RecordedRect{ scissor.X, scissor.Y, scissor.Z, scissor.Width, scissor.Height };
        record.EdgeFlags = flags;
        Append(record);
        m_DuplicateCheck = 0;
        // Only a scissor other than the default stops the buffer counting as an overwrite.
        if (!IsDefaultScissor(scissor))
            m_Overwrite = 0;
        return nullptr;
    }
    case 13:
        // Writes the default scissor into the caller's buffer, which must be large enough for it.
        std::memcpy(data, &DefaultScissor, sizeof(DefaultScissor));
        return nullptr;
    default:
        LibraryLogger::LogError("Illegal usage of ReservedMethod API!");
        return nullptr;
    }
}

} // namespace mirzel
