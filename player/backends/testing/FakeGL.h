#pragma once

#include "gl/GLFunctions.h"
#include "gl/GLLoader.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace mirzel::testing {

// Formats one GL call the way FakeGL records it: "glName(a, b, ...)", numbers
// in decimal, floats with %g, texts quoted, other pointers as their address
// (offsets into buffers are pointers in GL's signatures).
namespace detail {
inline std::string FormatArgument(const char* text)
{
    return text ? "\"" + std::string(text) + "\"" : "null";
}
template <typename T> std::string FormatArgument(T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", double(value));
        return text;
    } else if constexpr (std::is_pointer_v<T>) {
        return std::to_string(reinterpret_cast<uintptr_t>(value));
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<int64_t>(value));
    } else {
        return std::to_string(value);
    }
}
} // namespace detail

template <typename... Args> std::string Call(const char* name, Args... args)
{
    std::string text = std::string(name) + "(";
    bool first = true;
    ((text += (first ? "" : ", ") + detail::FormatArgument(args), first = false), ...);
    return text + ")";
}

// A recording OpenGL stand-in. It answers the loader's lookups with its own
// functions (except the names in Missing), records every call in order and
// gives plausible answers: increasing object names, complete framebuffers,
// compiled shaders, a scratch block for mappings, and the limits below for
// glGetIntegerv. One instance at a time (GL entry points are plain functions).
class FakeGL {
public:
    FakeGL();
    ~FakeGL();
    FakeGL(const FakeGL&) = delete;
    FakeGL& operator=(const FakeGL&) = delete;

    static FakeGL& Current();

    // A resolver over the fake's functions; counts its lookups.
    GLProcResolver Resolver();

    std::vector<std::string> Calls;
    std::set<std::string> Missing;
    uint32_t Lookups = 0;
    GLint MaxTextureSize = 16384;
    GLint MaxVertexUniformVectors = 1024;
    GLint MaxFragmentUniformVectors = 1024;
    GLint UnpackAlignment = 4;
    // Names of uniforms that glGetUniformLocation reports absent.
    std::set<std::string> AbsentUniforms;
    // The joined source text of every glShaderSource call.
    std::vector<std::string> ShaderSources;
    std::vector<uint8_t> MappedBlock = std::vector<uint8_t>(1 << 16);

    void Clear() { Calls.clear(); }
    // Calls whose name is in `names`, in order.
    std::vector<std::string> Only(const std::set<std::string>& names) const;
    size_t Count(const std::string& name) const;

    // Counts the call, and keeps its text while Recording.
    template <typename... Args> void Record(const char* name, Args... args)
    {
        ++CallCount;
        if (Recording)
            Calls.push_back(testing::Call(name, args...));
    }
    // Off for benchmarks: calls are only counted.
    bool Recording = true;
    uint64_t CallCount = 0;
    GLuint NextName() { return ++m_LastName; }

private:
    GLuint m_LastName = 0;
};

} // namespace mirzel::testing
