/*
 * Compares the library's containers and DDS reader with standard counterparts. It times IdHashMap
 * inserts and lookups against std::unordered_map, dyn_array_vector appends through library or
 * per-thread scratch memory against std::vector, and reading a BC7 DDS against a plain memcpy of
 * its payload. Sizes come from each benchmark's argument. Items or bytes processed are set so that
 * results compare per element or per byte.
 */
#include "BenchAllocator.h"

#include "containers/UnorderedMap.h"
#include "image/CompressedContainers.h"
#include "image/ContainerReading.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"

#include <pyq/DynArrayVector.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

namespace mirzel {
namespace {

std::vector<uint32_t> RandomIds(size_t count, uint32_t seed)
{
    // A fixed seed makes the ids the same on every run; seed 1 gives the stored ids and seed 2 the
    // probes.
    std::mt19937 random(seed);
    std::vector<uint32_t> ids(count);
    // Random ids can repeat, so a map may end up holding fewer entries than count.
    for (uint32_t& id : ids)
        id = random();
    return ids;
}

void IdHashMapInsert(benchmark::State& state)
{
    bench::InstalledMallocAllocator installed;
    const std::vector<uint32_t> ids = RandomIds(size_t(state.range(0)), 1);
    for (auto _ : state) {
        // A fresh map each round, so both growth from empty and teardown are timed.
        IdHashMap<uint64_t> map;
        for (const uint32_t id : ids)
            benchmark::DoNotOptimize(map.TryEmplace(id, uint64_t(id)).first);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(IdHashMapInsert)->Arg(64)->Arg(4096)->Arg(100000);

void StdUnorderedMapInsert(benchmark::State& state)
{
    const std::vector<uint32_t> ids = RandomIds(size_t(state.range(0)), 1);
    for (auto _ : state) {
        std::unordered_map<uint32_t, uint64_t> map;
        map.max_load_factor(1.0f);
        for (const uint32_t id : ids)
            benchmark::DoNotOptimize(map.try_emplace(id, uint64_t(id)).first);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(StdUnorderedMapInsert)->Arg(64)->Arg(4096)->Arg(100000);

// Half of the looked-up ids are present.
void IdHashMapFind(benchmark::State& state)
{
    bench::InstalledMallocAllocator installed;
    const std::vector<uint32_t> ids = RandomIds(size_t(state.range(0)), 1);
    const std::vector<uint32_t> probes = RandomIds(size_t(state.range(0)), 2);
    IdHashMap<uint64_t> map;
    // Only even-indexed ids are stored, e.g. 50,000 of 100,000.
    for (size_t i = 0; i < ids.size(); i += 2)
        map.TryEmplace(ids[i], uint64_t(i));
    for (auto _ : state) {
        for (size_t i = 0; i < ids.size(); ++i)
            benchmark::DoNotOptimize(map.Find(i % 2 ? probes[i] : ids[i]));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(IdHashMapFind)->Arg(64)->Arg(4096)->Arg(100000);

void StdUnorderedMapFind(benchmark::State& state)
{
    const std::vector<uint32_t> ids = RandomIds(size_t(state.range(0)), 1);
    const std::vector<uint32_t> probes = RandomIds(size_t(state.range(0)), 2);
    std::unordered_map<uint32_t, uint64_t> map;
    map.max_load_factor(1.0f);
    for (size_t i = 0; i < ids.size(); i += 2)
        map.try_emplace(ids[i], uint64_t(i));
    for (auto _ : state) {
        for (size_t i = 0; i < ids.size(); ++i) {
            auto found = map.find(i % 2 ? probes[i] : ids[i]);
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(StdUnorderedMapFind)->Arg(64)->Arg(4096)->Arg(100000);

void DynArrayVectorPushLibrary(benchmark::State& state)
{
    bench::InstalledMallocAllocator installed;
    for (auto _ : state) {
        pyq::dyn_array_vector<uint64_t, LibraryMemory> values;
        for (int64_t i = 0; i < state.range(0); ++i)
            values.PushBack(uint64_t(i));
        benchmark::DoNotOptimize(values.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(DynArrayVectorPushLibrary)->Arg(16)->Arg(1024)->Arg(65536);

void DynArrayVectorPushScratch(benchmark::State& state)
{
    bench::InstalledMallocAllocator installed;
    for (auto _ : state) {
        // Declared before values, so the vector is destroyed before the scope ends.
        ThreadScratchScope scope;
        pyq::dyn_array_vector<uint64_t, ScopeArenaMemory> values;
        for (int64_t i = 0; i < state.range(0); ++i)
            values.PushBack(uint64_t(i));
        benchmark::DoNotOptimize(values.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(DynArrayVectorPushScratch)->Arg(16)->Arg(1024)->Arg(65536);

void StdVectorPush(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<uint64_t> values;
        for (int64_t i = 0; i < state.range(0); ++i)
            values.push_back(uint64_t(i));
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(StdVectorPush)->Arg(16)->Arg(1024)->Arg(65536);

// A 2048 x 2048 BC7 DDS (DX10 header) with its full chain of 12 levels, read
// into a library block. Goal: within 1.2x of copying its data with memcpy
// (DdsMemcpy: into a block taken and freed each time, as the reader does).
constexpr uint32_t DdsSide = 2048;
constexpr uint32_t DdsLevels = 12;

std::vector<uint8_t> Bc7Dds()
{
    const uint64_t data = containers::MipChainBytes(DdsSide, DdsSide, DdsLevels, PixelFormat::BC7);
    // Four bytes of magic, the 124-byte header that starts at offset 4 and the 20-byte DX10
    // extension make 148.
    uint8_t header[148] = {};
    const auto put = [&header](size_t offset, uint32_t value) { std::memcpy(header + offset, &value, 4); };
    std::memcpy(header, "DDS ", 4);
    put(4, 124);
    put(8, 0x2100F); // caps, height, width, pitch, pixel format, mip count
    put(12, DdsSide);
    put(16, DdsSide);
    put(28, DdsLevels);
    put(76, 32);
    put(80, 4); // FourCC
    std::memcpy(header + 84, "DX10", 4);
    put(108, 0x401008);
    put(128, 98); // BC7 UNORM
    put(132, 3);  // 2D
    put(140, 1);
    std::vector<uint8_t> file(header, header + sizeof header);
    file.resize(sizeof header + data);
    // Payload bytes are i × 31 cut to 8 bits; i = 148 gives 4588 mod 256 = 236.
    for (size_t i = sizeof header; i < file.size(); ++i)
        file[i] = uint8_t(i * 31);
    return file;
}

void DdsRead(benchmark::State& state)
{
    bench::InstalledMallocAllocator installed;
    const std::vector<uint8_t> file = Bc7Dds();
    for (auto _ : state) {
        ImageInfo info{};
        void* pixels = nullptr;
        // Any nonzero result aborts, so a failed read never times as a fast one.
        if (ReadContainer(ContainerKind::DDS, file.data(), uint32_t(file.size()), info, &pixels) != 0)
            std::abort();
        benchmark::DoNotOptimize(pixels);
        LibraryFree(pixels, alignof(std::max_align_t));
    }
    // The 148 header bytes are left out, so this benchmark and DdsMemcpy report the same byte
    // count.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size() - 148));
}
BENCHMARK(DdsRead)->Unit(benchmark::kMicrosecond);

void DdsMemcpy(benchmark::State& state)
{
    bench::InstalledMallocAllocator installed;
    const std::vector<uint8_t> file = Bc7Dds();
    const size_t length = file.size() - 148;
    for (auto _ : state) {
        // Taking and freeing a block each round matches the reader's work apart from the copy
        // itself.
        void* block = LibraryAllocate(length, alignof(std::max_align_t));
        std::memcpy(block, file.data() + 148, length);
        benchmark::DoNotOptimize(block);
        LibraryFree(block, alignof(std::max_align_t));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(DdsMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace mirzel
