#include "tessellation/MeshSweep.h"

#include "logging/LibraryLogger.h"

#include <algorithm>
#include <cmath>

namespace mirzel {
namespace {

constexpr uint32_t EdgeGrowthLimit = 170;
constexpr int32_t None = -1;
// Relative distance below which a vertex counts as on an edge: far above
// the rounding of a crossing in double, far below a float input's step.
constexpr double OnLineTolerance = 1e-10;

struct SortedVertex {
    SweepPoint Point;
    int32_t Id;
};

struct MeshVertex {
    SweepPoint Point;
    int32_t FirstAbove; // edges ending here
    int32_t FirstBelow; // edges starting here
};

// A directed edge from its earlier to its later vertex in sweep order; the
// winding is +1 when the contour runs that way. The line is kept as
// a·(x - top x) + b·(y - top y), positive on the right.
struct MeshEdge {
    int32_t Top;
    int32_t Bottom;
    int32_t Winding;
    double A;
    double B;
    int32_t PrevAbove, NextAbove;
    int32_t PrevBelow, NextBelow;
    int32_t Left, Right;
    int32_t WindRight;
    int32_t RightPiece;
    bool Active;
    // Whether the region on each side is inside, fixed at insertion: a
    // crossing splits the edge before either side can change.
    bool InsideLeft;
    bool InsideRight;
};

bool Less(const SweepPoint& p, const SweepPoint& q)
{
    return p.Y < q.Y || (p.Y == q.Y && p.X < q.X);
}

bool Same(const SweepPoint& p, const SweepPoint& q)
{
    return p.X == q.X && p.Y == q.Y;
}

double Cross(double ax, double ay, double bx, double by)
{
    return ax * by - ay * bx;
}

class Sweep {
public:
    Sweep(WindingRule rule, bool collectBoundary, SweepResult& result)
        : m_Rule(rule)
        , m_CollectBoundary(collectBoundary)
        , m_Result(result)
    {
    }

    SweepStatus Run(const SweepLoops& loops)
    {
        if (!Build(loops))
            return SweepStatus::OutOfMemory;
        m_EdgeLimit = static_cast<uint64_t>(m_Edges.Size()) * EdgeGrowthLimit;
        uint32_t next = 0;
        while (next < m_Order.Size() || !m_Pending.Empty()) {
            int32_t vertex;
            if (m_Pending.Empty() ||
                (next < m_Order.Size() && !Less(m_Vertices[m_Pending[0]].Point, m_Vertices[m_Order[next]].Point))) {
                vertex = m_Order[next++];
            } else {
                std::pop_heap(m_Pending.begin(), m_Pending.end(), HeapOrder{this});
                vertex = m_Pending[m_Pending.Size() - 1];
                m_Pending.Resize(m_Pending.Size() - 1);
            }
            const SweepStatus status = Process(vertex);
            if (status != SweepStatus::Done)
                return status;
        }
        return SweepStatus::Done;
    }

private:
    struct HeapOrder {
        const Sweep* Owner;
        bool operator()(int32_t a, int32_t b) const
        {
            return Less(Owner->m_Vertices[b].Point, Owner->m_Vertices[a].Point);
        }
    };

    // --- Building ---------------------------------------------------------

    SweepPoint ToSweep(const SweepPoint& p) const { return m_Result.SwappedAxes ? SweepPoint{-p.Y, p.X} : p; }
    SweepPoint FromSweep(const SweepPoint& p) const { return m_Result.SwappedAxes ? SweepPoint{p.Y, -p.X} : p; }

