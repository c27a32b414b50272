#pragma once

#include "memory/LibraryAllocation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace mirzel {

// Keeps released objects for reuse, sorted by size, within a byte and a
// count budget (both 0 at creation: nothing is pooled until the host sets a
// budget). The element type provides, found by argument-dependent lookup:
//   uint64_t PooledBytes(const T&)   bytes the object holds while pooled
//   void DestroyPooled(T*)           destroys and frees an object
// The byte figure counts exactly the objects inside the pool: an object's
// bytes are added when it enters and removed when it leaves.
template <class T>
class ObjectPool {
public:
    // With `locks` false the pool takes no lock (single-threaded use).
    explicit ObjectPool(bool locks)
        : m_Locks(locks)
    {
    }

    ~ObjectPool()
    {
        ClearLocked();
        LibraryFree(m_Objects, alignof(T*));
    }

    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    struct Lookup {
        T* Reused;      // a pooled object to reinitialise, or null
        bool Poolable;  // a new object may belong to the pool
    };

    // The first pooled object at least `bytes` large is taken out, or the
    // largest when all are smaller. Taking an object out only lowers what the
    // pool holds, so a full pool serves requests too (were reuse gated by the
    // budget, a pool at its maximum count would never hand out its objects).
    // Without a pooled object, Poolable says whether the budget has room for a
    // new object of `bytes` to join the pool later.
    Lookup Obtain(uint64_t bytes)
    {
        Guard guard(*this);
        if (m_Count == 0)
            return Lookup{nullptr, HasRoomFor(bytes)};
        T** const end = m_Objects + m_Count;
        T** found = std::partition_point(m_Objects, end, [bytes](T* o) { return PooledBytes(*o) < bytes; });
        if (found == end)
            --found;
        T* object = *found;
        std::memmove(found, found + 1, static_cast<size_t>(end - found - 1) * sizeof(T*));
        --m_Count;
        m_CurrentBytes -= PooledBytes(*object);
        return Lookup{object, true};
    }

    // Takes an object back into the pool, keeping the order by size. An object
    // the budget has no room for, or that the pool's array cannot hold, is
    // destroyed instead: the pool never holds more than its budget.
    void Release(T* object)
    {
        Guard guard(*this);
        const uint64_t bytes = PooledBytes(*object);
        if (!HasRoomFor(bytes) || (m_Count == m_Capacity && !Grow())) {
            DestroyPooled(object);
            return;
        }
        T** const end = m_Objects + m_Count;
        T** at = std::partition_point(m_Objects, end, [bytes](T* o) { return PooledBytes(*o) <= bytes; });
        std::memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof(T*));
        *at = object;
        ++m_Count;
        m_CurrentBytes += bytes;
    }

    // Destroys the largest objects while the pool is over either budget.
    void Trim()
    {
        Guard guard(*this);
        TrimLocked();
    }

    // Destroys every pooled object; the array keeps its capacity.
    void Clear()
    {
        Guard guard(*this);
        ClearLocked();
    }

    void SetMaximumBytes(uint64_t maximum)
    {
        Guard guard(*this);
        m_MaximumBytes = maximum;
        TrimLocked();
    }

    void SetMaximumCount(uint32_t maximum)
    {
        Guard guard(*this);
        m_MaximumCount = maximum;
        TrimLocked();
    }

    void GetBytes(uint64_t& bytes, uint64_t& maximum)
    {
        Guard guard(*this);
        bytes = m_CurrentBytes;
        maximum = m_MaximumBytes;
    }

    void GetCount(uint32_t& count, uint32_t& maximum)
    {
        Guard guard(*this);
        count = m_Count;
        maximum = m_MaximumCount;
    }

    bool Locks() const { return m_Locks; }

private:
    class Guard {
    public:
        explicit Guard(ObjectPool& pool)
            : m_Lock(pool.m_Mutex, std::defer_lock)
        {
            if (pool.m_Locks)
                m_Lock.lock();
        }

    private:
        std::unique_lock<std::mutex> m_Lock;
    };

    // Room for one more object of `bytes`: the count and the bytes stay below
    // their maxima (written so that a huge request cannot overflow).
    bool HasRoomFor(uint64_t bytes) const
    {
        return m_Count < m_MaximumCount && m_CurrentBytes < m_MaximumBytes && bytes < m_MaximumBytes - m_CurrentBytes;
    }

    bool Grow()
    {
        const uint32_t capacity = m_Capacity ? m_Capacity * 2 : 8;
        auto* grown = static_cast<T**>(LibraryAllocate(capacity * sizeof(T*), alignof(T*)));
        if (!grown)
            return false;
        if (m_Count)
            std::memcpy(grown, m_Objects, m_Count * sizeof(T*));
        LibraryFree(m_Objects, alignof(T*));
        m_Objects = grown;
        m_Capacity = capacity;
        return true;
    }

    void TrimLocked()
    {
        while (m_Count > 0 && (m_Count > m_MaximumCount || m_CurrentBytes > m_MaximumBytes)) {
            T* largest = m_Objects[--m_Count];
            m_CurrentBytes -= PooledBytes(*largest);
            DestroyPooled(largest);
        }
    }

    void ClearLocked()
    {
        for (uint32_t i = 0; i < m_Count; ++i)
            DestroyPooled(m_Objects[i]);
        m_Count = 0;
        m_CurrentBytes = 0;
    }

    std::mutex m_Mutex;
    const bool m_Locks;
    T** m_Objects = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
    uint64_t m_MaximumBytes = 0;
    uint32_t m_MaximumCount = 0;
    uint64_t m_CurrentBytes = 0;
};

} // namespace mirzel
