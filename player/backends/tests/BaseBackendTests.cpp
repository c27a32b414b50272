/*
 * Checks what BaseBackend does with BackendSettings. It installs the settings' allocator and puts
 * the standard one back on destruction. It retargets the single logger, or makes the logger its
 * own target when no handler is given, and it keeps the custom effect handler. The interface's
 * default methods do nothing and refuse. Other tests pin down how the log builders join text, the
 * logger's stdout format and level range, and that FillShaderMapping assigns each shader type its
 * program. CountingBackendAllocator counts traffic through the allocator. MinimalBackend stubs
 * every required override, so only the base behavior is under test.
 */
#include "common/BackendAllocator.h"
#include "common/BackendLog.h"
#include "common/BaseBackend.h"
#include "common/ShaderMapping.h"

#include "support/BackendTestSupport.h"

#include <mirzel/NativeTexture.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace mirzel {
namespace {

using testing::BackendLogRecorder;

// Counts calls and hands out ordinary heap memory.
class CountingBackendAllocator final : public IBackendAllocator {
public:
    void* Allocate(uint64_t size) override
    {
        ++Allocations;
        return std::malloc(size_t(size));
    }
    void Deallocate(void* memory) override
    {
        ++Deallocations;
        std::free(memory);
    }
    // The alignment argument is ignored; the aligned calls go through Allocate and Deallocate so
    // they are counted too.
    void* AlignedAllocate(uint64_t, uint64_t size) override { return Allocate(size); }
    void AlignedDeallocate(void* memory) override { Deallocate(memory); }
    int Allocations = 0;
    int Deallocations = 0;
};

// The smallest back end: the base part and the interface's defaults.
class MinimalBackend final : public BaseBackend {
public:
    explicit MinimalBackend(const BackendSettings& settings)
        : BaseBackend(settings)
    {
        // Built after the allocator is installed: it must come from there.
        m_Table.reserve(4);
    }
    // Each stub does nothing, and the Create methods report success, so no test here depends on
    // back-end work.
    void FillCaps(RendererCaps&) override { }
    void BeginCommands() override { }
    void WrapUserRenderTarget(void*, const TextureDesc&, uint32_t, void*, const DepthStencilDesc*, uint32_t) override {
    }
    void WrapUserTexture(const NativeTexture*, const TextureDesc&, uint32_t) override { }
    bool CreatePipelineState(const PipelineStateDesc&, uint32_t) override { return true; }
    void DestroyPipelineState(uint32_t) override { }
    bool CreateVertexBuffer(uint32_t, uint32_t, uint32_t, bool) override { return true; }
    void DestroyVertexBuffer(uint32_t) override { }
    void* MapVertexBuffer(uint32_t) override { return nullptr; }
    void UnmapVertexBuffer(uint32_t, uint32_t) override { }
    bool CreateIndexBuffer(uint32_t, uint32_t, uint32_t, bool) override { return true; }
    void DestroyIndexBuffer(uint32_t) override { }
    void* MapIndexBuffer(uint32_t) override { return nullptr; }
    void UnmapIndexBuffer(uint32_t, uint32_t) override { }
    bool CreateConstantBuffer(uint32_t, uint32_t, uint32_t) override { return true; }
    void DestroyConstantBuffer(uint32_t) override { }
    bool CreateTexture(uint32_t, const TextureDesc&, const void*, uint32_t) override { return true; }
    void DestroyTexture(uint32_t) override { }
    void UpdateTexture(uint32_t, const TextureDesc&, const TextureRegion*, const void**, uint32_t, bool) override { }
    bool CreateDepthStencilTexture(uint32_t, const DepthStencilDesc&) override { return true; }
    void DestroyDepthStencilTexture(uint32_t) override { }
    void CopyTexture(uint32_t, uint32_t, const TextureRegion&, float, float) override { }
    bool CreateSampler(uint32_t, const SamplerDesc&) override { return true; }
    void DestroySampler(uint32_t) override { }
    void ExecuteRenderingCommands(const BackendBufferView*, uint32_t, const ConstantBufferUpdate*, uint32_t) override {
    }
    void ExecuteResourceCommands(const BackendBufferView*, uint32_t, uint32_t) override { }
    void EndCommands() override { }

private:
    // A BackendVector, so the one reserve in the constructor is the allocation the allocator test
    // expects to count.
    BackendVector<uint32_t> m_Table;
};

// The single allocation is the reserve of m_Table, and the single deallocation is its release when
// the backend is destroyed. Afterwards the installed allocator is again a
// StandardBackendAllocator.
TEST(BaseBackend, InstallsTheSettingsAllocatorAndRestoresTheDefaultOnDestruction)
{
    CountingBackendAllocator allocator;
    {
        BackendSettings settings;
        settings.Allocator = &allocator;
        MinimalBackend backend(settings);
        EXPECT_EQ(&GetBackendAllocator(), &allocator);
        EXPECT_EQ(allocator.Allocations, 1);
    }
    EXPECT_EQ(allocator.Deallocations, 1);
    EXPECT_NE(&GetBackendAllocator(), &allocator);
    EXPECT_NE(dynamic_cast<StandardBackendAllocator*>(&GetBackendAllocator()), nullptr);
}

// With no allocator in the settings, the one installed beforehand stays active. Destruction still
// installs the standard allocator rather than restoring the one that was there before.
TEST(BaseBackend, NullAllocatorKeepsTheCurrentOneUntilDestruction)
{
    CountingBackendAllocator allocator;
    SetBackendAllocator(&allocator);
    {
        MinimalBackend backend(BackendSettings{});
        EXPECT_EQ(&GetBackendAllocator(), &allocator);
    }
    EXPECT_NE(dynamic_cast<StandardBackendAllocator*>(&GetBackendAllocator()), nullptr);
}

// "one" is logged after the first backend is already destroyed and still reaches the first
// recorder, which shows that destruction leaves the target alone. The logger instance stays the
// same across backends.
TEST(BaseBackend, ConsecutiveBackendsRetargetTheOneLogger)
{
    BackendLogRecorder first;
    BackendLogRecorder second;
    BackendSettings settings;
    settings.LogHandler = &first;
    {
        MinimalBackend backend(settings);
    }
    StandardBackendLogger* logger = &StandardBackendLogger::Instance();
    BackendLog(BackendLogError, "one");
    settings.LogHandler = &second;
    {
        MinimalBackend backend(settings);
    }
    EXPECT_EQ(&StandardBackendLogger::Instance(), logger);
    BackendLog(BackendLogError, "two");
    EXPECT_EQ(first.Messages, (decltype(first.Messages){ { 4u, "one" } }));
    EXPECT_EQ(second.Messages, (decltype(second.Messages){ { 4u, "two" } }));
    // Destruction leaves the target alone.
    EXPECT_EQ(logger->Target(), &second);
    {
        MinimalBackend backend(BackendSettings{});
    }
    // A backend built without a LogHandler makes the logger its own target, which prints to stdout
    // as the next test shows.
    EXPECT_EQ(logger->Target(), logger);
}

TEST(BaseBackend, KeepsTheCustomEffectHandler)
{
    class Handler final : public ICustomEffectHandler {
        void SetBackend(RendererBackend*) override { }
        void ExecuteEffect(const void*, void*) override { }
        void FinishEffect(const void*, void*) override { }
    } handler;
    BackendSettings settings;
    settings.CustomEffectHandler = &handler;
    MinimalBackend backend(settings);
    EXPECT_EQ(backend.CustomEffectHandler(), &handler);
}

// The sentinel -1 shows GetTimingQueryResult leaves its output untouched while returning 2; the
// read methods fail and leave nothing to check.
TEST(BaseBackend, InterfaceDefaultsDoNothingAndRefuse)
{
    MinimalBackend backend(BackendSettings{});
    RendererBackend& base = backend;
    uint8_t destination[16] = {};
    NativeTexture native{};
    float milliseconds = -1.0f;
    base.SetTextureDebugName(1, "name");
    base.BeginTimingQuery(1);
    base.EndTimingQuery(1);
    EXPECT_FALSE(base.ReadTexture(1, TextureRegion{ 0, 0, 1, 1 }, destination));
    EXPECT_FALSE(base.ReadVertexBuffer(1, destination));
    EXPECT_FALSE(base.ReadIndexBuffer(1, destination));
    EXPECT_FALSE(base.GetNativeTexture(1, native));
    EXPECT_EQ(base.GetTimingQueryResult(1, &milliseconds), 2u);
    EXPECT_EQ(milliseconds, -1.0f);
}

// Error records as level 4 and Critical as 5. A null text appends nothing, and numbers print as
// signed decimals up to the int32 maximum.
TEST(BackendLogBuilders, AppendTheirPartsWithoutSeparator)
{
    BackendLogRecorder recorder;
    StandardBackendLogger::Instance().SetTarget(&recorder);
    BackendLog(BackendLogCritical, "plain");
    BackendLogWithText(BackendLogError, "name: ", "label");
    BackendLogWithNumber(BackendLogError, "id ", -1);
    BackendLogWithNumber(BackendLogError, "id ", 2147483647);
    BackendLogWithTwoTexts(BackendLogError, "a", "b", "c");
    BackendLogWithText(BackendLogError, "null text", nullptr);
    // Reset before the checks so later tests do not log into this local recorder.
    StandardBackendLogger::Instance().SetTarget(nullptr);
    const decltype(recorder.Messages) expected = {
        { 5u, "plain" },         { 4u, "name: label" }, { 4u, "id -1" },
        { 4u, "id 2147483647" }, { 4u, "abc" },         { 4u, "null text" }
    };
    EXPECT_EQ(recorder.Messages, expected);
}

// With no target set the logger prints "Name: text" lines to stdout. Levels 0 to 5 print, and the
// loop's level 6 must print nothing.
TEST(StandardBackendLogger, PrintsLevelNamesAndIgnoresLevelsAbove5)
{
    StandardBackendLogger& logger = StandardBackendLogger::Instance();
    logger.SetTarget(nullptr);
    ::testing::internal::CaptureStdout();
    const char* names[] = { "Trace", "Debug", "Info", "Warning", "Error", "Critical" };
    for (uint32_t level = 0; level <= 6; ++level)
        BackendLog(level, "text");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    std::string expected;
    for (const char* name : names)
        expected += std::string(name) + ": text\n";
    EXPECT_EQ(printed, expected);
}

TEST(ShaderMapping, MapsEveryLibraryTypeToItsProgram)
{
    // Prefilled with 999 so that any entry FillShaderMapping leaves unset fails its comparison.
    uint32_t mapping[ShaderTypeCount];
    for (uint32_t& entry : mapping)
        entry = 999;
    FillShaderMapping(mapping);
    // Each key is the program that every shader type in its list must map to.
    const std::map<uint32_t, std::vector<uint32_t>> groups = {
        { 0, { 0, 7, 14, 15, 56 } },
        { 29, { 1,  2,  3,  4,  5,  6,  8,  16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                26, 27, 28, 29, 49, 50, 51, 57, 58, 59, 72, 73, 74, 75, 76, 77 } },
        { 9, { 9, 12 } },
        { 30, { 10, 11, 30 } },
        { 13, { 13 } },
        { 31, { 31 } },
        { 32, { 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
                46, 65, 66, 67, 68, 69, 70, 78, 79, 80, 81, 82, 83 } },
        { 47, { 47, 48 } },
        { 52, { 52 } },
        { 53, { 53, 54, 55 } },
        { 60, { 60, 61, 62, 63 } },
        { 64, { 64 } },
        { 71, { 71 } },
    };
    uint32_t covered = 0;
    for (const auto& [implemented, types] : groups) {
        for (uint32_t type : types) {
            EXPECT_EQ(mapping[type], implemented) << "type " << type;
            ++covered;
        }
    }
    // The lists hold no type twice, so a total equal to ShaderTypeCount means every type was
    // checked exactly once.
    EXPECT_EQ(covered, ShaderTypeCount);
}

} // namespace
} // namespace mirzel