    bool Build(const SweepLoops& loops)
    {
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        bool first = true;
        for (const SweepPoint& p : loops.Points) {
            if (!std::isfinite(p.X) || !std::isfinite(p.Y))
                continue;
            if (first) {
                minX = maxX = p.X;
                minY = maxY = p.Y;
                first = false;
            }
            minX = std::min(minX, p.X);
            maxX = std::max(maxX, p.X);
            minY = std::min(minY, p.Y);
            maxY = std::max(maxY, p.Y);
        }
        m_Result.SwappedAxes = maxX - minX > maxY - minY;
        ReserveFor(loops.Points.Size());

        // Cleaned loops: vertices in loop order, then edges between neighbours.
        ScratchArray<int32_t> loop;
        uint32_t start = 0;
        for (uint32_t end : loops.LoopEnds) {
            loop.Clear();
            for (uint32_t i = start; i < end && i < loops.Points.Size(); ++i) {
                const SweepPoint& p = loops.Points[i];
                if (!std::isfinite(p.X) || !std::isfinite(p.Y))
                    continue;
                const SweepPoint q = ToSweep(p);
                if (!loop.Empty() && Same(m_Vertices[loop[loop.Size() - 1]].Point, q))
                    continue;
                const int32_t id = AddVertex(q);
                if (id < 0 || !loop.PushBack(id))
                    return false;
            }
            start = end;
            while (loop.Size() > 1 && Same(m_Vertices[loop[0]].Point, m_Vertices[loop[loop.Size() - 1]].Point))
                loop.Resize(loop.Size() - 1);
            RemoveCollinear(loop);
            if (loop.Size() < 3)
                continue;
            for (uint32_t i = 0; i < loop.Size(); ++i) {
                if (!m_LoopEdges.PushBack(loop[i]) || !m_LoopEdges.PushBack(loop[i + 1 == loop.Size() ? 0 : i + 1]))
                    return false;
            }
        }

        // Sweep order, with vertices at the same position merged.
        const uint32_t count = m_Vertices.Size();
        if (!m_Order.Resize(count) || !m_Remap.Resize(count))
            return false;
        // The points travel with their ids: sorting bare ids would fetch
        // both points from the vertex array at every comparison.
        ScratchArray<SortedVertex> sorted;
        if (!sorted.Resize(count))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            sorted[i] = SortedVertex{m_Vertices[i].Point, static_cast<int32_t>(i)};
        // Ties go by id, as a stable sort would order them, without the
        // buffer std::stable_sort takes from the C++ heap.
        std::sort(sorted.begin(), sorted.end(), [](const SortedVertex& a, const SortedVertex& b) {
            return Less(a.Point, b.Point) || (!Less(b.Point, a.Point) && a.Id < b.Id);
        });
        for (uint32_t i = 0; i < count; ++i)
            m_Order[i] = sorted[i].Id;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t id = m_Order[i];
            if (kept > 0 && Same(m_Vertices[m_Order[kept - 1]].Point, m_Vertices[id].Point)) {
                m_Remap[id] = m_Order[kept - 1];
                continue;
            }
            m_Remap[id] = id;
            m_Order[kept++] = id;
        }
        m_Order.Resize(kept);

        for (uint32_t i = 0; i + 1 < m_LoopEdges.Size(); i += 2) {
            const int32_t a = m_Remap[m_LoopEdges[i]], b = m_Remap[m_LoopEdges[i + 1]];
            if (a == b)
                continue;
            const bool down = Less(m_Vertices[a].Point, m_Vertices[b].Point);
            if (AddEdge(down ? a : b, down ? b : a, down ? 1 : -1) < 0)
                return false;
        }
        return true;
    }

    // Room sized from the input up front: growing these one step at a time
    // copies them again and again, and the scope arena keeps every outgrown
    // block, so large paths paid in copies and fresh pages. A failed
    // reservation only leaves the growing to the arrays.
    void ReserveFor(uint32_t points)
    {
        const uint32_t room = points + points / 4 + 16;
        (void)m_Vertices.Reserve(room);
        (void)m_Edges.Reserve(room);
        (void)m_LoopEdges.Reserve(2 * points);
        (void)m_Order.Reserve(points);
        (void)m_Remap.Reserve(points);
        if (m_CollectBoundary) {
            (void)m_Result.Boundary.Reserve(room);
        } else {
            (void)m_Result.Chains.Reserve(2 * room);
            (void)m_Result.Pieces.Reserve(points / 2 + 16);
        }
    }

