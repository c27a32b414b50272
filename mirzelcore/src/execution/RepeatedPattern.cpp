/*
 * Lays an image region out as a grid of TexturedQuads over a destination rectangle, each with an
 * edge-flag word naming the sides that lie on the pattern's border. DrawRepeatedPattern first
 * works out the tile size in destination units and its UV span, trims the area for an origin
 * (leading partial tiles) and clamp addressing, then counts whole columns and rows and the
 * fractional remainders. QuadAppender pushes each quad and its masked flags in step and stops at
 * the room limit or on an allocation failure. Quads go out as full tiles, trailing column,
 * trailing row, trailing corner, then the leading row, column and corner.
 */
#include "execution/RepeatedPattern.h"

#include "execution/DrawReports.h"
#include "logging/LibraryLogger.h"

#include <algorithm>
#include <cmath>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// An AddressU or AddressV of 2 limits that axis to one tile.
constexpr int32_t Clamp = 2;
// Remainders of at most a thousandth of a tile's UV span count as rounding residue and draw no
// trailing sliver.
constexpr float TrailingThreshold = 0.001f;

// Keeps the Rects and EdgeFlags lists one-to-one and counts what it appended; m_Room is the quota,
// and an allocation failure sets it to zero so Full stays true and every later Add and loop stops.
class QuadAppender {
public:
    QuadAppender(FrameGeometry& lists, float z, uint32_t mask, uint32_t room)
        : m_Lists(lists)
        , m_Z(z)
        , m_Mask(mask)
        , m_Room(room)
    {
    }

    bool Full() const { return m_Appended >= m_Room; }

    // The edge bits are ANDed with the request's mask: mask 15 keeps all four, mask 5 only top and
    // bottom.
    void Add(float x, float y, float w, float h, float u, float v, float du, float dv, uint32_t edges)
    {
        if (Full())
            return;
        if (!m_Lists.Rects.PushBack(TexturedQuad{x, y, m_Z, w, h, u, v, du, dv, 1.0f, 0u})) {
            LibraryLogger::LogAllocationFailure();
            m_Room = 0;
            return;
        }
        ++m_Quads;
        if (!m_Lists.EdgeFlags.PushBack(edges & m_Mask)) {
            // The lists stay in step: the quad goes too.
            m_Lists.Rects.Resize(m_Lists.Rects.Size() - 1);
            --m_Quads;
            LibraryLogger::LogAllocationFailure();
            m_Room = 0;
            return;
        }
        ++m_Masks;
        ++m_Appended;
    }

    // Compared with Masks at the end as a check that both lists grew together.
    uint32_t Quads() const { return m_Quads; }
    uint32_t Masks() const { return m_Masks; }

private:
    FrameGeometry& m_Lists;
    float m_Z;
    uint32_t m_Mask;
    uint32_t m_Room;
    uint32_t m_Appended = 0, m_Quads = 0, m_Masks = 0;
};

uint32_t Bit(bool condition, uint32_t bit)
{
    return condition ? bit : 0u;
}

bool PositiveFinite(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

// trunc(a / b) as a count, saturated far beyond any quad room.
uint64_t WholeTiles(float a, float b)
{
    // Divided in double so a huge ratio does not overflow float; saturating at 1e12 keeps the
    // conversion to uint64 defined, and the appender's room ends the loops long before.
    const double tiles = std::trunc(double(a) / double(b));
    return tiles >= 1e12 ? uint64_t(1e12) : uint64_t(tiles);
}

} // namespace

