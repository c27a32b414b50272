// Fill tessellation per vertex against the GLU tessellator on the same
// polygons in the same run, and strokes per point.
//
// Inputs: DejaVu Sans glyph outlines (read through FreeType here only, with
// their curves cut into the same line segments for both tessellators), random
// star-shaped polygons (simple) and the same with jittered angles (locally
// self-intersecting) at 1k, 10k and 100k vertices, and a path of cubics
// flattened by the library's own front end before GLU gets the points.
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "path/SharedPathData.h"
#include "tessellation/PathContours.h"
#include "tessellation/PathTessellation.h"

#include <mirzel/Allocator.h>

#include <benchmark/benchmark.h>

#include <GL/glu.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <random>
#include <vector>

namespace {

using namespace mirzel;

class BenchHeap final : public IAllocator {
public:
    void* Allocate(size_t size) override { return std::malloc(size); }
    void* Reallocate(void* pointer, size_t size) override { return std::realloc(pointer, size); }
    void Free(void* pointer) override { std::free(pointer); }
    void* AllocateAligned(size_t size, size_t alignment) override
    {
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void FreeAligned(void* pointer) override { std::free(pointer); }
};

// The C heap keeps what it is given back, as a frame loop's allocator does:
// by default it unmaps or trims the large blocks that the scratch arena frees
// after each path, and every pass then pays page faults on all of its memory,
// which swamps the tessellation itself on the largest inputs.
void UseHeap()
{
    static BenchHeap heap;
    static const bool kept = mallopt(M_MMAP_THRESHOLD, 1 << 30) != 0 && mallopt(M_TRIM_THRESHOLD, 1 << 30) != 0;
    benchmark::DoNotOptimize(kept);
    SetLibraryAllocator(&heap);
}

// Closed polygons, x y pairs each.
using Polygons = std::vector<std::vector<double>>;

size_t VertexCount(const Polygons& polygons)
{
    size_t count = 0;
    for (const auto& polygon : polygons)
        count += polygon.size() / 2;
    return count;
}

SharedPathData* ToPath(const Polygons& polygons)
{
    UseHeap();
    SharedPathData* data = SharedPathData::Create(0);
    for (const auto& polygon : polygons) {
        data->Reserve(uint32_t(polygon.size() / 2 * 16 + 16));
        data->AppendMoveTo(Vec2{float(polygon[0]), float(polygon[1])});
        for (size_t i = 2; i + 1 < polygon.size(); i += 2)
            data->AppendLineTo(Vec2{float(polygon[i]), float(polygon[i + 1])});
        data->AppendClose();
    }
    return data;
}

// --- Inputs -------------------------------------------------------------------------

Polygons Star(size_t count, bool jitter)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> radius(800.0, 1000.0);
    std::uniform_real_distribution<double> shift(-2.0, 2.0);
    std::vector<double> polygon;
    for (size_t i = 0; i < count; ++i) {
        const double step = 2.0 * 3.14159265358979 / double(count);
        const double angle = (double(i) + (jitter ? shift(random) : 0.0)) * step;
        const double r = radius(random);
        polygon.push_back(1000.0 + r * std::cos(angle));
        polygon.push_back(1000.0 + r * std::sin(angle));
    }
    return {polygon};
}

struct OutlineWalk {
    Polygons* Out;
    double LastX = 0, LastY = 0;
    static constexpr int Pieces = 8;
    static constexpr double Scale = 1.0 / 64.0;