    // Drops points on the line through their neighbours, in double precision.
    void RemoveCollinear(ScratchArray<int32_t>& loop)
    {
        uint32_t size = loop.Size();
        bool changed = true;
        while (changed && size >= 3) {
            changed = false;
            uint32_t kept = 0;
            for (uint32_t i = 0; i < size; ++i) {
                const SweepPoint& prev = m_Vertices[kept > 0 ? loop[kept - 1] : loop[size - 1]].Point;
                const SweepPoint& point = m_Vertices[loop[i]].Point;
                const SweepPoint& next = m_Vertices[loop[i + 1 == size ? 0 : i + 1]].Point;
                if (Cross(point.X - prev.X, point.Y - prev.Y, next.X - point.X, next.Y - point.Y) == 0.0) {
                    changed = true;
                    continue;
                }
                loop[kept++] = loop[i];
            }
            size = kept;
        }
        loop.Resize(size);
    }

    int32_t AddVertex(const SweepPoint& p)
    {
        MeshVertex* vertex = m_Vertices.EmplaceBackSlot();
        if (!vertex)
            return None;
        *vertex = MeshVertex{p, None, None};
        return static_cast<int32_t>(m_Vertices.Size() - 1);
    }

    int32_t AddEdge(int32_t top, int32_t bottom, int32_t winding)
    {
        MeshEdge* edge = m_Edges.EmplaceBackSlot();
        if (!edge)
            return None;
        const int32_t id = static_cast<int32_t>(m_Edges.Size() - 1);
        *edge = MeshEdge{top, bottom, winding, 0, 0, None, None, None, None, None, None, 0, None, false, false, false};
        SetLine(*edge);
        LinkBelow(id, top);
        LinkAbove(id, bottom);
        return id;
    }

    void SetLine(MeshEdge& edge)
    {
        const SweepPoint& t = m_Vertices[edge.Top].Point;
        const SweepPoint& b = m_Vertices[edge.Bottom].Point;
        edge.A = b.Y - t.Y;
        edge.B = -(b.X - t.X);
    }

    void LinkBelow(int32_t id, int32_t vertex)
    {
        MeshEdge& edge = m_Edges[id];
        edge.PrevBelow = None;
        edge.NextBelow = m_Vertices[vertex].FirstBelow;
        if (edge.NextBelow != None)
            m_Edges[edge.NextBelow].PrevBelow = id;
        m_Vertices[vertex].FirstBelow = id;
    }

    void LinkAbove(int32_t id, int32_t vertex)
    {
        MeshEdge& edge = m_Edges[id];
        edge.PrevAbove = None;
        edge.NextAbove = m_Vertices[vertex].FirstAbove;
        if (edge.NextAbove != None)
            m_Edges[edge.NextAbove].PrevAbove = id;
        m_Vertices[vertex].FirstAbove = id;
    }

    void UnlinkAbove(int32_t id)
    {
        MeshEdge& edge = m_Edges[id];
        if (edge.PrevAbove != None)
            m_Edges[edge.PrevAbove].NextAbove = edge.NextAbove;
        else
            m_Vertices[edge.Bottom].FirstAbove = edge.NextAbove;
        if (edge.NextAbove != None)
            m_Edges[edge.NextAbove].PrevAbove = edge.PrevAbove;
    }

    // --- Geometry -----------------------------------------------------------

    double Side(const MeshEdge& edge, const SweepPoint& p) const
    {
        const SweepPoint& t = m_Vertices[edge.Top].Point;
        return edge.A * (p.X - t.X) + edge.B * (p.Y - t.Y);
    }

    // Whether `p` lies on the edge's line up to the rounding of computed
    // crossings: three edges through one point give two crossings a hair
    // apart, and an edge passing between them must be cut at both.
    bool OnLine(const MeshEdge& edge, const SweepPoint& p) const
    {
        const double side = Side(edge, p);
        if (side == 0.0)
            return true;
        const double magnitude = std::max({1.0, std::fabs(p.X), std::fabs(p.Y)});
        // The length is at most |a| + |b|: most vertices lie far off the
        // line, and this bound (with room for rounding) settles them without
        // the costly hypot.
        if (std::fabs(side) > 1.5 * (std::fabs(edge.A) + std::fabs(edge.B)) * magnitude * OnLineTolerance)
            return false;
        return std::fabs(side) <= std::hypot(edge.A, edge.B) * magnitude * OnLineTolerance;
    }

