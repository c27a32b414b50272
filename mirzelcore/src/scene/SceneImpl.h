#pragma once

#include <cstdint>

namespace mirzel {

class LibraryImpl;
struct SceneSettings;

// A scene turns recorded command buffers into backend commands. Processing
// is not built yet; for now a scene has its id and reports its
// creation and destruction to the library.
class SceneImpl {
public:
    SceneImpl(LibraryImpl* library, uint32_t id, const SceneSettings* settings);
    ~SceneImpl() = default;
    SceneImpl(const SceneImpl&) = delete;
    SceneImpl& operator=(const SceneImpl&) = delete;

    uint32_t Id() const { return m_Id; }

    // Reports the destruction to the library and frees the scene.
    void Destroy();

private:
    LibraryImpl* m_Library;
    uint32_t m_Id;
};

} // namespace mirzel
