/*
 * Creates, configures and tears down the library instance. Initialize publishes the host allocator
 * and tracer as globals and allocates LibraryImpl with them. It then builds the text, scratch,
 * path and pool managers and copies the startup options into the global settings. AttachBackend
 * reads the back end's caps and adapts the settings and shader mapping. Managers receive pointers
 * to the library's own id set, caps, resource buffer, mutex and back-end pointer, so those
 * pointers are valid only while the instance lives.
 */
#include "core/LibraryImpl.h"

#include "base/LibrarySettings.h"
#include "core/StartupOptions.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "recording/CommandBufferPool.h"
#include "resources/PathsManager.h"
#include "resources/ScratchTextureManager.h"
#include "scene/BackendBufferPool.h"
#include "scene/FrameArenaPool.h"
#include "text/FontManager.h"
#include "text/GlyphBufferManager.h"
#include "text/GlyphDrawer.h"
#include "text/TextAtlasManager.h"
#include "text/Typeface.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/LockingSwitch.h"
#include "threading/OwnedConditionalMutexLock.h"
#include "threading/RenderThread.h"

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Replaces an owned member, destroying what it held.
template <class T> void Replace(T*& member, T* created)
{
    // Both helpers delete the held object first. Replace then stores the new pointer, which may be
    // null if its allocation failed. Destroy clears the pointer, so a later Destroy finds null.
    LibraryDelete(member);
    member = created;
}

template <class T> void Destroy(T*& member)
{
    LibraryDelete(member);
    member = nullptr;
}

} // namespace

IRenderingLibrary* IRenderingLibrary::Initialize(const RenderingLibraryParams& params)
{
    if (!params.Allocator) {
        ReportLibraryNotInitialized("IRenderingLibrary::Initialize without an allocator:");
        return nullptr;
    }
    // The allocator and tracer are published before LibraryNew because the instance itself is
    // allocated through that allocator.
    SetLibraryAllocator(params.Allocator);
    LibraryTracer().store(params.Tracer, std::memory_order_release);

    LibraryImpl* library = LibraryNew<LibraryImpl>();
    if (!library) {
        // If the instance cannot be allocated, both globals are cleared again.
        LibraryTracer().store(nullptr, std::memory_order_release);
        SetLibraryAllocator(nullptr);
        return nullptr;
    }
    if (!library->Initialize(params)) {
        // Uninitialize deletes the instance and clears the globals, so a failed start leaves
        // neither behind.
        library->Uninitialize();
        return nullptr;
    }
    LibraryLogger::Log(Logging::Info, "Halvane Mirzel library initialized!");
    return library;
}

LibraryImpl::LibraryImpl()
{
    // The texture manager gets pointers into this instance, not copies of the values.
    m_TextureManager.SetOwner(ResourceOwner());
}

TextureManagerOwner LibraryImpl::ResourceOwner()
{
    TextureManagerOwner owner;
    owner.Ids = &m_BackendIds;
    owner.Caps = &m_Caps;
    owner.LibraryBuffer = &m_ResourceBuffer;
    owner.LibraryMutex = &m_LibraryMutex;
    // The address of m_Backend is passed, so a back end attached later is visible through the
    // owner.
    owner.Backend = &m_Backend;
    return owner;
}

RendererCaps LibraryImpl::DefaultCaps()
{
    // Every capability not set below stays zero from value initialisation.
    RendererCaps caps{};
    caps.SupportsMultisampling = 1;
    caps.SupportsMultisampledR8 = 1;
    caps.ResolvesMultisampledTargets = 1;
    caps.SupportsA8RenderTargets = 1;
    caps.SupportsDepthOutput = 1;
    caps.SupportsTwoSidedStencil = 1;
    caps.TextAtlasFeatureFlag = 1;
    caps.ConstantBufferRingLength = 4;
    caps.MaxTextureWidth = 4096;
    caps.MaxTextureHeight = 4096;
    caps.VertexConstantBufferRegisters = 256;
    caps.PixelConstantBufferRegisters = 256;
    return caps;
}