    // Whether `edge` lies left of the new edge `incoming`, which starts at
    // the vertex being swept.
    bool LeftOf(const MeshEdge& edge, const MeshEdge& incoming) const
    {
        const double side = Side(edge, m_Vertices[incoming.Top].Point);
        if (side != 0.0)
            return side > 0.0;
        return Side(edge, m_Vertices[incoming.Bottom].Point) >= 0.0;
    }

    // The edge's x at the sweep position y; `fallback` for horizontal edges.
    double XAt(const MeshEdge& edge, double y, double fallback) const
    {
        const SweepPoint& t = m_Vertices[edge.Top].Point;
        const SweepPoint& b = m_Vertices[edge.Bottom].Point;
        if (b.Y == t.Y)
            return std::clamp(fallback, t.X, b.X);
        const double s = std::clamp((y - t.Y) / (b.Y - t.Y), 0.0, 1.0);
        return t.X + s * (b.X - t.X);
    }

    bool Inside(int32_t winding) const
    {
        switch (m_Rule) {
        case WindingRule::EvenOdd:
            return (winding & 1) != 0;
        case WindingRule::NonZero:
            return winding != 0;
        default:
            return winding > 0;
        }
    }

    // --- Active edges ---------------------------------------------------------

    void Remove(int32_t id)
    {
        MeshEdge& edge = m_Edges[id];
        RecordBoundary(edge);
        if (edge.Left != None)
            m_Edges[edge.Left].Right = edge.Right;
        else
            m_Head = edge.Right;
        if (edge.Right != None)
            m_Edges[edge.Right].Left = edge.Left;
        edge.Left = edge.Right = None;
        edge.Active = false;
    }

    void InsertAfter(int32_t id, int32_t left)
    {
        MeshEdge& edge = m_Edges[id];
        edge.Left = left;
        edge.Right = left == None ? m_Head : m_Edges[left].Right;
        if (edge.Right != None)
            m_Edges[edge.Right].Left = id;
        if (left == None)
            m_Head = id;
        else
            m_Edges[left].Right = id;
        edge.Active = true;
    }

    // The rightmost active edge with `p` strictly on its right, or None.
    // A binary search over an occasional copy of the active list lands near
    // it; the walk along the live list then covers what changed since. The
    // answer is the linear search's: the active edges never change order.
    int32_t Locate(const SweepPoint& p)
    {
        if (++m_SinceSnapshot > m_Snapshot.Size() / 8 + 16)
            TakeSnapshot();
        int32_t found = None;
        uint32_t low = 0, high = m_Snapshot.Size();
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            uint32_t probe = middle;
            while (probe < high && !m_Edges[m_Snapshot[probe]].Active)
                ++probe;
            if (probe == high) {
                high = middle;
                continue;
            }
            if (Side(m_Edges[m_Snapshot[probe]], p) > 0.0) {
                found = m_Snapshot[probe];
                low = probe + 1;
            } else {
                high = middle;
            }
        }
        for (int32_t next = found == None ? m_Head : m_Edges[found].Right; next != None && Side(m_Edges[next], p) > 0.0;
             next = m_Edges[next].Right)
            found = next;
        return found;
    }

    void TakeSnapshot()
    {
        m_SinceSnapshot = 0;
        m_Snapshot.Clear();
        for (int32_t e = m_Head; e != None; e = m_Edges[e].Right) {
            if (!m_Snapshot.PushBack(e)) {
                m_Snapshot.Clear();
                return;
            }
        }
    }

    // --- Pieces ---------------------------------------------------------------

