#pragma once

#include <mirzel/Path.h>

#include <cstdint>

namespace mirzel {

class SharedPathData;

// Holds one reference on the data it walks, so the commands it reads stay as
// they were when it was created.
class PathCommandIteratorImpl final : public PathCommandIterator {
public:
    // `data` may be null: the iterator then has nothing to read.
    explicit PathCommandIteratorImpl(SharedPathData* data);
    ~PathCommandIteratorImpl() override;
    PathCommandIteratorImpl(const PathCommandIteratorImpl&) = delete;
    PathCommandIteratorImpl& operator=(const PathCommandIteratorImpl&) = delete;

    uint32_t Next(PathCommandPoints& out) override;
    void Destroy() override;

private:
    SharedPathData* m_Data;
    uint32_t m_CommandCount;
    uint32_t m_Index = 0;
    uint32_t m_Position = 0;
};

} // namespace mirzel