bool LibraryImpl::Initialize(const RenderingLibraryParams& params)
{
    LibrarySettings& settings = GetLibrarySettings();

    // Render-thread checks are configured and the recorded thread is forgotten. AttachBackend
    // records it again.
    SetSkipRenderThreadChecks(params.SkipRenderThreadChecks != 0);
    ForgetRenderThread();
    m_FileManipulator = params.FileManipulator;

    // Logging is opened before anything else can fail, so later errors reach the host's handler.
    m_LoggingScope.Open(params.LogLevel, params.LogHandler);
    m_ProfilerScope.Open(params.ProfileMarkersTracer);

    StartupOptions options = StartupOptions::FromCurrentSettings(settings);
    // Options start from the current settings, and params.Options overrides any of them it names.
    ParseStartupOptions(params.Options, options);

    CreateTextManagers(params, options.UseLegacyFontLoading != 0);

    settings.MaxBlurRadiusSize = LimitMaxBlurRadiusSize(options.MaxBlurRadiusSize, settings.MaxBlurRadiusSize);

    settings.ScratchAtlasSize = options.ScratchAtlasSize;
    Replace(m_ScratchTextureManager, LibraryNew<ScratchTextureManager>());
    if (m_ScratchTextureManager) {
        m_ScratchTextureManager->SetOwner(ResourceOwner());
        m_ScratchTextureManager->SetMinimumAtlasSize(options.ScratchAtlasSize);
        // The scratch manager is registered for every scene at once through AllScenes.
        m_ScratchTextureManager->RegisterScene(ScratchTextureManager::AllScenes);
    }

    settings.EnablePathBuffersCache = options.EnablePathBuffersCache != 0;
    settings.PathBuffersCacheCapacity = options.PathBuffersCacheCapacity;
    settings.PathBuffersCacheRingBufferSize = options.PathBuffersCacheRingBufferSize;
    {
        PathsManagerOwner owner;
        owner.Ids = &m_BackendIds;
        owner.Backend = &m_Backend;
        owner.LibraryBuffer = &m_ResourceBuffer;
        owner.ProcessingCounter = &m_FrameCounter;
        const PathBuffersCacheSettings cache{settings.EnablePathBuffersCache, settings.PathBuffersCacheCapacity,
                                             settings.PathBuffersCacheRingBufferSize};
        // The paths manager reads the library's frame counter through its owner.
        Replace(m_PathsManager, LibraryNew<PathsManager>(owner, params.PathsFactor, cache));
    }

    Replace(m_CommandBufferPool, LibraryNew<CommandBufferPool>());
    Replace(m_BackendBufferPool, LibraryNew<BackendBufferPool>(params.ThreadSafeBufferPools != 0));
    Replace(m_FrameArenaPool, LibraryNew<FrameArenaPool>());

    settings.DisableSimpleSublayers = options.DisableSimpleSublayers != 0;
    settings.CommandBufferDuplicateCheck = options.CommandBufferDuplicateCheck != 0;
    settings.EnableAAClipping = options.EnableAAClipping != 0;
    settings.EnableOwnClipping = options.EnableOwnClipping != 0;
    settings.DisableScratchTextureReinit = options.DisableScratchTextureReinit != 0;
    settings.GlyphFeatureSwitch = params.GlyphFeatureSwitch != 0;
    settings.UsePathAtlas = params.UsePathAtlas != 0;
    settings.PathAtlasSize = params.PathAtlasSize;
    settings.PathAtlasCellSize = params.PathAtlasCellSize;
    settings.PathsFactor = params.PathsFactor;
    settings.ColorMode = options.ColorMode();
    // Kept on the instance as well as passed to the back-end buffer pool.
    m_ThreadSafeBufferPools = params.ThreadSafeBufferPools != 0;

    // A font manager that could not be allocated cannot start either.
    if (!m_FontManager || !m_FontManager->StartFontSubsystem()) {
        // On failure, the settings written so far stay in place, and the caller then runs
        // Uninitialize.
        LibraryLogger::Log(Logging::AssertFailure, "Unable to initialize font subsystem!");
        return false;
    }

    settings.PathAtlasCellSize = params.PathAtlasCellSize;
    DebugNamesEnabled().store(params.DebugNames != 0, std::memory_order_relaxed);
    settings.AllowGPUHeavyFillPathAlgorithm = options.AllowGPUHeavyFillPathAlgorithm != 0;
    settings.DisableSDFonGPU = options.DisableSDFonGPU != 0;
    settings.RedrawGlyphs = options.RedrawGlyphs != 0;
    settings.SdfSpread = options.SdfSpread;
    settings.SdfTextSizeThreshold = options.SdfTextSizeThreshold;
    settings.EightBitGPUSDFTextures = options.EightBitGPUSDFTextures != 0;
    settings.SdfCharacterSize = options.SdfCharacterSize;
    m_TraceLevel = options.Trace ? 2 : 1;
    return true;
}