    int32_t AddChainPoint(const SweepPoint& p)
    {
        ChainPoint* point = m_Result.Chains.EmplaceBackSlot();
        if (!point) {
            m_OutOfMemory = true;
            return None;
        }
        *point = ChainPoint{p, None};
        return static_cast<int32_t>(m_Result.Chains.Size() - 1);
    }

    void Append(int32_t& head, int32_t& tail, uint32_t& count, const SweepPoint& p)
    {
        if (tail != None && Same(m_Result.Chains[tail].Point, p))
            return;
        const int32_t id = AddChainPoint(p);
        if (id == None)
            return;
        if (tail == None)
            head = id;
        else
            m_Result.Chains[tail].Next = id;
        tail = id;
        ++count;
    }

    void AddLeft(int32_t piece, const SweepPoint& p)
    {
        MonotonePiece& m = m_Result.Pieces[piece];
        Append(m.LeftHead, m.LeftTail, m.Count, p);
    }

    void AddRight(int32_t piece, const SweepPoint& p)
    {
        MonotonePiece& m = m_Result.Pieces[piece];
        Append(m.RightHead, m.RightTail, m.Count, p);
    }

    int32_t Open(const SweepPoint& left, const SweepPoint& right)
    {
        // A boundary pass needs only the windings.
        if (m_CollectBoundary)
            return None;
        MonotonePiece* piece = m_Result.Pieces.EmplaceBackSlot();
        if (!piece) {
            m_OutOfMemory = true;
            return None;
        }
        *piece = MonotonePiece{};
        const int32_t id = static_cast<int32_t>(m_Result.Pieces.Size() - 1);
        AddLeft(id, left);
        if (!Same(left, right))
            AddRight(id, right);
        return id;
    }

    void RecordBoundary(const MeshEdge& edge)
    {
        const bool insideLeft = edge.InsideLeft, insideRight = edge.InsideRight;
        if (!m_CollectBoundary || insideLeft == insideRight)
            return;
        // Inside on the right of a downward edge means inside on the left of
        // it run upwards.
        const SweepPoint top = FromSweep(m_Vertices[edge.Top].Point);
        const SweepPoint bottom = FromSweep(m_Vertices[edge.Bottom].Point);
        BoundarySegment* segment = m_Result.Boundary.EmplaceBackSlot();
        if (!segment) {
            m_OutOfMemory = true;
            return;
        }
        *segment = insideRight ? BoundarySegment{bottom, top} : BoundarySegment{top, bottom};
    }

    // --- The sweep --------------------------------------------------------------

    // Cuts the edges that run exactly through `v`, so that every edge
    // meeting the vertex starts or ends there and the windings stay local.
    SweepStatus SplitEdgesThrough(int32_t v)
    {
        const SweepPoint point = m_Vertices[v].Point;
        int32_t left = None, right = None;
        if (m_Vertices[v].FirstAbove != None) {
            const int32_t any = m_Vertices[v].FirstAbove;
            left = m_Edges[any].Left;
            while (left != None && m_Edges[left].Bottom == v)
                left = m_Edges[left].Left;
            right = m_Edges[any].Right;
            while (right != None && m_Edges[right].Bottom == v)
                right = m_Edges[right].Right;
        } else {
            left = Locate(point);
            right = left == None ? m_Head : m_Edges[left].Right;
            // Nothing ends here: what lies exactly on the vertex is all to
            // the right, what lies within rounding may be left too.
            for (; right != None && OnLine(m_Edges[right], point); right = m_Edges[right].Right) {
                const SweepStatus status = Split(right, v);
                if (status != SweepStatus::Done)
                    return status;
            }
            for (; left != None && OnLine(m_Edges[left], point); left = m_Edges[left].Left) {
                const SweepStatus status = Split(left, v);
                if (status != SweepStatus::Done)
                    return status;
            }
            m_Located = left;
            return SweepStatus::Done;
        }
        for (; left != None && OnLine(m_Edges[left], point); left = m_Edges[left].Left) {
            const SweepStatus status = Split(left, v);
            if (status != SweepStatus::Done)
                return status;
        }
        for (; right != None && OnLine(m_Edges[right], point); right = m_Edges[right].Right) {
            const SweepStatus status = Split(right, v);
            if (status != SweepStatus::Done)
                return status;
        }
        return SweepStatus::Done;
    }

