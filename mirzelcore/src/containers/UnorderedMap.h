#pragma once

#include "logging/LibraryLogger.h"
#include "memory/MemorySources.h"

#include <pyq/MemorySource.h>

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/detail/prime_fmod.hpp>
#include <boost/version.hpp>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

// The build asks for the same version.
static_assert(BOOST_VERSION >= 108100, "the bucket sizes come from Boost.Unordered's prime table of 1.81");

namespace mirzel {

// Bucket counts and bucket positions of Boost.Unordered's closed-addressing
// tables (primes with a fast modulo).
using UnorderedMapPrimes = boost::unordered::detail::prime_fmod_size<>;

// The bucket count for `size` elements at the maximum load factor 1.0:
// ceil(size / 1.0), rounded up to the next prime of Boost's table; 0 for 0.
inline size_t UnorderedMapMinBucketsForSize(size_t size)
{
    return size == 0 ? 0 : UnorderedMapPrimes::size(UnorderedMapPrimes::size_index(size));
}

// A hash map in Boost.Unordered's grouped-bucket layout: nodes in singly
// linked bucket chains, a prime number of buckets, and per group of 64
// buckets an occupancy bit mask that iteration scans with trailing-zero
// counts. Maximum load factor 1.0. Nodes and arrays come from `Source`.
//
// Built here rather than on boost::unordered_map because the library reports
// allocation failure without exceptions (TryEmplace gives null and the map is
// unchanged) and works on the arrays directly (free them apart from the
// nodes, or forget a scratch map's without walking it).
//
// A map in scratch memory (a source that never frees) may outlive the scope
// whose arena holds its nodes; its destructor therefore never walks them, and
// its keys and values must need no destruction.
//
// Not thread-safe: the owner serialises access.
template <class K, class V, pyq::MemorySource Source, class Hash = boost::hash<K>, class Equal = std::equal_to<K>>
class UnorderedMap {
    static_assert(Source::FreesMemory || (std::is_trivially_destructible_v<K> && std::is_trivially_destructible_v<V>),
                  "a map in scratch memory is forgotten, not destroyed: its elements must need no destruction");

public:
    struct Node {
        Node* Next;
        K Key;
        V Value;
    };

    // Iterators of a const map give const nodes.
    template <bool Const>
    class BasicIterator {
        using NodeRef = std::conditional_t<Const, const Node&, Node&>;
        using NodePtr = std::conditional_t<Const, const Node*, Node*>;

    public:
        NodeRef operator*() const { return *m_Node; }
        NodePtr operator->() const { return m_Node; }
        bool operator==(const BasicIterator& other) const { return m_Node == other.m_Node; }
        BasicIterator& operator++()
        {
            if (m_Node->Next) {
                m_Node = m_Node->Next;
            } else {
                m_Bucket = m_Map->NextOccupied(m_Bucket + 1);
                m_Node = m_Bucket < m_Map->m_BucketCount ? m_Map->m_Buckets[m_Bucket] : nullptr;
            }
            return *this;
        }

    private:
        friend class UnorderedMap;
        BasicIterator(const UnorderedMap* map, size_t bucket, Node* node) : m_Map(map), m_Bucket(bucket), m_Node(node)
        {
        }

        const UnorderedMap* m_Map;
        size_t m_Bucket;
        Node* m_Node;
    };

    using Iterator = BasicIterator<false>;
    using ConstIterator = BasicIterator<true>;

    UnorderedMap() = default;
    // Destroys and frees the elements and arrays; a map in scratch memory only
    // forgets them (as UnorderedMapDropBuckets), since its scope may be over.
    ~UnorderedMap() { Dispose(); }

