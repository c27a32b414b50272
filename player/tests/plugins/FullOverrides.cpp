// A plug-in with every hook: it records the hooks called, changes settings
// and records, and brings its own allocator.
#include "overrides/VelmorOverrides.h"
#include "plugins/TestPluginExports.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Guards g_Journal, which the hooks append to while a test may read it through
// PlayerOverridesJournal.
std::mutex g_Mutex;
std::string g_Journal;
// Counts the Allocate, Reallocate and AlignedAllocate calls on PluginAllocator; frees are not
// counted. It is atomic, so it can be read without g_Mutex.
std::atomic<int> g_Allocations{0};

// Appends one hook name and a newline, so the journal holds one name per line in call order.
void Note(const char* hook)
{
    std::lock_guard lock(g_Mutex);
    g_Journal += hook;
    g_Journal += '\n';
}

// The C runtime's heap, counting the calls.
class PluginAllocator final : public velmor::IAllocator {
public:
    void* Allocate(uint32_t size, uint32_t) override
    {
        ++g_Allocations;
        return std::malloc(size);
    }
    void* Reallocate(void* pointer, uint32_t size, uint32_t) override
    {
        ++g_Allocations;
        return std::realloc(pointer, size);
    }
    void Deallocate(void* pointer, uint32_t) override { std::free(pointer); }
    void* AlignedAllocate(uint32_t size, uint32_t alignment, uint32_t) override
    {
        ++g_Allocations;
        // Alignment is raised to at least 16, and aligned_alloc needs a size that is a multiple of
        // it, so the size is rounded up: size 20 with alignment 8 becomes 32 bytes at alignment
        // 16.
        const size_t align = alignment < 16 ? 16 : alignment;
#if defined(_WIN32)
        return _aligned_malloc(size, align);
#else
        return std::aligned_alloc(align, (size + align - 1) / align * align);
#endif
    }
    void AlignedDeallocate(void* pointer, uint32_t) override
    {
#if defined(_WIN32)
        _aligned_free(pointer);
#else
        std::free(pointer);
#endif
    }
    // Virtual memory requests are declined with a null pointer, and VirtualFree answers false.
    void* VirtualAllocate(void*, uint32_t, uint32_t, uint32_t) override
    {
        return nullptr;
    }
    bool VirtualFree(void*, uint32_t, uint32_t) override
    {
        return false;
    }
};

// Lives as long as the module; OnSettings hands its address to the host as CustomAllocator.
PluginAllocator g_Allocator;

class FullOverrides final : public VelmorOverrides {
public:
    void OnCommandLine(const CommandLineOptions&) override { Note("OnCommandLine"); }
    void OnSettings(app::ApplicationSettings& settings) override
    {
        Note("OnSettings");
        settings.DefaultFont = "Plugin Sans";
        // A fixed pointer value that this file never dereferences.
        settings.LibraryExtra = reinterpret_cast<void*>(uintptr_t{0x1234});
        settings.CustomAllocator = &g_Allocator;
        settings.AdditionalFontFallbacks = "Plugin Fallback";
        // Read from the settings handed to the host, not from this copy:
        settings.TrackAllocations = true;
        settings.DebugAllocator = 2;
        settings.ProfilePerformance = true;
    }
    void OnSystemSettings(velmor::SystemSettings& settings) override
    {
        Note("OnSystemSettings");
        settings.DebuggerPort = 4242;
    }
    void OnSystemCreated(velmor::System*) override { Note("OnSystemCreated"); }
    void OnViewSettings(velmor::ViewSettings& settings) override
    {
        Note("OnViewSettings");
        settings.GlobalSimpleOpacity = true;
    }
    void OnViewCreated(velmor::View*) override { Note("OnViewCreated"); }
    void OnWindowRenderer(app::ApplicationSettings::WindowRendererPair* pair) override
    {
        Note("OnWindowRenderer");
        pair->Kind = 2;
    }
    void OnInitialized() override { Note("OnInitialized"); }
    void OnViewsCreated() override { Note("OnViewsCreated"); }
    bool DrawViewTexture() override
    {
        Note("DrawViewTexture");
        return false;
    }
    void OnUpdate(float) override { Note("OnUpdate"); }
    void OnUninitializeBegin() override { Note("OnUninitializeBegin"); }
    void OnUninitializeEnd() override { Note("OnUninitializeEnd"); }
};

// The one object CreateOverrides made; DestroyOverrides deletes it and resets it to null, so a
// second DestroyOverrides deletes null, which does nothing.
FullOverrides* g_Object = nullptr;

} // namespace

PLAYER_OVERRIDES_EXPORT VelmorOverrides* CreateOverrides()
{
    Note("CreateOverrides");
    g_Object = new FullOverrides;
    return g_Object;
}

PLAYER_OVERRIDES_EXPORT void DestroyOverrides()
{
    Note("DestroyOverrides");
    delete g_Object;
    g_Object = nullptr;
}

// Copies the journal into a static string under the lock and returns that string's buffer, which
// stays valid until the next call overwrites the copy.
PLAYER_OVERRIDES_EXPORT const char* PlayerOverridesJournal()
{
    std::lock_guard lock(g_Mutex);
    static std::string copy;
    copy = g_Journal;
    return copy.c_str();
}

PLAYER_OVERRIDES_EXPORT int PlayerOverridesAllocations()
{
    return g_Allocations.load();
}