    SweepStatus Process(int32_t v)
    {
        const SweepStatus through = SplitEdgesThrough(v);
        if (through != SweepStatus::Done)
            return through;
        const SweepPoint point = m_Vertices[v].Point;
        const bool ending = m_Vertices[v].FirstAbove != None;

        // Starting edges, left to right.
        m_Starting.Clear();
        for (int32_t e = m_Vertices[v].FirstBelow; e != None; e = m_Edges[e].NextBelow) {
            if (!m_Starting.PushBack(e))
                return SweepStatus::OutOfMemory;
            for (uint32_t i = m_Starting.Size() - 1;
                 i > 0 && !LeftOf(m_Edges[m_Starting[i - 1]], m_Edges[m_Starting[i]]); --i)
                std::swap(m_Starting[i - 1], m_Starting[i]);
        }
        const bool starting = !m_Starting.Empty();
        if (!ending && !starting)
            return SweepStatus::Done;

        int32_t left = None, right = None;
        m_OldPieces.Clear();
        if (ending) {
            const int32_t any = m_Vertices[v].FirstAbove;
            left = m_Edges[any].Left;
            while (left != None && m_Edges[left].Bottom == v)
                left = m_Edges[left].Left;
            right = m_Edges[any].Right;
            while (right != None && m_Edges[right].Bottom == v)
                right = m_Edges[right].Right;
            for (int32_t e = left == None ? m_Head : m_Edges[left].Right; e != right;) {
                const int32_t next = m_Edges[e].Right;
                if (!m_OldPieces.PushBack(m_Edges[e].RightPiece))
                    return SweepStatus::OutOfMemory;
                Remove(e);
                e = next;
            }
            // Edges ending here but out of place in the list (rounding) go too.
            for (int32_t e = m_Vertices[v].FirstAbove; e != None; e = m_Edges[e].NextAbove) {
                if (m_Edges[e].Active)
                    Remove(e);
            }
            if (starting) {
                // The block's neighbours may still be out of order around
                // the new edges; settle them against the leftmost one.
                const MeshEdge& first = m_Edges[m_Starting[0]];
                while (left != None && !LeftOf(m_Edges[left], first))
                    left = m_Edges[left].Left;
                while ((left == None ? m_Head : m_Edges[left].Right) != None &&
                       LeftOf(m_Edges[left == None ? m_Head : m_Edges[left].Right], first))
                    left = left == None ? m_Head : m_Edges[left].Right;
                right = left == None ? m_Head : m_Edges[left].Right;
            }
        } else {
            // Nothing runs through the vertex (those edges were cut and end
            // here), so the strict search already placed it.
            left = m_Located;
            right = left == None ? m_Head : m_Edges[left].Right;
        }

        const int32_t leftPiece = left != None ? m_Edges[left].RightPiece : None;

        int32_t winding = left != None ? m_Edges[left].WindRight : 0;
        const bool leftInside = left != None && Inside(winding);
        int32_t insertAfter = left;
        for (int32_t e : m_Starting) {
            InsertAfter(e, insertAfter);
            insertAfter = e;
            const bool before = Inside(winding);
            winding += m_Edges[e].Winding;
            m_Edges[e].WindRight = winding;
            m_Edges[e].RightPiece = None;
            m_Edges[e].InsideLeft = before;
            m_Edges[e].InsideRight = Inside(winding);
        }
        const bool rightInside = right != None && Inside(winding);

        // A boundary pass tracks only the windings: it opens no pieces.
        if (!m_CollectBoundary)
            UpdatePieces(point, left, right, leftPiece, leftInside, rightInside, ending, starting);
        if (m_OutOfMemory)
            return SweepStatus::OutOfMemory;

        // New neighbours may cross below this vertex.
        SweepStatus status;
        if (starting) {
            status = CheckCrossing(left, m_Starting[0], v);
            if (status == SweepStatus::Done)
                status = CheckCrossing(m_Starting[m_Starting.Size() - 1], right, v);
        } else {
            status = CheckCrossing(left, right, v);
        }
        return status;
    }

