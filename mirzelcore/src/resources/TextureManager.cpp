#include "resources/TextureManager.h"

#include "core/RenderThread.h"

namespace mirzel {

void TextureManager::DestroyResources()
{
    CheckRenderThread("mirzel::TextureManager::DestroyResources");
}

} // namespace mirzel
