#pragma once

#include "memory/ThreadScratchArena.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace mirzel {

// A double-ended queue in the calling thread's scope arena: a map of block
// pointers (8 entries at first) and blocks of 512 bytes (64 elements of 8
// bytes). An empty deque owns nothing; its first use allocates the map and
// one block and starts at the middle map entry (index 3). Outgrown maps stay
// in the arena; nothing is freed.
//
// Operations that need memory without an open scratch scope, or when the
// arena fails, give a null iterator (Current == nullptr) and change nothing.
template <class T>
class ScratchDeque {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");
    static_assert(alignof(T) <= 8, "blocks come from the arena aligned to 8");

public:
    static constexpr ptrdiff_t BlockBytes = 512;
    static constexpr ptrdiff_t BlockElements = BlockBytes / ptrdiff_t(sizeof(T));
    static constexpr size_t InitialMapEntries = 8;
    static_assert(BlockElements > 0, "an element must fit in a block");

    // {current element, first and last element of its block, map entry}.
    struct Iterator {
        T* Current = nullptr;
        T* First = nullptr;
        T* Last = nullptr;
        T** Node = nullptr;

        T& operator*() const { return *Current; }
        bool operator==(const Iterator& other) const { return Current == other.Current; }
    };

    // Allocates the map and the first block and empties the deque.
    bool Initialize()
    {
        auto** map = static_cast<T**>(ThreadScratchArena::Allocate(InitialMapEntries * sizeof(T*), alignof(T*)));
        T* block = map ? AllocateBlock() : nullptr;
        if (!block)
            return false;
        std::memset(static_cast<void*>(map), 0, InitialMapEntries * sizeof(T*));
        m_Map = map;
        m_MapSize = InitialMapEntries;
        T** middle = m_Map + (InitialMapEntries - 1) / 2;
        *middle = block;
        SetNode(m_Begin, middle);
        m_Begin.Current = m_Begin.First;
        m_End = m_Begin;
        return true;
    }

    // Appends an unset element and returns its iterator.
    Iterator EmplaceBackSlot()
    {
        if (!m_Map && !Initialize())
            return {};
        if (m_End.Current != m_End.Last - 1) {
            Iterator slot = m_End;
            ++m_End.Current;
            return slot;
        }
        if (!ReserveMapAtBack())
            return {};
        T* block = AllocateBlock();
        if (!block)
            return {};
        m_End.Node[1] = block;
        Iterator slot = m_End;
        SetNode(m_End, m_End.Node + 1);
        m_End.Current = m_End.First;
        return slot;
    }

    // Inserts `value` before `position` and returns its iterator. The shorter
    // side moves: the elements before the position one place towards the
    // front when they are fewer than half of all, else the ones from the
    // position on one place towards the back.
    Iterator Insert(Iterator position, const T& value)
    {
        const T copy = value; // `value` may be an element that moves
        if (!m_Map) {
            if (!Initialize())
                return {};
            position = m_Begin;
        }
        const ptrdiff_t index = IteratorDistance(m_Begin, position);
        const ptrdiff_t size = IteratorDistance(m_Begin, m_End);
        if (index < size / 2) {
            if (!EmplaceFrontSlot())
                return {};
            for (ptrdiff_t i = 0; i < index; ++i)
                *IteratorAdvance(m_Begin, i) = *IteratorAdvance(m_Begin, i + 1);
        } else {
            if (!EmplaceBackSlot().Current)
                return {};
            for (ptrdiff_t i = size; i > index; --i)
                *IteratorAdvance(m_Begin, i) = *IteratorAdvance(m_Begin, i - 1);
        }
        Iterator inserted = IteratorAdvance(m_Begin, index);
        *inserted = copy;
        return inserted;
    }

    // The number of elements from `from` to `to` (negative when `to` comes
    // first): (map distance - 1) x elements per block plus the offsets.
    static ptrdiff_t IteratorDistance(const Iterator& from, const Iterator& to)
    {
        if (to.Node == from.Node)
            return to.Current - from.Current;
        return (to.Node - from.Node - 1) * BlockElements + (to.Current - to.First) + (from.Last - from.Current);
    }

