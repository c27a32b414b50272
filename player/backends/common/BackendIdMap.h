#pragma once

#include "common/BackendAllocator.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

namespace mirzel {

// A back end's table from resource id to record. Frames create and destroy
// resources (path buffers, scratch targets) all the time: an erased entry's
// node is kept and serves the next insertion, so a steady frame takes no
// memory for its tables.
template <typename Value> class BackendIdMap {
    using Map = std::unordered_map<uint32_t, Value, std::hash<uint32_t>, std::equal_to<uint32_t>,
                                   BackendStlAllocator<std::pair<const uint32_t, Value>>>;

public:
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;
    using value_type = typename Map::value_type;

    iterator begin() { return m_Map.begin(); }
    iterator end() { return m_Map.end(); }
    const_iterator begin() const { return m_Map.begin(); }
    const_iterator end() const { return m_Map.end(); }
    iterator find(uint32_t id) { return m_Map.find(id); }
    const_iterator find(uint32_t id) const { return m_Map.find(id); }
    size_t size() const { return m_Map.size(); }
    bool empty() const { return m_Map.empty(); }
    size_t count(uint32_t id) const { return m_Map.count(id); }
    void max_load_factor(float factor) { m_Map.max_load_factor(factor); }
    void rehash(size_t buckets) { m_Map.rehash(buckets); }
    void reserve(size_t count) { m_Map.reserve(count); }

    // Drops the entries and the kept nodes.
    void clear()
    {
        m_Map.clear();
        m_Spare.clear();
    }

    template <typename... Args> std::pair<iterator, bool> try_emplace(uint32_t id, Args&&... args)
    {
        const iterator found = m_Map.find(id);
        if (found != m_Map.end())
            return {found, false};
        if (m_Spare.empty())
            return m_Map.try_emplace(id, std::forward<Args>(args)...);
        Node node = std::move(m_Spare.back());
        m_Spare.pop_back();
        node.key() = id;
        node.mapped() = Value(std::forward<Args>(args)...);
        return {m_Map.insert(std::move(node)).position, true};
    }

    std::pair<iterator, bool> insert(const value_type& entry) { return try_emplace(entry.first, entry.second); }
    std::pair<iterator, bool> emplace(uint32_t id, const Value& value) { return try_emplace(id, value); }

    Value& operator[](uint32_t id) { return try_emplace(id).first->second; }

    iterator erase(iterator position)
    {
        iterator next = std::next(position);
        Keep(m_Map.extract(position));
        return next;
    }

    size_t erase(uint32_t id)
    {
        const iterator found = m_Map.find(id);
        if (found == m_Map.end())
            return 0;
        erase(found);
        return 1;
    }

private:
    using Node = typename Map::node_type;

    void Keep(Node&& node)
    {
        // The value goes now (it may hold references); the node stays.
        node.mapped() = Value();
        m_Spare.push_back(std::move(node));
    }

    Map m_Map;
    BackendVector<Node> m_Spare;
};

} // namespace mirzel