    void Point(double x, double y)
    {
        Out->back().push_back(x * Scale);
        Out->back().push_back(-y * Scale);
        LastX = x;
        LastY = y;
    }
};

int MoveTo(const FT_Vector* to, void* user)
{
    auto* walk = static_cast<OutlineWalk*>(user);
    walk->Out->emplace_back();
    walk->Point(double(to->x), double(to->y));
    return 0;
}

int LineTo(const FT_Vector* to, void* user)
{
    static_cast<OutlineWalk*>(user)->Point(double(to->x), double(to->y));
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* walk = static_cast<OutlineWalk*>(user);
    const double x0 = walk->LastX, y0 = walk->LastY;
    for (int i = 1; i <= OutlineWalk::Pieces; ++i) {
        const double t = double(i) / OutlineWalk::Pieces, u = 1.0 - t;
        walk->Point(u * u * x0 + 2 * u * t * double(control->x) + t * t * double(to->x),
                    u * u * y0 + 2 * u * t * double(control->y) + t * t * double(to->y));
    }
    return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* walk = static_cast<OutlineWalk*>(user);
    const double x0 = walk->LastX, y0 = walk->LastY;
    for (int i = 1; i <= OutlineWalk::Pieces; ++i) {
        const double t = double(i) / OutlineWalk::Pieces, u = 1.0 - t;
        walk->Point(
            u * u * u * x0 + 3 * u * u * t * double(c1->x) + 3 * u * t * t * double(c2->x) + t * t * t * double(to->x),
            u * u * u * y0 + 3 * u * u * t * double(c1->y) + 3 * u * t * t * double(c2->y) + t * t * t * double(to->y));
    }
    return 0;
}

// The outlines of a line of text at 200 pixels, one glyph after another.
Polygons Glyphs()
{
    Polygons polygons;
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0)
        return polygons;
    if (FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, 200);
        const char* text = "Quartz&Glyph@8%BgS";
        double pen = 0;
        for (const char* c = text; *c; ++c) {
            if (FT_Load_Char(face, FT_ULong(*c), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0)
                continue;
            const size_t first = polygons.size();
            OutlineWalk walk{&polygons};
            FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &walk);
            for (size_t p = first; p < polygons.size(); ++p) {
                for (size_t i = 0; i < polygons[p].size(); i += 2) {
                    polygons[p][i] += pen;
                    polygons[p][i + 1] += 220.0;
                }
                // Repeated end points would only make both tessellators skip them.
                if (polygons[p].size() >= 4 && polygons[p][0] == polygons[p][polygons[p].size() - 2] &&
                    polygons[p][1] == polygons[p].back())
                    polygons[p].resize(polygons[p].size() - 2);
            }
            pen += double(face->glyph->advance.x) / 64.0;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return polygons;
}

// A closed wavy loop of `count` cubics.
SharedPathData* Cubics(size_t count)
{
    SharedPathData* data = SharedPathData::Create(0);
    data->Reserve(uint32_t(count * 32 + 32));
    auto at = [&](double t, double wobble) {
        const double angle = t * 2.0 * 3.14159265358979;
        const double r = 800.0 + wobble;
        return Vec2{float(1000.0 + r * std::cos(angle)), float(1000.0 + r * std::sin(angle))};
    };
    data->AppendMoveTo(at(0, 0));
    for (size_t i = 0; i < count; ++i) {
        const double t0 = double(i) / double(count), t1 = double(i + 1) / double(count);
        data->AppendCubicTo(at(t0 + (t1 - t0) / 3, 60), at(t0 + 2 * (t1 - t0) / 3, -60), at(t1, 0));
    }
    data->AppendClose();
    return data;
}

// The cubic path's points after the library's flattening, for GLU.
Polygons Flattened(const SharedPathData& data)
{
    Polygons polygons;
    ThreadScratchScope scope;
    ContourList contours;
    const PathCommandBytes commands{data.Bytes().Data(), data.Bytes().Length(), data.CommandCount()};
    BuildPathContours(commands, true, false, contours);
    for (const PathContour& contour : contours) {
        polygons.emplace_back();
        for (const ContourPoint& point : contour.Points) {
            polygons.back().push_back(point.X);
            polygons.back().push_back(point.Y);
        }
    }
    return polygons;
}

// --- The two tessellators -----------------------------------------------------------

constexpr int WarmUpPasses = 3;

void RunOurs(benchmark::State& state, SharedPathData* data, size_t vertices, bool antialiased)
{
    UseHeap();
    ThreadScratchScope scope;
    TessellationRequest request;
    request.FillRule = FillRules::NonZero;
    TessellationOutput output;
    // A few untimed passes first: the largest inputs grow the heap over more
    // than one pass (the scratch arena hands its outsized blocks back after
    // each), and a single timed pass of them would be mostly page faults.
    for (int pass = 0; pass < WarmUpPasses; ++pass)
        TessellatePathGeometry(*data, request, antialiased, output);
    for (auto _ : state) {
        if (!TessellatePathGeometry(*data, request, antialiased, output))
            state.SkipWithError("tessellation failed");
        benchmark::DoNotOptimize(output.Indices.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vertices));
    state.counters["triangles"] = double(output.Indices.Size() / 3);
    data->Release();
}

struct GluOutput {
    std::vector<double*> Vertices;
    std::vector<double*> Combined;
    size_t Triangles = 0;
};

void GLAPIENTRY GluBegin(GLenum, void*) { }
void GLAPIENTRY GluVertex(void* vertex, void* user)
{
    static_cast<GluOutput*>(user)->Vertices.push_back(static_cast<double*>(vertex));
}
void GLAPIENTRY GluEnd(void*) { }
void GLAPIENTRY GluEdgeFlag(GLboolean, void*) { }
void GLAPIENTRY GluCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* user)
{
    auto* output = static_cast<GluOutput*>(user);
    auto* vertex = new double[3]{coords[0], coords[1], coords[2]};
    output->Combined.push_back(vertex);
    *out = vertex;
}

