#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace velmor::standin {

class ViewImpl;

// The views alive now, by id, for the test controls that act on a view.
class LiveViews {
public:
    static LiveViews& Get();

    void Add(uint32_t id, ViewImpl* view);
    void Remove(uint32_t id);
    // Null when no view of that id is alive.
    ViewImpl* Find(uint32_t id);

private:
    std::mutex m_Mutex;
    std::map<uint32_t, ViewImpl*> m_Views;
};

} // namespace velmor::standin
