#pragma once

#include <pyq/Capacity.h>
#include <pyq/MemorySource.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace pyq {

// An array with room for N elements inside the object: N elements of inline
// storage (which hold the block pointer once the elements have moved out),
// then u32 size and u32 capacity. The capacity is N while the elements are
// inline; beyond N they live in a block from `Source`, growing to
// max(ceil(capacity * 1.5), capacity + needed).
//
// Operations that allocate report failure (false) and leave the array as it
// was. Not thread-safe: one thread at a time per instance.
template <class T, uint32_t N, MemorySource Source>
class InlineVector {
    static_assert(N > 0, "an inline vector holds at least one element inline");
    // Growth and moves between inline storage and a block move the elements;
    // a move that threw would leave them split with no way to report it.
    static_assert(std::is_nothrow_move_constructible_v<T>, "elements must move without throwing");

public:
    InlineVector() = default;
    ~InlineVector() { Deallocate(); }

    // Inline elements are moved one by one; a block is taken over. The source
    // is left empty and inline.
    InlineVector(InlineVector&& other) noexcept { TakeFrom(other); }

    InlineVector& operator=(InlineVector&& other) noexcept
    {
        if (this != &other) {
            Deallocate();
            TakeFrom(other);
        }
        return *this;
    }

    InlineVector(const InlineVector&) = delete;
    InlineVector& operator=(const InlineVector&) = delete;

    T* Data() { return IsInline() ? InlineData() : m_Block; }
    const T* Data() const { return IsInline() ? InlineData() : m_Block; }
    uint32_t Size() const { return m_Size; }
    uint32_t Capacity() const { return m_Capacity; }
    bool Empty() const { return m_Size == 0; }
    bool IsInline() const { return m_Capacity <= N; }
    T& operator[](uint32_t index) { return Data()[index]; }
    const T& operator[](uint32_t index) const { return Data()[index]; }
    T* begin() { return Data(); }
    T* end() { return Data() + m_Size; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + m_Size; }

    // Room for `capacity` elements in all (not beyond the size, unlike
    // dyn_array_vector::Reserve). N or less moves the elements back inline and
    // gives the block back, the only way the capacity shrinks; more than the
    // current capacity moves them into a block of exactly that many elements;
    // anything else changes nothing. A capacity below the size changes nothing.
    bool Reserve(uint32_t capacity)
    {
        if (capacity < m_Size)
            return true;
        const uint32_t target = capacity;
        if (target <= N) {
            if (!IsInline()) {
                T* block = m_Block;
                const uint32_t size = m_Size;
                std::uninitialized_move_n(block, size, InlineStorage());
                std::destroy_n(block, size);
                ReleaseBlock<Source>(block, alignof(T));
                m_Capacity = N;
            }
            return true;
        }
        if (target <= m_Capacity)
            return true;
        T* block = static_cast<T*>(Source::Allocate(size_t(target) * sizeof(T), alignof(T)));
        if (!block)
            return false;
        T* elements = Data();
        std::uninitialized_move_n(elements, m_Size, block);
        std::destroy_n(elements, m_Size);
        if (!IsInline())
            ReleaseBlock<Source>(m_Block, alignof(T));
        m_Block = block;
        m_Capacity = target;
        return true;
    }

    // Appends a copy (or the moved value). `value` may be an element of this
    // array: it is read from its new place when the array grows.
    bool PushBack(const T& value) { return Append(value); }
    bool PushBack(T&& value) { return Append(std::move(value)); }

    // Destroys the last element; the storage stays. The array must not be empty.
    void PopBack()
    {
        --m_Size;
        std::destroy_at(Data() + m_Size);
    }

    // Destroys the elements; the storage stays.
    void Clear()
    {
        std::destroy_n(Data(), m_Size);
        m_Size = 0;
    }

    // Destroys the elements and gives a block back: empty and inline again.
    void Deallocate()
    {
        Clear();
        if (!IsInline())
            ReleaseBlock<Source>(m_Block, alignof(T));
        m_Capacity = N;
    }

private:
    // The inline storage as a place to construct elements in; it may hold no
    // element (or the block pointer), so it is not laundered.
    T* InlineStorage() { return reinterpret_cast<T*>(m_Inline); }
    // The inline elements: laundered only when there is one to reach.
    T* InlineData() { return m_Size ? std::launder(InlineStorage()) : InlineStorage(); }
    const T* InlineData() const
    {
        const T* storage = reinterpret_cast<const T*>(m_Inline);
        return m_Size ? std::launder(storage) : storage;
    }

    template <class U>
    bool Append(U&& value)
    {
        if (m_Size < m_Capacity) {
            ::new (static_cast<void*>(Data() + m_Size)) T(std::forward<U>(value));
            ++m_Size;
            return true;
        }
        const T* elements = Data();
        const T* source = std::addressof(value);
        const bool inside =
            !std::less<const T*>()(source, elements) && std::less<const T*>()(source, elements + m_Size);
        const uint32_t index = inside ? uint32_t(source - elements) : 0;
        const uint32_t capacity = GrowCapacity(m_Capacity, 1);
        if (capacity == 0 || !Reserve(capacity))
            return false;
        T* grown = Data();
        if (inside)
            ::new (static_cast<void*>(grown + m_Size)) T(static_cast<U&&>(grown[index]));
        else
            ::new (static_cast<void*>(grown + m_Size)) T(std::forward<U>(value));
        ++m_Size;
        return true;
    }

    void TakeFrom(InlineVector& other)
    {
        if (other.IsInline()) {
            std::uninitialized_move_n(other.InlineData(), other.m_Size, InlineStorage());
            std::destroy_n(other.InlineData(), other.m_Size);
            m_Capacity = N;
        } else {
            m_Block = other.m_Block;
            m_Capacity = other.m_Capacity;
        }
        m_Size = other.m_Size;
        other.m_Size = 0;
        other.m_Capacity = N;
    }

    union {
        alignas(T) unsigned char m_Inline[N * sizeof(T)];
        T* m_Block;
    };
    uint32_t m_Size = 0;
    uint32_t m_Capacity = N;
};

template <class T, MemorySource Source>
using InlineVector1 = InlineVector<T, 1, Source>;
template <class T, MemorySource Source>
using InlineVector2 = InlineVector<T, 2, Source>;
template <class T, MemorySource Source>
using InlineVector4 = InlineVector<T, 4, Source>;
template <class T, MemorySource Source>
using InlineVector8 = InlineVector<T, 8, Source>;

} // namespace pyq