void LibraryImpl::CreateTextManagers(const RenderingLibraryParams& params, bool legacyFontLoading)
{
    // Order matters here. The glyph drawer takes the buffer manager, the atlas manager takes the
    // drawer as its writer, and the font manager takes both. The back links are set last, and only
    // for managers that were allocated.
    Replace(m_GlyphBufferManager, LibraryNew<GlyphBufferManager>(this));
    Replace(m_GlyphDrawer, LibraryNew<GlyphDrawer>(this, m_GlyphBufferManager));
    TextAtlasContext atlasContext;
    atlasContext.Ids = &m_BackendIds;
    atlasContext.Caps = &m_Caps;
    atlasContext.RgbaGrayAtlasRequested = params.GlyphFeatureSwitch != 0;
    atlasContext.Writer = m_GlyphDrawer;
    atlasContext.LibraryResources = &m_ResourceBuffer;
    atlasContext.LibraryResourcesMutex = &m_LibraryMutex;
    atlasContext.Textures = &m_TextureManager;
    Replace(m_TextAtlasManager,
            LibraryNew<TextAtlasManager>(atlasContext, params.TextAtlasWidth, params.TextAtlasHeight));
    Replace(m_FontManager,
            LibraryNew<FontManager>(m_TextAtlasManager, m_GlyphDrawer, m_FileManipulator, legacyFontLoading));
    if (m_TextAtlasManager)
        m_TextAtlasManager->SetFontManager(m_FontManager);
    if (m_FontManager)
        m_FontManager->SetGlyphImageSink(m_GlyphDrawer);
}

TextureDesc LibraryImpl::AtlasTextureDesc(uint32_t kind) const
{
    // Without an atlas manager, an all-default description is returned.
    return m_TextAtlasManager ? m_TextAtlasManager->GetTextureDesc(kind) : TextureDesc{};
}

void LibraryImpl::AttachBackend(RendererBackend* backend)
{
    // The calling thread is recorded as the render thread even when the back end is null.
    RecordRenderThread();
    m_Backend = backend;
    if (!backend) {
        LibraryLogger::LogAssert("Missing backend object! Undefined behaviour expected!");
        return;
    }
    // Caps come from the back end first, because the scratch size limit, the warnings and the
    // shader mapping below all read them.
    backend->FillCaps(m_Caps);
    if (m_ScratchTextureManager)
        m_ScratchTextureManager->SetMaxTextureSize(m_Caps.MaxTextureWidth, m_Caps.MaxTextureHeight);
    WarnAboutMissingCapabilities();
    ApplyShaderMapping();
    if (m_GlyphDrawer)
        m_GlyphDrawer->InitializeStateHandler();
}

void LibraryImpl::WarnAboutMissingCapabilities()
{
    LibrarySettings& settings = GetLibrarySettings();
    // GPU SDF generation is switched off when either depth output or two-sided stencil is missing,
    // with one warning per missing capability.
    if (!settings.DisableSDFonGPU) {
        if (!m_Caps.SupportsDepthOutput) {
            settings.DisableSDFonGPU = true;
            LibraryLogger::LogWarning("Font generation on GPU has been requested, but it won't be enabled! Reason: "
                                      "The backend provided does not support depth output in the pixel shader!");
        }
        if (!m_Caps.SupportsTwoSidedStencil) {
            settings.DisableSDFonGPU = true;
            LibraryLogger::LogWarning("Font generation on GPU has been requested, but it won't be enabled! Reason: "
                                      "The backend provided does not support two sided stencil operations!");
        }
    }
    // AA clipping stays enabled without A8 targets; only a warning is given.
    if (settings.EnableAAClipping && !m_Caps.SupportsA8RenderTargets)
        LibraryLogger::LogWarning("AA clipping has been requested, but the backend does not support rendering to A8 "
                                  "targets RGBA8 textures wills be used for clipping masks which may result in a high "
                                  "GPU memory usage.");
}