bool DrawRepeatedPattern(FrameGeometry& lists, const PatternRequest& r, uint32_t quadRoom)
{
    const Rect& d = r.Destination;
    // tw and th are one tile's size on the destination (texture size times scale); du and dv its
    // UV span.
    float tw = r.ScaleX * r.TextureWidth, th = r.ScaleY * r.TextureHeight;
    float su = 0.0f, sv = 0.0f, du = r.UvScaleX, dv = r.UvScaleY;
    float aw = d.Width, ah = d.Height;
    // With clamp the usable width is one tile at most: a 64-wide tile in a 200-wide destination
    // leaves 64.
    if (r.AddressU == Clamp)
        aw = std::min(tw, aw);
    if (r.AddressV == Clamp)
        ah = std::min(th, ah);
    float a = 0.0f, b = 0.0f;
    // A source rect makes the tile that region: its size scaled, UV start and span as fractions of
    // the texture times UvScale. Source x 32, width 64 in a 256 texture with UvScale 1 gives su
    // 0.125 and du 0.25; `a` and `b` keep the region's corner for the origin below.
    if (r.HasSource) {
        const Rect& s = r.Source;
        tw = r.ScaleX * s.Width;
        th = r.ScaleY * s.Height;
        su = s.X / r.TextureWidth * r.UvScaleX;
        sv = s.Y / r.TextureHeight * r.UvScaleY;
        du = s.Width / r.TextureWidth * r.UvScaleX;
        dv = s.Height / r.TextureHeight * r.UvScaleY;
        a = s.X;
        b = s.Y;
    }
    // A zero, negative or broken tile would tile forever or nowhere.
    if (!PositiveFinite(tw) || !PositiveFinite(th) || !std::isfinite(d.Width) || !std::isfinite(d.Height) ||
        !std::isfinite(d.X) || !std::isfinite(d.Y))
        return false;

    float lw = 0.0f, lh = 0.0f;
    // An origin to the right of or below the region's corner shifts the grid: the leading piece
    // covers what is left of the tile, e.g. tw 64, a 0, OriginX 16, ScaleX 1 gives lw 48.
    if (r.HasOrigin) {
        if (a < r.OriginX)
            lw = tw - (r.OriginX - a) * r.ScaleX;
        if (b < r.OriginY)
            lh = th - (r.OriginY - b) * r.ScaleY;
        // An origin outside the region would start the grid outside the
        // destination.
        lw = std::max(lw, 0.0f);
        lh = std::max(lh, 0.0f);
    }
    // Whole tiles start after the leading pieces, so the area they fill shrinks by the same
    // amount.
    const float x0 = d.X + lw, y0 = d.Y + lh;
    aw -= lw;
    ah -= lh;
    // With clamp the leading piece and the trailing area together make up one tile.
    if (r.AddressU == Clamp)
        aw = std::min(aw, tw - lw);
    if (r.AddressV == Clamp)
        ah = std::min(ah, th - lh);
    aw = std::max(aw, 0.0f);
    ah = std::max(ah, 0.0f);

    // For aw 200 and tw 64: 3 columns, rw 8 left over, a fraction 0.125 of a tile, so ru is 0.125
    // times du.
    const uint64_t cols = WholeTiles(aw, tw), rows = WholeTiles(ah, th);
    const float rw = std::fmod(aw, tw), rh = std::fmod(ah, th);
    const float ru = float(double(aw) / double(tw) - std::trunc(double(aw) / double(tw))) * du;
    const float rv = float(double(ah) / double(th) - std::trunc(double(ah) / double(th))) * dv;
    const bool trailingColumn = ru > TrailingThreshold, trailingRow = rv > TrailingThreshold;

    // The quads the pattern needs, beyond what one scratch block holds, are cut.
    const double wanted = (double(cols) + 2.0) * (double(rows) + 2.0);
    // The estimate adds two per axis for leading and trailing pieces; going over only reports, and
    // drawing goes on until the appender is full.
    if (wanted > double(quadRoom))
        ReportPatternMemoryShortage();

    QuadAppender out(lists, d.Z, r.EdgeMask, quadRoom);
    using E = uint32_t;
    // Full tiles, column by column.
    for (uint64_t i = 0; i < cols && !out.Full(); ++i) {
        const float x = x0 + float(i) * tw;
        for (uint64_t j = 0; j < rows && !out.Full(); ++j) {
            // The first column gets a left edge only when no leading piece lies to its left, the
            // last a right edge only when no trailing column follows; rows work the same way for
            // top and bottom.
            const E edges = Bit(i == 0 && lw == 0.0f, PatternEdgeLeft) |
                            Bit(i == cols - 1 && !trailingColumn, PatternEdgeRight) |
                            Bit(j == 0 && lh == 0.0f, PatternEdgeTop) |
                            Bit(j == rows - 1 && !trailingRow, PatternEdgeBottom);
            out.Add(x, y0 + float(j) * th, tw, th, su, sv, du, dv, edges);
        }
    }
    if (trailingColumn) {
        for (uint64_t j = 0; j < rows && !out.Full(); ++j) {
            const E edges = PatternEdgeRight | Bit(j == 0 && lh == 0.0f, PatternEdgeTop) |
                            Bit(j == rows - 1 && !trailingRow, PatternEdgeBottom);
            // Each trailing piece sits at the end of the area, width rw, and shows only the first
            // ru of the tile's UV span.
            out.Add(x0 + aw - rw, y0 + float(j) * th, rw, th, su, sv, ru, dv, edges);
        }
    }
    if (trailingRow) {
        for (uint64_t i = 0; i < cols && !out.Full(); ++i) {
            const E edges = PatternEdgeBottom | Bit(i == 0 && lw == 0.0f, PatternEdgeLeft) |
                            Bit(i == cols - 1 && !trailingColumn, PatternEdgeRight);
            out.Add(x0 + float(i) * tw, y0 + ah - rh, tw, rh, su, sv, du, rv, edges);
        }
    }
    if (trailingColumn && trailingRow)
        out.Add(x0 + aw - rw, y0 + ah - rh, rw, rh, su, sv, ru, rv, PatternEdgeBottom | PatternEdgeRight);

    if (r.HasOrigin) {
        // The leading pieces show the far part of the tile.
        const float lwc = std::min(lw, d.Width), lhc = std::min(lh, d.Height);
        const float twc = std::min(tw, d.Width), thc = std::min(th, d.Height);
        // The leading piece's UV start is the tile's end minus the share lw takes: su 0, du 1, lw
        // 48 of a 64 tile (scale 1, texture 64, UvScale 1) gives su2 0.25, so the piece shows the
        // tile's last three quarters.
        const float su2 = su + du - lw / (r.ScaleX * r.TextureWidth) * r.UvScaleX;
        const float sv2 = sv + dv - lh / (r.ScaleY * r.TextureHeight) * r.UvScaleY;
        // The leading row runs along the top edge, each piece lhc high with the matching share of
        // dv.
        if (lhc > 0.0f) {
            for (uint64_t i = 0; i < cols && !out.Full(); ++i) {
                const E edges = PatternEdgeTop | Bit(i == 0 && lwc == 0.0f, PatternEdgeLeft) |
                                Bit(i == cols - 1 && !trailingColumn, PatternEdgeRight);
                out.Add(d.X + lwc + float(i) * twc, d.Y, twc, lhc, su, sv2, du, lhc / th * dv, edges);
            }
            if (trailingColumn)
                out.Add(d.X + lwc + float(cols) * twc, d.Y, rw, lhc, su, sv2, ru, lhc / th * dv,
                        PatternEdgeTop | PatternEdgeRight);
        }
        // The leading column runs down the left edge, each piece lwc wide with the matching share
        // of du.
        if (lwc > 0.0f) {
            for (uint64_t j = 0; j < rows && !out.Full(); ++j) {
                const E edges = PatternEdgeLeft | Bit(j == 0 && lhc == 0.0f, PatternEdgeTop) |
                                Bit(j == rows - 1 && !trailingRow, PatternEdgeBottom);
                out.Add(d.X, d.Y + lhc + float(j) * thc, lwc, thc, su2, sv, lwc / tw * du, dv, edges);
            }
            if (trailingRow)
                out.Add(d.X, d.Y + lhc + float(rows) * thc, lwc, rh, su2, sv, lwc / tw * du, rv,
                        PatternEdgeLeft | PatternEdgeBottom);
        }
        // The top-left piece exists only when both leading strips do.
        if (lwc > 0.0f && lhc > 0.0f)
            out.Add(d.X, d.Y, lwc, lhc, su2, sv2, lwc / tw * du, lhc / th * dv, PatternEdgeTop | PatternEdgeLeft);
    }

    // Unequal counts would mean the lists left step; this is only logged.
    if (out.Quads() != out.Masks())
        LibraryLogger::LogAssert("Error in generation of repeated pattern!");
    // True when anything was appended, which callers take as something to draw.
    return out.Quads() > 0;
}

} // namespace mirzel
