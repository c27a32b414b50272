#pragma once

#include "memory/MemorySources.h"

#include <mirzel/RefCounted.h>

#include <pyq/DynArrayVector.h>

#include <atomic>
#include <cstdint>

namespace mirzel {

enum class ShaderType : uint32_t {
    LinearGradient = 0,
    RadialGradient = 1,
    ConicGradient = 2,
    TwoPointGradient = 3,
    Gradient4 = 4,
    Gradient5 = 5,
    Texture = 6,
    Filter = 7,
    BlendMode = 8,
    CustomEffect = 9,
};

inline bool IsGradientShader(ShaderType type)
{
    return static_cast<uint32_t>(type) <= static_cast<uint32_t>(ShaderType::Gradient5);
}

// One step of a filter shader: a kind and twenty values whose meaning the
// kind fixes (kind 1 blur, 2 drop shadow, 0 colour matrix).
struct FilterStep {
    int32_t Kind = 0;
    float Values[20] = {};
};
static_assert(sizeof(FilterStep) == 84);

// A paint object as recording sees it: its type, its reference count, the
// value a texture shader answers shader fills with, and a filter's steps.
// Made through the library allocator; the Release that drops the last
// reference frees it. Counts change atomically.
class Shader : public IRefCounted {
public:
    // One reference; null when memory runs out.
    static Shader* Create(ShaderType type);

    void AddRef() override;
    uint32_t Release() override;
    uint32_t ReferenceCount() const { return m_ReferenceCount.load(std::memory_order_acquire); }

    ShaderType Type() const { return m_Type; }
    // What a texture shader's FillRect answers; 1 for the other types.
    int32_t OwnValue() const { return m_OwnValue; }
    void SetOwnValue(int32_t value) { m_OwnValue = value; }

    const FilterStep* FilterSteps() const { return m_FilterSteps.Data(); }
    uint32_t FilterStepCount() const { return m_FilterSteps.Size(); }
    // False when memory runs out.
    bool AddFilterStep(const FilterStep& step) { return m_FilterSteps.PushBack(step); }

    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

private:
    template <class T, class... Args> friend T* LibraryNew(Args&&... args);
    template <class T> friend void LibraryDelete(T* object);

    explicit Shader(ShaderType type)
        : m_Type(type)
    {
    }
    ~Shader() override = default;

    std::atomic<uint32_t> m_ReferenceCount{ 1 };
    ShaderType m_Type;
    int32_t m_OwnValue = 1;
    pyq::dyn_array_vector<FilterStep, LibraryMemory> m_FilterSteps;
};

} // namespace mirzel