void RunGlu(benchmark::State& state, const Polygons& polygons)
{
    std::vector<std::vector<double>> points;
    for (const auto& polygon : polygons) {
        points.emplace_back();
        for (size_t i = 0; i + 1 < polygon.size(); i += 2) {
            points.back().push_back(polygon[i]);
            points.back().push_back(polygon[i + 1]);
            points.back().push_back(0.0);
        }
    }
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(GluBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(GluVertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(GluEnd));
    // An edge-flag callback makes GLU emit plain triangles only.
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(GluEdgeFlag));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(GluCombine));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess, 0, 0, 1);
    GluOutput output;
    for (auto _ : state) {
        output.Vertices.clear();
        gluTessBeginPolygon(tess, &output);
        for (auto& polygon : points) {
            gluTessBeginContour(tess);
            for (size_t i = 0; i < polygon.size(); i += 3)
                gluTessVertex(tess, &polygon[i], &polygon[i]);
            gluTessEndContour(tess);
        }
        gluTessEndPolygon(tess);
        for (double* vertex : output.Combined)
            delete[] vertex;
        output.Combined.clear();
        benchmark::DoNotOptimize(output.Vertices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(VertexCount(polygons)));
    state.counters["triangles"] = double(output.Vertices.size() / 3);
    gluDeleteTess(tess);
}

// --- Cases ----------------------------------------------------------------------------

void BM_FillGlyphs(benchmark::State& state)
{
    const Polygons polygons = Glyphs();
    RunOurs(state, ToPath(polygons), VertexCount(polygons), state.range(0) != 0);
}
void BM_GluGlyphs(benchmark::State& state)
{
    RunGlu(state, Glyphs());
}
BENCHMARK(BM_FillGlyphs)->Arg(0)->Arg(1)->ArgName("aa");
BENCHMARK(BM_GluGlyphs);

// Ours warm up first: the first pass over the largest inputs is mostly the
// page faults of touching the heap for the first time. (The reference runs
// too long per pass for a warm-up; its first touch is a small share of it.)
void BM_FillSimplePolygon(benchmark::State& state)
{
    const Polygons polygons = Star(size_t(state.range(0)), false);
    RunOurs(state, ToPath(polygons), VertexCount(polygons), state.range(1) != 0);
}
void BM_GluSimplePolygon(benchmark::State& state)
{
    RunGlu(state, Star(size_t(state.range(0)), false));
}
// The second argument anti-aliases: the fringe the fills draw with.
BENCHMARK(BM_FillSimplePolygon)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"", "aa"})
    ->Unit(benchmark::kMicrosecond)
    ->MinWarmUpTime(0.5);
BENCHMARK(BM_GluSimplePolygon)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FillSelfIntersecting(benchmark::State& state)
{
    const Polygons polygons = Star(size_t(state.range(0)), true);
    RunOurs(state, ToPath(polygons), VertexCount(polygons), state.range(1) != 0);
}
void BM_GluSelfIntersecting(benchmark::State& state)
{
    RunGlu(state, Star(size_t(state.range(0)), true));
}
BENCHMARK(BM_FillSelfIntersecting)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"", "aa"})
    ->Unit(benchmark::kMicrosecond)
    ->MinWarmUpTime(0.5);
BENCHMARK(BM_GluSelfIntersecting)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FillCubics(benchmark::State& state)
{
    UseHeap();
    SharedPathData* data = Cubics(size_t(state.range(0)));
    const size_t vertices = VertexCount(Flattened(*data));
    RunOurs(state, data, vertices, state.range(1) != 0);
}
void BM_GluCubics(benchmark::State& state)
{
    UseHeap();
    SharedPathData* data = Cubics(size_t(state.range(0)));
    const Polygons polygons = Flattened(*data);
    data->Release();
    RunGlu(state, polygons);
}
BENCHMARK(BM_FillCubics)->ArgsProduct({{1000}, {0, 1}})->ArgNames({"", "aa"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GluCubics)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Strokes per point: a zigzag polyline with round joins.
void BM_StrokePolyline(benchmark::State& state)
{
    UseHeap();
    const size_t count = size_t(state.range(0));
    SharedPathData* data = SharedPathData::Create(0);
    data->Reserve(uint32_t(count * 16 + 16));
    data->AppendMoveTo(Vec2{0, 0});
    for (size_t i = 1; i < count; ++i)
        data->AppendLineTo(Vec2{float(i) * 3.0f, (i % 2) ? 10.0f : 0.0f});
    ThreadScratchScope scope;
    TessellationRequest request;
    request.Flags = TessellationRequest::FlagStroke | TessellationRequest::FlagAntialiased;
    request.StrokeWidth = 4.0f;
    request.LineJoin = int32_t(state.range(1));
    TessellationOutput output;
    for (auto _ : state) {
        TessellatePathGeometry(*data, request, true, output);
        benchmark::DoNotOptimize(output.Indices.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    data->Release();
}
BENCHMARK(BM_StrokePolyline)
    ->Args({10000, LineJoins::Miter})
    ->Args({10000, LineJoins::Round})
    ->ArgNames({"points", "join"});

} // namespace