    // `iterator` moved by `steps` elements in either direction; the result
    // must lie between the deque's begin and end.
    static Iterator IteratorAdvance(Iterator iterator, ptrdiff_t steps)
    {
        const ptrdiff_t offset = steps + (iterator.Current - iterator.First);
        if (offset >= 0 && offset < BlockElements) {
            iterator.Current += steps;
            return iterator;
        }
        const ptrdiff_t nodeOffset = offset > 0 ? offset / BlockElements : -((-offset - 1) / BlockElements) - 1;
        SetNode(iterator, iterator.Node + nodeOffset);
        iterator.Current = iterator.First + (offset - nodeOffset * BlockElements);
        return iterator;
    }

    Iterator Begin() const { return m_Begin; }
    Iterator End() const { return m_End; }
    size_t Size() const { return size_t(IteratorDistance(m_Begin, m_End)); }
    bool Empty() const { return m_Begin == m_End; }
    T& operator[](size_t index) { return *IteratorAdvance(m_Begin, ptrdiff_t(index)); }
    const T& operator[](size_t index) const { return *IteratorAdvance(m_Begin, ptrdiff_t(index)); }
    size_t MapSize() const { return m_MapSize; }

private:
    static T* AllocateBlock() { return static_cast<T*>(ThreadScratchArena::Allocate(BlockBytes, 8)); }

    static void SetNode(Iterator& iterator, T** node)
    {
        iterator.Node = node;
        iterator.First = *node;
        iterator.Last = iterator.First + BlockElements;
    }

    bool EmplaceFrontSlot()
    {
        if (m_Begin.Current != m_Begin.First) {
            --m_Begin.Current;
            return true;
        }
        if (m_Begin.Node == m_Map && !ReallocateMap(true))
            return false;
        T* block = AllocateBlock();
        if (!block)
            return false;
        m_Begin.Node[-1] = block;
        SetNode(m_Begin, m_Begin.Node - 1);
        m_Begin.Current = m_Begin.Last - 1;
        return true;
    }

    bool ReserveMapAtBack() { return m_End.Node + 1 != m_Map + m_MapSize || ReallocateMap(false); }

    // Makes room for one more block pointer at the front or the back: centres
    // the used entries when the map is at least twice as large as needed,
    // else moves them into a larger map.
    bool ReallocateMap(bool atFront)
    {
        const size_t oldNodes = size_t(m_End.Node - m_Begin.Node) + 1;
        const size_t newNodes = oldNodes + 1;
        T** start = nullptr;
        if (m_MapSize > 2 * newNodes) {
            start = m_Map + (m_MapSize - newNodes) / 2 + (atFront ? 1 : 0);
            std::memmove(static_cast<void*>(start), m_Begin.Node, oldNodes * sizeof(T*));
        } else {
            const size_t mapSize = m_MapSize + (m_MapSize > 1 ? m_MapSize : 1) + 2;
            auto** map = static_cast<T**>(ThreadScratchArena::Allocate(mapSize * sizeof(T*), alignof(T*)));
            if (!map)
                return false;
            std::memset(static_cast<void*>(map), 0, mapSize * sizeof(T*));
            start = map + (mapSize - newNodes) / 2 + (atFront ? 1 : 0);
            std::memcpy(static_cast<void*>(start), m_Begin.Node, oldNodes * sizeof(T*));
            m_Map = map;
            m_MapSize = mapSize;
        }
        T* const beginCurrent = m_Begin.Current;
        T* const endCurrent = m_End.Current;
        SetNode(m_Begin, start);
        SetNode(m_End, start + oldNodes - 1);
        m_Begin.Current = beginCurrent;
        m_End.Current = endCurrent;
        return true;
    }

    T** m_Map = nullptr;
    size_t m_MapSize = 0;
    Iterator m_Begin;
    Iterator m_End;
};

} // namespace mirzel
