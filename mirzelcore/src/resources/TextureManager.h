#pragma once

namespace mirzel {

// The texture registry and its cache; filled in by the texture Parts.
class TextureManager {
public:
    // Render thread only.
    void DestroyResources();
};

} // namespace mirzel