void LibraryImpl::ApplyShaderMapping()
{
    for (uint32_t i = 0; i < ShaderTypeCount; ++i) {
        ShaderMappingRecord& record = m_ShaderMapping[i];
        // The same caps entry is used for both the vertex and the pixel type. Out-of-range values
        // are logged but still stored and passed to the pipeline table.
        record.VertexShaderType = m_Caps.ShaderMapping[i];
        record.PixelShaderType = m_Caps.ShaderMapping[i];
        if (record.VertexShaderType >= ShaderTypeCount)
            LibraryLogger::LogAssert("Invalid shader mapping!");
        if (record.PixelShaderType >= ShaderTypeCount)
            LibraryLogger::LogAssert("Invalid shader mapping!");
    }
    uint32_t vertexTypes[ShaderTypeCount];
    uint32_t pixelTypes[ShaderTypeCount];
    for (uint32_t i = 0; i < ShaderTypeCount; ++i) {
        vertexTypes[i] = m_ShaderMapping[i].VertexShaderType;
        pixelTypes[i] = m_ShaderMapping[i].PixelShaderType;
    }
    m_Pipelines.Table().ApplyShaderMapping(vertexTypes, pixelTypes);
}

void LibraryImpl::DestroyRenderingResources()
{
    // Checked against the render thread. Without a back end, nothing is destroyed.
    CheckRenderThread("mirzel::LibraryImpl::DestroyRenderingResources");
    ThreadScratchScope scratchScope;
    if (!m_Backend)
        return;

    // The resource mutex is held for the whole teardown and is taken before the library mutex
    // below.
    OwnedConditionalMutexLock lock(m_ResourceMutex, LibraryLockingSwitch());
    if (m_FontManager)
        m_FontManager->ClearAllTypefaceCaches();
    if (m_ScratchTextureManager)
        m_ScratchTextureManager->DestroyResources();
    if (m_TextAtlasManager)
        m_TextAtlasManager->DestroyResources(nullptr);
    m_TextureManager.DestroyResources();
    if (m_GlyphBufferManager)
        m_GlyphBufferManager->DestroyResources();
    // Pending constant-buffer copies are drained before the glyph drawer releases its resources.
    m_ConstantCopies.Drain();
    // The glyph drawer's rendering-data mutex comes before the library mutex,
    // so its resources are dropped into a buffer of their own first.
    BackendResourceBuffer glyphResources;
    if (m_GlyphDrawer)
        m_GlyphDrawer->DestroyResources(&glyphResources);
    // The library's resource buffer is written under the library mutex (lock
    // order: resource mutex, then library mutex); hold it until the buffer
    // has been executed and emptied.
    ConditionalMutexLock bufferLock(m_LibraryMutex, LibraryLockingSwitch());
    if (m_PathsManager)
        m_PathsManager->DestroyResources();
    m_ResourceBuffer.AppendCommandsOf(glyphResources);
    // Pipeline and sampler destruction commands are appended to the library buffer, after the
    // glyph drawer's commands.
    m_Pipelines.Cache().DestroyAll(m_ResourceBuffer);
    m_Samplers.Destroy(m_ResourceBuffer);
    m_TextureStates.Clear();

    constexpr uint32_t TeardownPhase = 2;
    const BackendBufferView view = m_ResourceBuffer.View();
    // Teardown runs as a single view in phase 2, and the buffer is cleared afterwards under the
    // same lock.
    m_Backend->ExecuteResourceCommands(&view, 1, TeardownPhase);
    m_ResourceBuffer.Clear();
}

void LibraryImpl::CreateLibrarySamplers()
{
    ConditionalMutexLock lock(m_LibraryMutex, LibraryLockingSwitch());
    // Sampler ids come from the library's id set. Their creation commands go into the library
    // buffer and run with the next executed frame's library resources.
    m_Samplers.Create(m_BackendIds, m_ResourceBuffer);
}

