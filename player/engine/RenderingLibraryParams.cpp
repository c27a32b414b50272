/*
 * Fills the MirzelCore start-up record from the application settings and the adapted allocator and
 * log handler passed in.
 */
#include "engine/RenderingLibraryStart.h"

#include <mirzel/FileAccess.h>
#include <velmor/FileReaders.h>

namespace engine {

mirzel::RenderingLibraryParams BuildRenderingLibraryParams(const app::ApplicationSettings& settings,
                                                           mirzel::IAllocator* allocator,
                                                           mirzel::Logging::ILogHandler* logHandler)
{
    mirzel::RenderingLibraryParams params;
    // These switches are fixed here, at 0, null or a constant, whatever the settings hold.
    params.SkipRenderThreadChecks = 0;
    params.DebugNames = 0;
    params.ThreadSafeBufferPools = 0;
    params.PathsFactor = 2.5f;
    params.TextAtlasWidth = 0;
    params.TextAtlasHeight = 0;
    params.GlyphFeatureSwitch = 0;
    // A true AtlasTessellation gives 1 and a false one 0. The two sizes below are copied as they
    // are.
    params.UsePathAtlas = settings.AtlasTessellation ? 1 : 0;
    params.PathAtlasSize = settings.MaxPathAtlasSize;
    params.PathAtlasCellSize = settings.MinPathAtlasSize;
    params.Allocator = allocator;
    params.Tracer = nullptr;
    // The library logs at the settings' level, through the adapted handler given here rather than
    // the engine's own.
    params.LogLevel = settings.LogLevel;
    params.LogHandler = logHandler;
    params.ProfileMarkersTracer = nullptr;
    // The engine's file system reader serves the library too when it is also
    // a file manipulator, as the player's own is.
    params.FileManipulator = dynamic_cast<mirzel::IFileManipulator*>(settings.FileSystemReader);
    params.Options = nullptr;
    return params;
}

} // namespace engine
