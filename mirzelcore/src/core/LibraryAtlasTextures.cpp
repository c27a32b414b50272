/*
 * Forwards atlas texture creation into the library's shared resource buffer under the library
 * mutex. Whenever a clear is asked for, it logs an error, once per process.
 */
#include "core/LibraryAtlasTextures.h"

#include "logging/LibraryLogger.h"
#include "resources/ResourceDebugNames.h"
#include "stream/BackendResourceBuffer.h"
#include "threading/ConditionalMutexLock.h"

#include <atomic>

namespace mirzel {

namespace {

void LogClearGap()
{
    // A function-local static flag shared by both clear paths, so the error appears at most once
    // per process.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        Logging::LibraryLogger::LogError("Clearing text atlases is not supported yet!");
}

} // namespace

LibraryAtlasTextures::LibraryAtlasTextures(BackendResourceBuffer& resources, std::mutex& mutex)
    : m_Resources(resources)
    , m_Mutex(mutex)
{
}

void LibraryAtlasTextures::CreateAtlasTexture(uint32_t textureId, const TextureDesc& desc, bool clear)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    m_Resources.CreateTexture(textureId, desc);
    // The texture is named through a render-target description whose color id is the new texture.
    RenderTextureDesc target = InitialRenderTargetDesc();
    target.Texture = desc;
    target.ColorId = textureId;
    SetTextureDebugName(target, "MirzelTextAtlas", &m_Resources);
    if (clear)
        LogClearGap();
}

void LibraryAtlasTextures::ClearAtlasRect(const RenderTargetDesc&, const float*)
{
    LogClearGap();
}

} // namespace mirzel