void LibraryImpl::UnloadTypefaces(const uint32_t* ids, uint32_t count)
{
    // A null id array is accepted only with a zero count. Without a font manager, nothing is
    // unloaded.
    if (!m_FontManager || (!ids && count > 0))
        return;
    ThreadScratchScope scratchScope;
    constexpr uint64_t UnloadBufferCapacity = 1024;
    BackendResourceBuffer releases(UnloadBufferCapacity);
    {
        std::lock_guard lock(m_FontManager->RegistryMutex());
        pyq::dyn_array_vector<AtlasQuadrantRef, LibraryMemory> quadrants;
        // First pass: atlas images of non-FreeType typefaces are released at once, while FreeType
        // ones only report the atlas quadrants they use.
        for (uint32_t i = 0; i < count; ++i) {
            Typeface* typeface = m_FontManager->FindTypeface(ids[i]);
            if (!typeface) {
                FontManager::LogUnloadUnknownTypeface(ids[i]);
            } else if (typeface->GetRenderingAlgorithm() != RenderingAlgorithm::FreeType) {
                uint32_t imageCount = 0;
                const uint32_t* images = typeface->GetAtlasImageIds(imageCount);
                if (m_TextAtlasManager && images)
                    m_TextAtlasManager->ReleaseAtlasImages(images, imageCount, releases);
            } else {
                typeface->GetUsedQuadrants(quadrants);
            }
        }
        AtlasTextureIdSet destroy;
        if (m_TextAtlasManager) {
            // The collected quadrants are removed in one call, then atlases are merged. Both calls
            // may add textures to destroy.
            m_TextAtlasManager->RemoveTypefaceQuadrants(quadrants.Data(), quadrants.Size(), destroy);
            m_TextAtlasManager->MergeAtlases(destroy, releases);
        }
        // The second pass removes the typefaces themselves. An unknown id is logged in both
        // passes.
        for (uint32_t i = 0; i < count; ++i) {
            if (!m_FontManager->FindTypeface(ids[i])) {
                FontManager::LogUnloadUnknownTypeface(ids[i]);
                continue;
            }
            m_FontManager->RemoveTypeface(ids[i]);
            if (m_TextAtlasManager)
                m_TextAtlasManager->ForgetTypeface(ids[i]);
        }
        if (m_TextAtlasManager && !destroy.Ids.Empty())
            m_TextAtlasManager->DestroyAtlasTextures(destroy, releases);
    }
    // Releases run outside the registry lock, in phase 4, and only when a back end is attached.
    // Otherwise they are discarded with the local buffer.
    if (releases.CommandCount() > 0 && m_Backend) {
        constexpr uint32_t UnloadPhase = 4;
        const BackendBufferView view = releases.View();
        m_Backend->ExecuteResourceCommands(&view, 1, UnloadPhase);
    }
}

void LibraryImpl::Uninitialize()
{
    LibraryLogger::Log(Logging::Info, "Uninitializing Mirzel library!");

    // The font and atlas managers go first, then the scratch manager after it has released every
    // scene's textures.
    Destroy(m_FontManager);
    Destroy(m_TextAtlasManager);
    if (m_ScratchTextureManager)
        m_ScratchTextureManager->ReleaseSceneTextures(ScratchTextureManager::AllScenes);
    Destroy(m_ScratchTextureManager);
    ThreadScratchScope::DestroyFreeArenas();

    m_LoggingScope.Close();
    m_ProfilerScope.Close();

    Destroy(m_BackendBufferPool);
    Destroy(m_CommandBufferPool);
    Destroy(m_FrameArenaPool);
    // Deleting this runs the destructor, which destroys the remaining members. The globals are
    // cleared only afterwards, because LibraryDelete goes through the library allocator.
    LibraryDelete(this);
    LibraryTracer().store(nullptr, std::memory_order_release);
    SetLibraryAllocator(nullptr);
}

LibraryImpl::~LibraryImpl()
{
    m_ResourceBuffer.Clear();
    LibraryFree(m_SceneEvents, alignof(SceneEvent));
    LibraryDelete(m_Placeholder);
    // After Uninitialize, the pools and the font, atlas and scratch managers are already null. The
    // path manager, glyph buffer manager and glyph drawer are destroyed here.
    Destroy(m_BackendBufferPool);
    Destroy(m_CommandBufferPool);
    Destroy(m_FrameArenaPool);
    Destroy(m_PathsManager);
    Destroy(m_ScratchTextureManager);
    Destroy(m_FontManager);
    Destroy(m_TextAtlasManager);
    Destroy(m_GlyphBufferManager);
    Destroy(m_GlyphDrawer);
    m_ProfilerScope.Close();
    m_LoggingScope.Close();
}

} // namespace mirzel