    // Takes over the arrays and the size; the source is left empty.
    UnorderedMap(UnorderedMap&& other) noexcept { TakeFrom(other); }
    UnorderedMap& operator=(UnorderedMap&& other) noexcept
    {
        if (this != &other) {
            Dispose();
            TakeFrom(other);
        }
        return *this;
    }
    UnorderedMap(const UnorderedMap&) = delete;
    UnorderedMap& operator=(const UnorderedMap&) = delete;
    // Exchanges the arrays and the size field by field, without the three
    // moves of std::swap.
    void Swap(UnorderedMap& other) noexcept
    {
        std::swap(m_Buckets, other.m_Buckets);
        std::swap(m_Groups, other.m_Groups);
        std::swap(m_BucketCount, other.m_BucketCount);
        std::swap(m_SizeIndex, other.m_SizeIndex);
        std::swap(m_Size, other.m_Size);
        std::swap(m_Spares, other.m_Spares);
        std::swap(m_SpareCount, other.m_SpareCount);
        std::swap(m_KeepErased, other.m_KeepErased);
    }

    // Erased nodes are kept (up to the bucket count, that is about the
    // largest size the map had) and serve later insertions, so that a map
    // whose keys come and go every frame stops allocating once warm.
    void KeepErasedNodes()
    {
        static_assert(Source::FreesMemory, "a map in scratch memory never frees its nodes");
        m_KeepErased = true;
    }
    size_t SpareNodeCount() const { return m_SpareCount; }

    size_t Size() const { return m_Size; }
    bool Empty() const { return m_Size == 0; }
    size_t BucketCount() const { return m_BucketCount; }

    V* Find(const K& key)
    {
        Node* node = FindNode(key);
        return node ? &node->Value : nullptr;
    }
    const V* Find(const K& key) const
    {
        const Node* node = FindNode(key);
        return node ? &node->Value : nullptr;
    }

    // The value of `key`, inserted (constructed from `args`) when absent;
    // `second` tells whether it was inserted. The map grows to the next prime
    // bucket count when the new size exceeds the bucket count. {null, false}
    // when memory for the node (or for the first arrays) cannot be had; the
    // map is then unchanged.
    template <class... Args>
    std::pair<V*, bool> TryEmplace(const K& key, Args&&... args)
    {
        if (V* found = Find(key))
            return {found, false};
        void* memory = TakeNodeMemory();
        if (!memory)
            return {nullptr, false};
        // Without larger arrays the map goes on above its load limit.
        if (m_Size + 1 > m_BucketCount && !Rehash(UnorderedMapMinBucketsForSize(m_Size + 1)) && m_BucketCount == 0) {
            GiveNodeMemory(memory);
            return {nullptr, false};
        }
        const size_t bucket = Position(key);
        Node* node = ::new (memory) Node{m_Buckets[bucket], key, V(std::forward<Args>(args)...)};
        m_Buckets[bucket] = node;
        m_Groups[bucket / GroupSize] |= uint64_t(1) << (bucket % GroupSize);
        ++m_Size;
        return {&node->Value, true};
    }

    bool Erase(const K& key)
    {
        if (m_BucketCount == 0)
            return false;
        const size_t bucket = Position(key);
        for (Node** link = &m_Buckets[bucket]; *link; link = &(*link)->Next) {
            if (Equal()((*link)->Key, key)) {
                Unlink(bucket, link);
                return true;
            }
        }
        return false;
    }

    // Erases the element at `position`; returns the iterator of the next one.
    Iterator Erase(Iterator position)
    {
        Iterator next = position;
        ++next;
        Node** link = &m_Buckets[position.m_Bucket];
        while (*link != position.m_Node)
            link = &(*link)->Next;
        Unlink(position.m_Bucket, link);
        return next;
    }

    Iterator begin() { return Begin<false>(); }
    Iterator end() { return Iterator(this, m_BucketCount, nullptr); }
    ConstIterator begin() const { return Begin<true>(); }
    ConstIterator end() const { return ConstIterator(this, m_BucketCount, nullptr); }

