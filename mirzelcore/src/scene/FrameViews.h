#pragma once

#include "backend/BackendBuffer.h"
#include "containers/UnorderedMap.h"
#include "memory/MemorySources.h"
#include "scene/FrameStatistics.h"
#include "stream/BackendResourceBuffer.h"

#include <mirzel/BackendTypes.h>

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// The views of one submission to the back end. Views borrow the buffers they
// describe, which must outlive the submission. The lists live in the
// thread's scope arena: the caller holds a scope and rewinds it after the
// list is gone. Render thread.
class BackendBufferViewList {
public:
    // `textureStates` is the library's texture id -> state map; with it,
    // each buffer is first reconciled: a small buffer of transitions into the
    // states the buffer starts with is submitted just before it.
    explicit BackendBufferViewList(IdHashMap<TextureState>* textureStates)
        : m_TextureStates(textureStates)
    {
    }
    ~BackendBufferViewList();
    BackendBufferViewList(const BackendBufferViewList&) = delete;
    BackendBufferViewList& operator=(const BackendBufferViewList&) = delete;

    // Room for `buffers` buffers (and their transition buffers) without
    // growing. False when memory runs out; the lists then grow as they fill.
    bool Reserve(uint32_t buffers);
    // A buffer with commands; its counts go to `statistics` when given.
    bool AddBuffer(const BackendBuffer& buffer, FrameStatistics* statistics);
    // A resource buffer with commands; the textures it destroys leave the
    // texture-state map first.
    bool AddResources(const BackendResourceBuffer& buffer);

    const BackendBufferView* Views() const { return m_Views.Data(); }
    uint32_t Count() const { return m_Views.Size(); }

private:
    bool Reconcile(const BackendBuffer& buffer);

    IdHashMap<TextureState>* m_TextureStates;
    pyq::dyn_array_vector<BackendBufferView, ScopeArenaMemory> m_Views;
    pyq::dyn_array_vector<BackendBuffer*, ScopeArenaMemory> m_Transitions;
};

} // namespace mirzel
