#pragma once

#include <mirzel/Path.h>

#include <atomic>
#include <cstdint>

namespace mirzel {

class SharedPathData;

// The library's path: a reference count, the shared geometry and a cached
// hash. Changes copy the geometry first when anybody else holds it.
class PathImpl final : public Path {
public:
    PathImpl() = default;
    ~PathImpl() override;
    PathImpl(const PathImpl&) = delete;
    PathImpl& operator=(const PathImpl&) = delete;

    void AddRef() override;
    uint32_t Release() override;
    Path* Clone() override;
    void MoveTo(Vec2 point) override;
    void LineTo(Vec2 point) override;
    void CubicTo(Vec2 control1, Vec2 control2, Vec2 end) override;
    void QuadTo(Vec2 control, Vec2 end) override;
    void ArcTo(Vec2 point1, Vec2 point2, float radius) override;
    void Arc(Vec2 center, float radius, float startAngle, float endAngle, bool anticlockwise) override;
    void Ellipse(Vec2 center, Vec2 radii) override;
    void Close() override;
    void Translate(Vec2 offset) override;
    void Transform(const Matrix4& matrix) override;
    void Rect(const mirzel::Rect& rect) override;
    Vec2 GetCurrentPoint() override;
    uint32_t GetPointCount() override;
    mirzel::Rect GetBounds() override;
    bool IsValid() override;
    bool IsEqual(const Path* other) override;
    uint64_t GetHash() override;
    PathCommandIterator* CreateIterator() override;
    void SetDataFlag(uint8_t flag) override;

    // The geometry with one more reference, which the caller releases: what a
    // command buffer keeps of a path it records. Creates empty data for a path
    // that has none; null when memory runs out.
    SharedPathData* AcquireData();
    // Null until the path first needs data.
    const SharedPathData* Data() const { return m_Data; }

private:
    // The data, created empty when the path has none; null when memory runs
    // out.
    SharedPathData* DataOnDemand();
    // The data made this path's own, with room for `bytes` more command bytes,
    // and the hash marked stale. Null (logged, nothing changed) when memory
    // runs out.
    SharedPathData* DataForChange(uint32_t bytes);

    std::atomic<int32_t> m_ReferenceCount{1};
    SharedPathData* m_Data = nullptr;
    uint64_t m_Hash = 0;
    uint8_t m_HashDirty = 1;
    uint8_t m_DataFlag = 0;
};

} // namespace mirzel