    // Extends, closes and opens the monotone pieces around the vertex at
    // `point`, whose active neighbours are `left` and `right`.
    void UpdatePieces(const SweepPoint& point, int32_t left, int32_t right, int32_t leftPiece, bool leftInside,
                      bool rightInside, bool ending, bool starting)
    {
        const SweepPoint cutLeft{left != None ? XAt(m_Edges[left], point.Y, point.X) : point.X, point.Y};
        const SweepPoint cutRight{right != None ? XAt(m_Edges[right], point.Y, point.X) : point.X, point.Y};

        if (ending && starting) {
            if (leftPiece != None)
                AddRight(leftPiece, point);
            for (uint32_t i = 0; i + 1 < m_OldPieces.Size(); ++i) {
                if (m_OldPieces[i] != None)
                    AddLeft(m_OldPieces[i], point);
            }
            const int32_t rightPiece = m_OldPieces.Empty() ? None : m_OldPieces[m_OldPieces.Size() - 1];
            const int32_t last = m_Starting[m_Starting.Size() - 1];
            if (rightPiece != None && rightInside) {
                AddLeft(rightPiece, point);
                m_Edges[last].RightPiece = rightPiece;
            } else {
                if (rightPiece != None) {
                    AddLeft(rightPiece, point);
                    AddRight(rightPiece, cutRight);
                }
                if (rightInside)
                    m_Edges[last].RightPiece = Open(point, cutRight);
            }
            if (left != None && leftPiece == None && leftInside)
                m_Edges[left].RightPiece = Open(cutLeft, point);
            if (left != None && leftPiece != None && !leftInside) {
                AddLeft(leftPiece, cutLeft);
                m_Edges[left].RightPiece = None;
            }
        } else if (starting) {
            if (leftPiece != None) {
                AddLeft(leftPiece, cutLeft);
                AddRight(leftPiece, cutRight);
            }
            if (left != None)
                m_Edges[left].RightPiece = leftInside ? Open(cutLeft, point) : None;
            const int32_t last = m_Starting[m_Starting.Size() - 1];
            if (rightInside)
                m_Edges[last].RightPiece = Open(point, cutRight);
        } else {
            if (leftPiece != None) {
                AddLeft(leftPiece, cutLeft);
                AddRight(leftPiece, point);
            }
            for (uint32_t i = 0; i + 1 < m_OldPieces.Size(); ++i) {
                if (m_OldPieces[i] != None)
                    AddLeft(m_OldPieces[i], point);
            }
            const int32_t rightPiece = m_OldPieces.Empty() ? None : m_OldPieces[m_OldPieces.Size() - 1];
            if (rightPiece != None) {
                AddLeft(rightPiece, point);
                AddRight(rightPiece, cutRight);
            }
            if (left != None)
                m_Edges[left].RightPiece = leftInside && right != None ? Open(cutLeft, cutRight) : None;
        }
        for (uint32_t i = 0; i + 1 < m_Starting.Size(); ++i) {
            const int32_t e = m_Starting[i];
            m_Edges[e].RightPiece = Inside(m_Edges[e].WindRight) ? Open(point, point) : None;
        }
    }

