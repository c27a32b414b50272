/*
 * Builds the view list of one back-end submission from buffers it only borrows. When a
 * texture-state map is given, AddBuffer first reconciles each buffer: a transitions buffer moves
 * every texture the buffer touches from its tracked state into the state the buffer starts with.
 * The map then holds each texture's last state, and AddResources erases textures that are
 * destroyed. Each later buffer, in this submission or the next, therefore starts from the right
 * state.
 */
#include "scene/FrameViews.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

namespace mirzel {

BackendBufferViewList::~BackendBufferViewList()
{
    for (BackendBuffer* buffer : m_Transitions)
        LibraryDelete(buffer);
}

// With a map and 4 buffers, this reserves 8 view slots and 4 transition slots; without a map it
// reserves 4 view slots and no transition slots.
bool BackendBufferViewList::Reserve(uint32_t buffers)
{
    // A reconciled buffer may be preceded by its transitions.
    const uint32_t views = m_TextureStates ? 2 * buffers : buffers;
    return m_Views.Reserve(views) && (!m_TextureStates || m_Transitions.Reserve(buffers));
}

bool BackendBufferViewList::Reconcile(const BackendBuffer& buffer)
{
    if (buffer.FirstStates().Empty())
        return true;
    BackendBuffer* transitions = LibraryNew<BackendBuffer>(uint64_t(16) * buffer.FirstStates().Size(), 4);
    if (!transitions || !m_Transitions.PushBack(transitions)) {
        LibraryDelete(transitions);
        return !Logging::LibraryLogger::LogAllocationFailure();
    }
    for (const auto& node : buffer.FirstStates()) {
        TextureState* known = m_TextureStates->Find(node.Key);
        // A texture the map has never seen is taken to be a shader resource, so no transition is
        // emitted if the buffer also starts it there.
        const TextureState current = known ? *known : TextureState::ShaderResource;
        if (current != node.Value)
            transitions->TransitionTexture(node.Key, current, node.Value);
        if (known)
            *known = node.Value;
        else
            m_TextureStates->TryEmplace(node.Key, node.Value);
    }
    // Last states overwrite the first states just stored, so after this buffer the map holds where
    // the buffer leaves each texture.
    for (const auto& node : buffer.LastStates()) {
        if (TextureState* known = m_TextureStates->Find(node.Key))
            *known = node.Value;
        else
            m_TextureStates->TryEmplace(node.Key, node.Value);
    }
    // A transitions buffer with no commands stays in m_Transitions so the destructor deletes it,
    // but it is never submitted.
    if (transitions->CommandCount() && !m_Views.PushBack(transitions->View()))
        return !Logging::LibraryLogger::LogAllocationFailure();
    return true;
}

bool BackendBufferViewList::AddBuffer(const BackendBuffer& buffer, FrameStatistics* statistics)
{
    if (buffer.CommandCount() == 0)
        return true;
    if (m_TextureStates && !Reconcile(buffer))
        return false;
    if (!m_Views.PushBack(buffer.View()))
        return !Logging::LibraryLogger::LogAllocationFailure();
    if (statistics) {
        statistics->BackendCommands += buffer.CommandCount();
        statistics->DrawCalls += buffer.DrawCount();
        statistics->TargetBindsWithClear += buffer.ClearCount();
        statistics->TargetBinds += buffer.RenderTargetCount();
    }
    return true;
}

bool BackendBufferViewList::AddResources(const BackendResourceBuffer& buffer)
{
    if (buffer.CommandCount() == 0)
        return true;
    // Erasing comes before the view is added, so a later buffer that reuses a destroyed id starts
    // from the default shader-resource state.
    if (m_TextureStates) {
        for (uint32_t i = 0; i < buffer.DestroyedTextureCount(); ++i)
            m_TextureStates->Erase(buffer.DestroyedTextures()[i]);
    }
    if (!m_Views.PushBack(buffer.View()))
        return !Logging::LibraryLogger::LogAllocationFailure();
    return true;
}

} // namespace mirzel