    // Destroys every element; the arrays stay.
    void Clear()
    {
        DestroyNodes();
        if (m_BucketCount) {
            std::memset(static_cast<void*>(m_Buckets), 0, m_BucketCount * sizeof(Node*));
            std::memset(m_Groups, 0, GroupCount(m_BucketCount) * sizeof(uint64_t));
        }
    }

    // Destroys and frees every node, then frees the bucket and group arrays.
    friend void UnorderedMapDestroyAll(UnorderedMap& map) { map.DestroyAll(); }

    // Frees the bucket and group arrays of a map whose elements are gone; a
    // map that still holds some is reported and destroyed whole.
    friend void UnorderedMapFreeBuckets(UnorderedMap& map)
    {
        if (map.m_Size != 0)
            Logging::LibraryLogger::LogAssertValue("Freeing the buckets of a map that holds elements:", map.m_Size);
        map.DestroyAll();
    }

    // Forgets the nodes and arrays of a map in scratch memory without walking
    // or freeing them: the arena releases the memory.
    friend void UnorderedMapDropBuckets(UnorderedMap& map)
    {
        static_assert(!Source::FreesMemory, "only a map in scratch memory can drop its arrays");
        static_assert(std::is_trivially_destructible_v<K> && std::is_trivially_destructible_v<V>,
                      "dropped elements are not destroyed");
        map.Forget();
    }

private:
    static constexpr size_t GroupSize = 64;
    static size_t GroupCount(size_t buckets) { return (buckets + GroupSize - 1) / GroupSize; }

    // What a spare node's memory holds while it waits.
    struct SpareNode {
        SpareNode* Next;
    };
    static_assert(sizeof(Node) >= sizeof(SpareNode));

    void* TakeNodeMemory()
    {
        if (!m_Spares)
            return Source::Allocate(sizeof(Node), alignof(Node));
        SpareNode* spare = m_Spares;
        m_Spares = spare->Next;
        --m_SpareCount;
        return spare;
    }

    void GiveNodeMemory(void* memory)
    {
        if (!m_KeepErased || m_SpareCount >= m_BucketCount) {
            pyq::ReleaseBlock<Source>(memory, alignof(Node));
            return;
        }
        m_Spares = ::new (memory) SpareNode{m_Spares};
        ++m_SpareCount;
    }

    void FreeSpares()
    {
        while (m_Spares) {
            SpareNode* next = m_Spares->Next;
            pyq::ReleaseBlock<Source>(m_Spares, alignof(Node));
            m_Spares = next;
        }
        m_SpareCount = 0;
    }

    template <bool Const>
    BasicIterator<Const> Begin() const
    {
        const size_t bucket = m_Size ? NextOccupied(0) : m_BucketCount;
        return BasicIterator<Const>(this, bucket, bucket < m_BucketCount ? m_Buckets[bucket] : nullptr);
    }

    size_t Position(const K& key) const { return UnorderedMapPrimes::position(Hash()(key), m_SizeIndex); }

    Node* FindNode(const K& key) const
    {
        if (m_BucketCount == 0)
            return nullptr;
        for (Node* node = m_Buckets[Position(key)]; node; node = node->Next) {
            if (Equal()(node->Key, key))
                return node;
        }
        return nullptr;
    }

    size_t NextOccupied(size_t bucket) const
    {
        size_t group = bucket / GroupSize;
        const size_t groups = GroupCount(m_BucketCount);
        if (group >= groups)
            return m_BucketCount;
        uint64_t mask = m_Groups[group] & (~uint64_t(0) << (bucket % GroupSize));
        while (mask == 0) {
            if (++group == groups)
                return m_BucketCount;
            mask = m_Groups[group];
        }
        return group * GroupSize + size_t(std::countr_zero(mask));
    }

    void Unlink(size_t bucket, Node** link)
    {
        Node* node = *link;
        *link = node->Next;
        if (!m_Buckets[bucket])
            m_Groups[bucket / GroupSize] &= ~(uint64_t(1) << (bucket % GroupSize));
        node->~Node();
        GiveNodeMemory(node);
        --m_Size;
    }