    SweepStatus CheckCrossing(int32_t a, int32_t b, int32_t current)
    {
        if (a == None || b == None)
            return SweepStatus::Done;
        const MeshEdge& ea = m_Edges[a];
        const MeshEdge& eb = m_Edges[b];
        if (ea.Top == eb.Top || ea.Bottom == eb.Bottom || ea.Top == eb.Bottom || ea.Bottom == eb.Top)
            return SweepStatus::Done;
        const SweepPoint p0 = m_Vertices[ea.Top].Point, p1 = m_Vertices[ea.Bottom].Point;
        const SweepPoint q0 = m_Vertices[eb.Top].Point, q1 = m_Vertices[eb.Bottom].Point;
        const double rx = p1.X - p0.X, ry = p1.Y - p0.Y;
        const double sx = q1.X - q0.X, sy = q1.Y - q0.Y;
        const double denominator = Cross(rx, ry, sx, sy);
        if (denominator == 0.0 || !std::isfinite(denominator))
            return SweepStatus::Done;
        const double qx = q0.X - p0.X, qy = q0.Y - p0.Y;
        const double t = Cross(qx, qy, sx, sy) / denominator;
        const double u = Cross(qx, qy, rx, ry) / denominator;
        if (!(t > 0.0 && t < 1.0 && u > 0.0 && u < 1.0))
            return SweepStatus::Done;
        SweepPoint crossing{p0.X + t * rx, p0.Y + t * ry};
        if (!std::isfinite(crossing.X) || !std::isfinite(crossing.Y))
            return SweepStatus::Done;
        // Rounding must not move the crossing above the sweep or past an end.
        if (Less(crossing, m_Vertices[current].Point))
            crossing = m_Vertices[current].Point;
        const int32_t bottomA = ea.Bottom, bottomB = eb.Bottom;
        const bool pastA = !Less(crossing, m_Vertices[bottomA].Point);
        const bool pastB = !Less(crossing, m_Vertices[bottomB].Point);
        if (pastA || pastB) {
            const bool useA = pastA && (!pastB || Less(m_Vertices[bottomA].Point, m_Vertices[bottomB].Point));
            return useA ? Split(b, bottomA) : Split(a, bottomB);
        }
        const int32_t vertex = AddVertex(crossing);
        if (vertex == None || !m_Pending.PushBack(vertex))
            return SweepStatus::OutOfMemory;
        std::push_heap(m_Pending.begin(), m_Pending.end(), HeapOrder{this});
        const SweepStatus status = Split(a, vertex);
        return status == SweepStatus::Done ? Split(b, vertex) : status;
    }

    // Cuts `edge` at `vertex`: the edge keeps its upper part (and its place
    // in the active list) and a new edge takes the rest.
    SweepStatus Split(int32_t edge, int32_t vertex)
    {
        if (m_Edges.Size() >= m_EdgeLimit) {
            Logging::LibraryLogger::LogWarning("Mesh simplification produced too many edges. Interrupting.");
            return SweepStatus::TooManyEdges;
        }
        const int32_t bottom = m_Edges[edge].Bottom;
        if (bottom == vertex || m_Edges[edge].Top == vertex)
            return SweepStatus::Done;
        const int32_t winding = m_Edges[edge].Winding;
        if (AddEdge(vertex, bottom, winding) == None)
            return SweepStatus::OutOfMemory;
        UnlinkAbove(edge);
        m_Edges[edge].Bottom = vertex;
        LinkAbove(edge, vertex);
        SetLine(m_Edges[edge]);
        return SweepStatus::Done;
    }

    WindingRule m_Rule;
    bool m_CollectBoundary;
    SweepResult& m_Result;
    bool m_OutOfMemory = false;
    uint64_t m_EdgeLimit = 0;
    int32_t m_Head = None;
    ScratchArray<MeshVertex> m_Vertices;
    ScratchArray<MeshEdge> m_Edges;
    ScratchArray<int32_t> m_LoopEdges;
    ScratchArray<int32_t> m_Order;
    ScratchArray<int32_t> m_Remap;
    ScratchArray<int32_t> m_Pending;
    ScratchArray<int32_t> m_Starting;
    ScratchArray<int32_t> m_OldPieces;
    ScratchArray<int32_t> m_Snapshot;
    uint32_t m_SinceSnapshot = 0;
    int32_t m_Located = None;
};

} // namespace

SweepStatus SweepLoopsIntoPieces(const SweepLoops& loops, WindingRule rule, bool collectBoundary, SweepResult& result)
{
    Sweep sweep(rule, collectBoundary, result);
    return sweep.Run(loops);
}

} // namespace mirzel