    // Moves every node into arrays for `buckets` (rounded to Boost's primes).
    // False when the arrays cannot be had; the map is then unchanged.
    bool Rehash(size_t buckets)
    {
        const size_t sizeIndex = UnorderedMapPrimes::size_index(buckets);
        const size_t count = UnorderedMapPrimes::size(sizeIndex);
        auto** newBuckets = static_cast<Node**>(Source::Allocate(count * sizeof(Node*), alignof(Node*)));
        auto* newGroups =
            newBuckets ? static_cast<uint64_t*>(Source::Allocate(GroupCount(count) * sizeof(uint64_t), 8)) : nullptr;
        if (!newGroups) {
            pyq::ReleaseBlock<Source>(newBuckets, alignof(Node*));
            return false;
        }
        std::memset(static_cast<void*>(newBuckets), 0, count * sizeof(Node*));
        std::memset(newGroups, 0, GroupCount(count) * sizeof(uint64_t));
        for (size_t bucket = m_Size ? NextOccupied(0) : m_BucketCount; bucket < m_BucketCount;
             bucket = NextOccupied(bucket + 1)) {
            for (Node* node = m_Buckets[bucket]; node;) {
                Node* next = node->Next;
                const size_t target = UnorderedMapPrimes::position(Hash()(node->Key), sizeIndex);
                node->Next = newBuckets[target];
                newBuckets[target] = node;
                newGroups[target / GroupSize] |= uint64_t(1) << (target % GroupSize);
                node = next;
            }
        }
        ReleaseArrays();
        m_Buckets = newBuckets;
        m_Groups = newGroups;
        m_BucketCount = count;
        m_SizeIndex = sizeIndex;
        return true;
    }

    void DestroyNodes()
    {
        for (size_t bucket = m_Size ? NextOccupied(0) : m_BucketCount; bucket < m_BucketCount;
             bucket = NextOccupied(bucket + 1)) {
            for (Node* node = m_Buckets[bucket]; node;) {
                Node* next = node->Next;
                node->~Node();
                GiveNodeMemory(node);
                node = next;
            }
        }
        m_Size = 0;
    }

    void ReleaseArrays()
    {
        if (m_BucketCount == 0)
            return;
        pyq::ReleaseBlock<Source>(m_Buckets, alignof(Node*));
        pyq::ReleaseBlock<Source>(m_Groups, 8);
    }

    void DestroyAll()
    {
        DestroyNodes();
        FreeSpares();
        ReleaseArrays();
        Forget();
    }

    void Dispose()
    {
        if constexpr (Source::FreesMemory)
            DestroyAll();
        else
            Forget();
    }

    void Forget()
    {
        m_Buckets = nullptr;
        m_Groups = nullptr;
        m_BucketCount = 0;
        m_SizeIndex = 0;
        m_Size = 0;
    }

    void TakeFrom(UnorderedMap& other)
    {
        m_Buckets = other.m_Buckets;
        m_Groups = other.m_Groups;
        m_BucketCount = other.m_BucketCount;
        m_SizeIndex = other.m_SizeIndex;
        m_Size = other.m_Size;
        m_Spares = std::exchange(other.m_Spares, nullptr);
        m_SpareCount = std::exchange(other.m_SpareCount, 0);
        m_KeepErased = other.m_KeepErased;
        other.Forget();
    }

    Node** m_Buckets = nullptr;
    uint64_t* m_Groups = nullptr;
    size_t m_BucketCount = 0;
    size_t m_SizeIndex = 0;
    size_t m_Size = 0;
    SpareNode* m_Spares = nullptr;
    size_t m_SpareCount = 0;
    bool m_KeepErased = false;
};

// The per-kind maps keyed by 32-bit ids (textures, images, paths, ...).
template <class V, pyq::MemorySource Source = LibraryMemory>
using IdHashMap = UnorderedMap<uint32_t, V, Source>;

} // namespace mirzel
